// SPDX-License-Identifier: MIT

#pragma once

#include "IDataSetObserver.h"
#include "IEditControlObserver.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <Qt>

class IEditControl;
class TBindSourceDB;
class TField;

// Keeps one edit box in step with one field of its source's table. While active it
// holds the field, the box's own ReadOnly, TextAlign and MaxLength, and a modified
// flag; the user's changes reach the field on Enter or when the box loses the focus,
// never while the user types, and the row is never posted.
//
// The source and the box may be freed before the link: it holds both by QPointer and
// gives the box back when the source goes.
class TLinkControlToField : public QObject, public IDataSetObserver, public IEditControlObserver
{
    Q_OBJECT
public:
    explicit TLinkControlToField(QObject *owner = nullptr);
    ~TLinkControlToField() override;

    // Joins the end of the source's link list, which is the order of activation. When
    // the source's table is already open the link activates at once (it may throw
    // EDatabaseError for a missing field); the same holds for SetFieldName and
    // SetControl on an active link, which first gives its box back.
    TBindSourceDB *DataSource() const;
    void SetDataSource(TBindSourceDB *dataSource);
    const QString &FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &fieldName);
    // The box is not owned.
    IEditControl *Control() const;
    void SetControl(IEditControl *control);

    bool Active() const { return m_active; }
    TField *Field() const { return m_field; }
    bool Modified() const { return m_modified; }

    // IDataSetObserver: the source's table, as the source passes it on.
    void ActiveChanged(bool active) override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void FieldChanged(TField *field) override;

    // IEditControlObserver, reported by the box while the link is active.
    bool EditChanging() override;
    void EnterPressed() override;
    void EscapePressed() override;
    void FocusLeaving() override;

private:
    void Activate();
    void Deactivate(bool emptyBox);
    void Load();
    void WriteBack();

    QPointer<TBindSourceDB> m_dataSource;
    QMetaObject::Connection m_dataSourceDestroyed;
    QString m_fieldName;
    QPointer<IEditControl> m_control;
    QMetaObject::Connection m_controlDestroyed;

    bool m_active = false;
    TField *m_field = nullptr;
    bool m_savedReadOnly = false;
    Qt::Alignment m_savedTextAlign;
    int m_savedMaxLength = 0;
    bool m_modified = false;
    // Set while the link itself puts the row into edit mode or writes the field, so
    // that the table's notices of it do not reload the box under the user's text.
    bool m_ownChange = false;
};
