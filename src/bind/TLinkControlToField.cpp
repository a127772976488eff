#include "TLinkControlToField.h"

#include "Exception.h"
#include "IEditControl.h"
#include "TBindSourceDB.h"
#include "TBindingsList.h"
#include "TFDMemTable.h"
#include "TField.h"

#include <QScopedValueRollback>

namespace {

bool isEditing(const TFDMemTable *table)
{
    const TFDMemTable::State state = table->GetState();
    return state == TFDMemTable::State::Edit || state == TFDMemTable::State::Insert;
}

} // namespace

TLinkControlToField::TLinkControlToField(QObject *owner)
    : QObject(owner)
{
}

TLinkControlToField::~TLinkControlToField()
{
    Deactivate(false);
    disconnect(m_controlDestroyed);
    if (m_dataSource)
        m_dataSource->RemoveLink(this);
    if (m_bindingsList)
        m_bindingsList->Remove(this);
}

void TLinkControlToField::SetDataSource(TBindSourceDB *dataSource)
{
    if (dataSource == m_dataSource)
        return;
    Deactivate(true);
    if (m_dataSource)
        m_dataSource->RemoveLink(this);
    m_dataSource = dataSource;
    if (m_dataSource)
        m_dataSource->AddLink(this);
    if (m_autoActivate)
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

void TLinkControlToField::SetControl(IEditControl *control)
{
    if (control == m_control)
        return;
    const bool wasActive = m_active;
    Deactivate(true);
    disconnect(m_controlDestroyed);
    m_control = control;
    if (auto *object = dynamic_cast<QObject *>(control)) {
        // the form may free the box's adapter before its links
        m_controlDestroyed = connect(object, &QObject::destroyed, this, [this] {
            m_control = nullptr;
            m_modified = false;
        });
    }
    if (wasActive)
        Activate();
}

void TLinkControlToField::SetBindingsList(TBindingsList *bindingsList)
{
    if (bindingsList == m_bindingsList)
        return;
    if (m_bindingsList)
        m_bindingsList->Remove(this);
    m_bindingsList = bindingsList;
    if (m_bindingsList)
        m_bindingsList->Add(this);
}

bool TLinkControlToField::EditChanging()
{
    if (!m_active || !WritesField())
        return true;
    TFDMemTable *table = m_field->DataSet();
    if (!isEditing(table)) {
        bool refused = false;
        {
            // the box already shows the user's change; the table's notice must not undo it
            QScopedValueRollback<bool> ownChange(m_ownChange, true);
            try {
                table->Edit();
            } catch (const EDatabaseError &) {
                refused = true;
            }
        }
        if (refused) {
            Load();
            return false;
        }
    }
    m_modified = true;
    return true;
}

void TLinkControlToField::EnterPressed()
{
    if (m_active && m_modified && WritesField())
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
    if (m_active && m_modified && WritesField())
        WriteBack();
}

void TLinkControlToField::SourceOpened()
{
    if (!m_autoActivate)
        return;
    // an opening without a closing before it brings new field objects
    Deactivate(false);
    Activate();
}

void TLinkControlToField::SourceDestroyed()
{
    Deactivate(false);
    m_dataSource = nullptr;
}

void TLinkControlToField::DataChanged()
{
    if (m_active && !m_ownChange)
        Load();
}

void TLinkControlToField::FieldValueChanged(TField *field)
{
    if (m_active && field == m_field && !m_ownChange)
        Load();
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
    if (!m_control || !LoadsControl())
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
    TFDMemTable *table = m_field->DataSet();
    QScopedValueRollback<bool> ownChange(m_ownChange, true);
    // someone may have posted or cancelled the row since the first keystroke
    if (!isEditing(table))
        table->Edit();
    m_field->SetAsString(m_control->Text());
    m_modified = false;
}
