// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// The ordered listeners of one subject, each listed once. The list does not own them:
// a listener leaves before it dies.
//
// A listener may change the list while it is being told, and may start another walk:
// one removed during a walk is not called afterwards in that walk, one added during a
// walk is first called in the next one (a listener removed and added again counts as
// added), and an exception from a listener ends the walk and leaves ForEach. The list
// itself must outlive its walks.
template<typename Listener>
class ListenerList
{
public:
    // Appends a listener that is not listed yet; a null one is ignored.
    void Add(Listener *listener)
    {
        if (listener && !Contains(listener))
            m_entries.push_back({listener, ++m_lastSerial});
    }

    void Remove(Listener *listener)
    {
        std::erase_if(m_entries, [listener](const Entry &entry) { return entry.listener == listener; });
    }

    bool Contains(const Listener *listener) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [listener](const Entry &entry) { return entry.listener == listener; });
    }

    bool IsEmpty() const { return m_entries.empty(); }

    // Calls call(listener) for each listener, in the order they were added.
    template<typename Call>
    void ForEach(Call call)
    {
        // Entries are told apart by serial, not by address: a listener that left and was
        // added again, or another one made at a freed one's address, is a new entry.
        const std::vector<Entry> walk = m_entries;
        for (const Entry &entry : walk) {
            if (Listed(entry.serial))
                call(entry.listener);
        }
    }

private:
    struct Entry {
        Listener *listener;
        std::uint64_t serial;
    };

    // Serials only grow and removals keep the order, so the entries stay sorted by serial.
    bool Listed(std::uint64_t serial) const
    {
        return std::binary_search(m_entries.begin(), m_entries.end(), Entry{nullptr, serial},
                                  [](const Entry &a, const Entry &b) { return a.serial < b.serial; });
    }

    std::vector<Entry> m_entries;
    std::uint64_t m_lastSerial = 0;
};
