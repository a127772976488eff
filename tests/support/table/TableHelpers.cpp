// SPDX-License-Identifier: MIT

#include "TableHelpers.h"

#include "TFDMemTable.h"
#include "TField.h"

std::vector<TFDMemTable::FieldDef> defs(std::initializer_list<const char *> names)
{
    std::vector<TFDMemTable::FieldDef> result;
    // The order of the names becomes the order of the field indexes, and repeated names are kept.
    for (const char *name : names)
        result.push_back({QString::fromUtf8(name), 255});
    return result;
}

QStringList fieldNames(const TFDMemTable &table)
{
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i)
        names << table.Fields(i)->FieldName();
    return names;
}

QStringList currentTexts(const TFDMemTable &table)
{
    QStringList texts;
    // Null and empty text stay apart: a row of null and "" gives {"~", ""}. A text that is itself
    // "~" reads like a null.
    for (int i = 0; i < table.FieldCount(); ++i)
        texts << (table.Fields(i)->IsNull() ? QStringLiteral("~") : table.Fields(i)->AsString());
    return texts;
}
