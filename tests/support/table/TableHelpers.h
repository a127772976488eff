// SPDX-License-Identifier: MIT

#pragma once

#include "TFDMemTable.h"

#include <QStringList>
#include <initializer_list>
#include <vector>

// Definitions of text fields of 255 characters with these names, in order.
std::vector<TFDMemTable::FieldDef> defs(std::initializer_list<const char *> names);

// The names of the table's fields, in order.
QStringList fieldNames(const TFDMemTable &table);

// The texts of the current row, "~" for a null value.
QStringList currentTexts(const TFDMemTable &table);
