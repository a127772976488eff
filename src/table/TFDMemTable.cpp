// SPDX-License-Identifier: MIT

#include "TFDMemTable.h"

#include "Exception.h"
#include "IDataSetObserver.h"
#include "TField.h"

#include <algorithm>

TFDMemTable::TFDMemTable(QObject *owner)
    : QObject(owner)
{
}

TFDMemTable::~TFDMemTable() = default;

QString TFDMemTable::FieldNotFoundMessage(const QString &fieldName)
{
    return QStringLiteral("Field '%1' not found").arg(fieldName);
}

QString TFDMemTable::FailureMessage(const QString &tableName, const QString &message)
{
    return tableName.isEmpty() ? message : tableName + QStringLiteral(": ") + message;
}

void TFDMemTable::Fail(const QString &message) const
{
    throw EDatabaseError(FailureMessage(objectName(), message));
}

void TFDMemTable::CheckActive() const
{
    if (!Active())
        Fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TFDMemTable::SetFieldDefs(std::vector<FieldDef> defs)
{
    if (Active())
        Fail(QStringLiteral("Cannot change the field definitions of an open dataset"));
    m_fieldDefs = std::move(defs);
}

void TFDMemTable::Open()
{
    if (Active())
        return;
    if (m_fieldDefs.empty())
        Fail(QStringLiteral("Cannot open a dataset without fields"));

    m_fields.clear();
    m_fieldIndex.Clear();
    m_fields.reserve(m_fieldDefs.size());
    for (const FieldDef &def : m_fieldDefs) {
        const int index = int(m_fields.size());
        m_fields.push_back(std::make_unique<TField>(this, index, def.Name, def.Size));
        m_fieldIndex.Insert(def.Name, index); // the first of two names equal but for case is found
    }
    m_rows.clear();
    m_editBuffer.reset();
    m_current = -1;
    m_state = State::Browse;

    Notify(Notice::Opened);
}

void TFDMemTable::Close()
{
    if (!Active())
        return;
    m_editBuffer.reset(); // a pending edit is cancelled, never posted
    m_rows.clear();
    m_current = -1;
    m_state = State::Inactive;

    // the field objects outlive the notice, so observers may still let go of them
    std::vector<std::unique_ptr<TField>> fields = std::move(m_fields);
    m_fields.clear();
    m_fieldIndex.Clear();
    Notify(Notice::Closed);
}

int TFDMemTable::FieldCount() const
{
    return int(m_fields.size());
}

TField *TFDMemTable::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        Fail(QStringLiteral("Field index out of range"));
    return m_fields[size_t(index)].get();
}

TField *TFDMemTable::FindField(const QString &name) const
{
    const int index = m_fieldIndex.IndexOf(name);
    return index < 0 ? nullptr : m_fields[size_t(index)].get();
}

TField *TFDMemTable::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        Fail(FieldNotFoundMessage(name));
    return field;
}

int TFDMemTable::RecordCount() const
{
    return Active() ? int(m_rows.size()) : 0;
}

int TFDMemTable::RecNo() const
{
    return Active() ? m_current + 1 : 0;
}

bool TFDMemTable::Bof() const
{
    return m_current <= 0;
}

bool TFDMemTable::Eof() const
{
    return m_current < 0 || m_current >= int(m_rows.size()) - 1;
}

void TFDMemTable::CheckBrowseMode()
{
    CheckActive();
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void TFDMemTable::MoveTo(int row)
{
    if (m_rows.empty())
        return;
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    if (row == m_current)
        return;
    m_current = row;
    Notify(Notice::Scrolled);
}

void TFDMemTable::First()
{
    CheckBrowseMode();
    MoveTo(0);
}

void TFDMemTable::Next()
{
    CheckBrowseMode();
    MoveTo(m_current + 1);
}

void TFDMemTable::Prior()
{
    CheckBrowseMode();
    MoveTo(m_current - 1);
}

void TFDMemTable::Last()
{
    CheckBrowseMode();
    MoveTo(int(m_rows.size()) - 1);
}

void TFDMemTable::MoveBy(int distance)
{
    CheckBrowseMode();
    // clamp in 64 bits: a huge distance must not wrap around
    const qint64 target = qint64(m_current) + distance;
    MoveTo(int(std::clamp<qint64>(target, 0, std::max<qint64>(0, qint64(m_rows.size()) - 1))));
}

void TFDMemTable::Append()
{
    CheckBrowseMode();
    m_editBuffer = Row(m_fields.size());
    m_state = State::Insert;
    Notify(Notice::Changed);
}

bool TFDMemTable::CanEdit() const
{
    return m_state == State::Edit || m_state == State::Insert
           || (m_state == State::Browse && m_current >= 0 && m_current < int(m_rows.size()));
}

void TFDMemTable::Edit()
{
    CheckActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (!CanEdit())
        Fail(QStringLiteral("Cannot edit an empty dataset"));
    m_editBuffer = m_rows[size_t(m_current)];
    m_state = State::Edit;
}

void TFDMemTable::Post()
{
    CheckActive();
    if (m_state == State::Edit) {
        m_rows[size_t(m_current)] = std::move(*m_editBuffer);
        m_editBuffer.reset();
        m_state = State::Browse;
    } else if (m_state == State::Insert) {
        m_rows.push_back(std::move(*m_editBuffer));
        m_editBuffer.reset();
        m_state = State::Browse;
        m_current = int(m_rows.size()) - 1;
    } else {
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    Notify(Notice::Changed);
}

void TFDMemTable::Cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_editBuffer.reset();
    m_state = State::Browse;
    Notify(Notice::Changed);
}

const std::optional<QString> &TFDMemTable::Value(int fieldIndex) const
{
    static const std::optional<QString> null;
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return null;
    if (m_editBuffer)
        return (*m_editBuffer)[size_t(fieldIndex)];
    if (m_current >= 0 && m_current < int(m_rows.size()))
        return m_rows[size_t(m_current)][size_t(fieldIndex)];
    return null;
}

void TFDMemTable::SetValue(int fieldIndex, std::optional<QString> value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    (*m_editBuffer)[size_t(fieldIndex)] = std::move(value);
    Notify(Notice::FieldChanged, m_fields[size_t(fieldIndex)].get());
}

void TFDMemTable::DisableControls()
{
    if (m_disableCount++ == 0) {
        m_activeAtDisable = Active();
        m_closedWhileDisabled = false;
        m_changedWhileDisabled = false;
    }
}

void TFDMemTable::EnableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    const bool wasActive = m_activeAtDisable;
    const bool closed = m_closedWhileDisabled;
    const bool changed = m_changedWhileDisabled;
    m_closedWhileDisabled = false;
    m_changedWhileDisabled = false;

    const bool active = Active();
    if (wasActive && (!active || closed))
        Tell(Notice::Closed, nullptr);
    if (active && (!wasActive || closed))
        Tell(Notice::Opened, nullptr);
    else if (active && changed)
        Tell(Notice::Changed, nullptr);
}

void TFDMemTable::AddObserver(IDataSetObserver *observer)
{
    m_observers.Add(observer);
}

void TFDMemTable::RemoveObserver(IDataSetObserver *observer)
{
    m_observers.Remove(observer);
}

void TFDMemTable::Notify(Notice notice, TField *field)
{
    if (m_disableCount == 0)
        Tell(notice, field);
    else if (notice == Notice::Closed)
        m_closedWhileDisabled = true;
    else if (notice != Notice::Opened) // an opening shows in Active() itself
        m_changedWhileDisabled = true;
}

void TFDMemTable::Tell(Notice notice, TField *field)
{
    m_observers.ForEach([notice, field](IDataSetObserver *observer) {
        switch (notice) {
        case Notice::Opened: observer->ActiveChanged(true); break;
        case Notice::Closed: observer->ActiveChanged(false); break;
        case Notice::Changed: observer->DataSetChanged(); break;
        case Notice::Scrolled: observer->DataSetScrolled(); break;
        case Notice::FieldChanged: observer->FieldChanged(field); break;
        }
    });
}
