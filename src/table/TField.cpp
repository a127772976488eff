// SPDX-License-Identifier: MIT

#include "TField.h"

#include "TFDMemTable.h"

TField::TField(TFDMemTable *dataSet, int index, int size)
    : m_dataSet(dataSet)
    , m_index(index)
    , m_size(size)
{
}

const QString &TField::FieldName() const
{
    return m_dataSet->FieldDefs()[size_t(m_index)].Name;
}

bool TField::CanModify() const
{
    return m_dataSet && m_dataSet->Active();
}

bool TField::IsNull() const
{
    return m_dataSet->IsNullAt(m_index);
}

QString TField::AsString() const
{
    return m_dataSet->TextAt(m_index).toString();
}

void TField::SetAsString(QStringView text)
{
    // the field holds at most Size() code units; more is dropped silently, and never half
    // a character: a lone surrogate would show as a replacement sign
    const int size = m_size;
    if (size > 0 && text.size() > size) {
        const bool splitsPair = text.at(size - 1).isHighSurrogate() && text.at(size).isLowSurrogate();
        text = text.first(splitsPair ? size - 1 : size);
    }
    m_dataSet->SetValue(m_index, text);
}

void TField::Clear()
{
    m_dataSet->SetNull(m_index);
}
