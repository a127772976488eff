#pragma once

#include <QStringList>

class TFDMemTable;

// The names of the table's fields, in order.
QStringList FieldNames(const TFDMemTable &table);

// The texts of the current row, "~" for a null value.
QStringList CurrentTexts(const TFDMemTable &table);
