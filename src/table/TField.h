// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <Qt>

class TFDMemTable;

// One text field of a TFDMemTable. Reads and writes go to the table's current row.
class TField
{
public:
    TField(TFDMemTable *dataSet, int index, const QString &fieldName, int size);

    const QString &FieldName() const { return m_fieldName; }
    int Index() const { return m_index; }
    int Size() const { return m_size; }
    TFDMemTable *DataSet() const { return m_dataSet; }
    Qt::Alignment Alignment() const { return Qt::AlignLeading; }
    bool CanModify() const;

    bool IsNull() const;
    // The stored text, empty for a null value.
    QString AsString() const;
    // Needs the table in edit or insert mode (EDatabaseError otherwise); cuts the text to
    // Size() code units, one fewer where the cut would split a surrogate pair, and tells
    // the table's observers that this field changed.
    void SetAsString(const QString &text);
    void Clear(); // makes the value null

private:
    TFDMemTable *m_dataSet;
    int m_index;
    QString m_fieldName;
    int m_size;
};
