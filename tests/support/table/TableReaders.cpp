/*
 * Turns a table's field names and its current row into string lists, walking the field indexes
 * from 0 and leaving the current row where it is.
 */
#include "TableReaders.h"

#include "TFDMemTable.h"
#include "TField.h"

QStringList FieldNames(const TFDMemTable &table)
{
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i)
        names << table.Fields(i)->FieldName();
    return names;
}

QStringList CurrentTexts(const TFDMemTable &table)
{
    QStringList texts;
    for (int i = 0; i < table.FieldCount(); ++i)
        texts << (table.Fields(i)->IsNull() ? QStringLiteral("~") : table.Fields(i)->AsString());
    return texts;
}
