#pragma once

#include "TFDMemTable.h"

#include <QStringList>
#include <initializer_list>
#include <vector>

// Definitions of text fields of 255 characters with these names, in order.
std::vector<TFDMemTable::FieldDef> Defs(std::initializer_list<const char *> names);

// The names of the table's fields, in order.
QStringList FieldNames(const TFDMemTable &table);

// The texts of the current row, "~" for a null value.
QStringList CurrentTexts(const TFDMemTable &table);
