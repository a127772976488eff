// SPDX-License-Identifier: MIT

#include "TLinkControlToField.h"

#include "IEditControl.h"
#include "TBindSourceDB.h"
#include "TFDMemTable.h"
#include "TField.h"

#include <QScopedValueRollback>

TLinkControlToField::TLinkControlToField(QObject *owner)
    : QObject(owner)
{
}

TLinkControlToField::~TLinkControlToField()
{
    Deactivate(false);
    disconnect(m_dataSourceDestroyed);
    disconnect(m_controlDestroyed);
    if (m_dataSource)
        m_dataSource->RemoveLink(this);
}

TBindSourceDB *TLinkControlToField::DataSource() const
{
    return m_dataSource;
}

void TLinkControlToField::SetDataSource(TBindSourceDB *dataSource)
{
    if (dataSource == m_dataSource)
        return;
    Deactivate(true);
    if (m_dataSource) {
        m_dataSource->RemoveLink(this);
        disconnect(m_dataSourceDestroyed);
    }
    m_dataSource = dataSource;
    if (!m_dataSource)
        return;
    m_dataSource->AddLink(this);
    // the form may free the source before its links; the boxes keep what they show
    m_dataSourceDestroyed = connect(m_dataSource, &QObject::destroyed, this, [this] { Deactivate(false); });
    Activate();
}

void TLinkControlToField::SetFieldName(const QString &fieldName)
{
    if (fieldName == m_fieldName)
        return;
    const bool wasActive = m_active;
    Deactivate(true);
    m_fieldName = fieldName;
    if (wasActive)
        Activate();
}

IEditControl *TLinkControlToField::Control() const
{
    return m_control;
}

void TLinkControlToField::SetControl(IEditControl *control)
{
    if (control == m_control)
        return;
    const bool wasActive = m_active;
    Deactivate(true);
    disconnect(m_controlDestroyed);
    m_control = control;
    // the form may free the box before its links; what was typed into it is gone
    if (m_control)
        m_controlDestroyed = connect(m_control, &QObject::destroyed, this, [this] { m_modified = false; });
    if (wasActive)
        Activate();
}

void TLinkControlToField::ActiveChanged(bool active)
{
    if (active) {
        // an opening without a closing before it brings new field objects
        Deactivate(false);
        Activate();
    } else {
        Deactivate(true);
    }
}

void TLinkControlToField::DataSetChanged()
{
    if (m_active && !m_ownChange)
        Load();
}

void TLinkControlToField::DataSetScrolled()
{
    DataSetChanged();
}

void TLinkControlToField::FieldChanged(TField *field)
{
    if (m_active && field == m_field && !m_ownChange)
        Load();
}

bool TLinkControlToField::EditChanging()
{
    if (!m_active)
        return true;
    TFDMemTable *table = m_field->DataSet();
    // an open table without rows has no row to take the change
    if (!table->CanEdit()) {
        Load();
        return false;
    }
    {
        // the box already shows the user's change; no notice of the table may undo it
        QScopedValueRollback<bool> ownChange(m_ownChange, true);
        table->Edit(); // nothing to do when the row is in edit or insert mode already
    }
    m_modified = true;
    return true;
}

void TLinkControlToField::EnterPressed()
{
    if (m_active && m_modified)
        WriteBack();
}

void TLinkControlToField::EscapePressed()
{
    if (!m_active)
        return;
    Load();
    if (m_control)
        m_control->SelectAll();
}

void TLinkControlToField::FocusLeaving()
{
    if (m_active && m_modified)
        WriteBack();
}

void TLinkControlToField::Activate()
{
    if (m_active || !m_dataSource)
        return;
    TFDMemTable *table = m_dataSource->DataSet();
    if (!table || !table->Active())
        return;
    // a missing field leaves the link inactive and its box untouched
    TField *field = table->FieldByName(m_fieldName);

    m_field = field;
    m_modified = false;
    if (m_control) {
        m_savedReadOnly = m_control->ReadOnly();
        m_savedTextAlign = m_control->TextAlign();
        m_savedMaxLength = m_control->MaxLength();
        if (!field->CanModify())
            m_control->SetReadOnly(true);
        m_control->SetTextAlign(field->Alignment());
        m_control->SetMaxLength(field->Size());
    }
    m_active = true;
    if (m_control)
        m_control->SetObserver(this);
    Load();
}

void TLinkControlToField::Deactivate(bool emptyBox)
{
    if (!m_active)
        return;
    m_active = false;
    m_field = nullptr;
    m_modified = false;
    if (!m_control)
        return;
    m_control->SetObserver(nullptr);
    if (emptyBox)
        m_control->SetText(QString());
    m_control->SetReadOnly(m_savedReadOnly);
    m_control->SetTextAlign(m_savedTextAlign);
    m_control->SetMaxLength(m_savedMaxLength);
}

void TLinkControlToField::Load()
{
    m_modified = false;
    if (!m_control)
        return;
    // a row being appended is the current row before it has a number
    const TFDMemTable *table = m_field->DataSet();
    const bool hasRow = table->RecNo() > 0 || table->GetState() == TFDMemTable::State::Insert;
    m_control->SetText(hasRow ? m_field->AsString() : QString());
}

void TLinkControlToField::WriteBack()
{
    if (!m_control)
        return;
    QScopedValueRollback<bool> ownChange(m_ownChange, true);
    // someone may have posted or cancelled the row since the first keystroke
    m_field->DataSet()->Edit();
    m_field->SetAsString(m_control->Text());
    m_modified = false;
}
