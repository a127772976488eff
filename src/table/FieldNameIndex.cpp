// SPDX-License-Identifier: MIT

#include "FieldNameIndex.h"

bool FieldNameIndex::Insert(const QString &name, int index)
{
    const QString key = name.toCaseFolded();
    if (m_index.contains(key))
        return false;
    m_index.insert(key, index);
    return true;
}

int FieldNameIndex::IndexOf(const QString &name) const
{
    return m_index.value(name.toCaseFolded(), -1);
}
