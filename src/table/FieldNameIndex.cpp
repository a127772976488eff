// SPDX-License-Identifier: MIT

#include "FieldNameIndex.h"

#include <QString>
#include <QVarLengthArray>

#include <algorithm>

namespace {

using Key = QVarLengthArray<char16_t, 64>;

// name case-folded into key, as QString::toCaseFolded does it; an ASCII name (nearly
// every one) without a copy of its own. Returns the key's hash.
quint32 fold(QStringView name, Key &key)
{
    key.clear();
    bool ascii = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        key.append(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
    }
    // The part of the key built before the first non-ASCII unit is dropped, and Qt folds the whole
    // name.
    if (!ascii) {
        const QString folded = name.toString().toCaseFolded();
        key.clear();
        key.append(reinterpret_cast<const char16_t *>(folded.constData()), folded.size());
    }
    quint32 hash = 2166136261u; // FNV-1a
    for (const char16_t u : key)
        hash = (hash ^ u) * 16777619u;
    return hash;
}

} // namespace

size_t FieldNameIndex::SlotOf(std::u16string_view key, quint32 hash) const
{
    // m_slots must not be empty. The mask replaces a modulo, as the size is a power of two: with
    // 16 slots, hash 47 starts at slot 15 and the next step wraps to 0. The search ends because at
    // least half the slots are free.
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot &slot = m_slots[at];
        if (slot.index < 0
            || (slot.hash == hash && std::u16string_view(m_keys.data() + slot.offset, slot.length) == key))
            return at;
    }
}

int FieldNameIndex::Insert(QStringView name, int index)
{
    // Grown before the search, so the slot reference below stays valid. 16 slots take 8 names; the
    // ninth gives 18 > 16 and doubles them.
    if (2 * (m_count + 1) > int(m_slots.size()))
        Grow();
    Key key;
    const quint32 hash = fold(name, key);
    Slot &slot = m_slots[SlotOf(std::u16string_view(key.data(), size_t(key.size())), hash)];
    if (slot.index >= 0)
        return slot.index;
    slot = {hash, quint32(m_keys.size()), quint32(key.size()), index};
    m_keys.append(key.data(), size_t(key.size()));
    ++m_count;
    return index;
}

int FieldNameIndex::IndexOf(QStringView name) const
{
    // Before the first Insert there are no slots for SlotOf to search.
    if (m_count == 0)
        return -1;
    Key key;
    const quint32 hash = fold(name, key);
    // For an unknown name this is a free slot, whose index is already -1.
    return m_slots[SlotOf(std::u16string_view(key.data(), size_t(key.size())), hash)].index;
}

void FieldNameIndex::Clear()
{
    if (m_count == 0)
        return;
    std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_keys.clear();
    m_count = 0;
}

void FieldNameIndex::Grow()
{
    std::vector<Slot> old(std::max<size_t>(16, 2 * m_slots.size()));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.index < 0)
            continue;
        // The recorded names all differ, so the first free slot will do without comparing them;
        // m_keys is untouched and the offsets stay right.
        size_t at = slot.hash & mask;
        while (m_slots[at].index >= 0)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}
