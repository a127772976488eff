// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringView>
#include <Qt>

class TFDMemTable;

// One text field of a TFDMemTable. Reads and writes go to the table's current row; its
// name and size are those of the table's field definition at its index.
class TField
{
public:
    TField(TFDMemTable *dataSet, int index, int size);

    const QString &FieldName() const;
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
    void SetAsString(QStringView text);
    void SetAsString(const QString &text) { SetAsString(QStringView(text)); }
    void Clear(); // makes the value null

private:
    TFDMemTable *m_dataSet;
    int m_index;
    int m_size;
};
