// SPDX-License-Identifier: MIT

#pragma once

#include <QStringView>
#include <QtGlobal>

#include <string>
#include <vector>

// Field names compared without regard to case (equal when QString::toCaseFolded makes
// them equal), each standing for the first field that took it: the rule by which the
// table finds a field and the adapter merges members whose names differ only in case.
// Its memory is kept from one filling to the next: after the first, recording an ASCII
// name allocates nothing.
class FieldNameIndex
{
public:
    // Records name for index unless a name equal but for case is there already;
    // returns the index recorded for the name (index itself, when it was recorded).
    int Insert(QStringView name, int index);
    // The index recorded for name; -1 when there is none.
    int IndexOf(QStringView name) const;
    void Clear();

private:
    struct Slot {
        quint32 hash = 0;
        quint32 offset = 0; // of the case-folded name in m_keys
        quint32 length = 0;
        int index = -1; // -1: the slot is free
    };

    // The slot of the case-folded name key, or the free slot where it belongs.
    size_t SlotOf(std::u16string_view key, quint32 hash) const;
    void Grow();

    std::vector<Slot> m_slots; // open addressing; a power of two, at most half full
    std::u16string m_keys;     // the case-folded names, one after the other
    int m_count = 0;
};
