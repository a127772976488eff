// SPDX-License-Identifier: MIT

#pragma once

#include <QHash>
#include <QString>

// Field names compared without regard to case, each standing for the first field that
// took it: the rule by which the table finds a field and the adapter merges members
// whose names differ only in case.
class FieldNameIndex
{
public:
    // Records name for index unless a name equal but for case is there already; says
    // whether it was recorded.
    bool Insert(const QString &name, int index);
    // The index recorded for name; -1 when there is none.
    int IndexOf(const QString &name) const;
    void Clear() { m_index.clear(); }

private:
    QHash<QString, int> m_index; // case-folded name -> index
};
