// SPDX-License-Identifier: MIT

#include "TField.h"

#include "TFDMemTable.h"

TField::TField(TFDMemTable *dataSet, int index, const QString &fieldName, int size)
    : m_dataSet(dataSet)
    , m_index(index)
    , m_fieldName(fieldName)
    , m_size(size)
{
}

bool TField::CanModify() const
{
    return m_dataSet && m_dataSet->Active();
}

bool TField::IsNull() const
{
    return !m_dataSet->Value(m_index).has_value();
}

QString TField::AsString() const
{
    const std::optional<QString> &value = m_dataSet->Value(m_index);
    return value ? *value : QString();
}

void TField::SetAsString(const QString &text)
{
    // the field holds at most Size() code units; more is dropped silently, and never half
    // a character: a lone surrogate would show as a replacement sign
    if (m_size <= 0 || text.size() <= m_size) {
        m_dataSet->SetValue(m_index, text);
        return;
    }
    const bool splitsPair = text.at(m_size - 1).isHighSurrogate() && text.at(m_size).isLowSurrogate();
    m_dataSet->SetValue(m_index, text.left(splitsPair ? m_size - 1 : m_size));
}

void TField::Clear()
{
    m_dataSet->SetValue(m_index, std::nullopt);
}
