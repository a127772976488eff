#pragma once

#include "IEditControlObserver.h"

#include <QObject>
#include <QString>
#include <Qt>

class IEditControl;
class TBindSourceDB;
class TBindingsList;
class TField;

enum class TLinkControlToFieldDirection { linkDataToControl, linkControlToData, linkBidirectional };

// Keeps one edit box in step with one field of its source's table. While active it
// holds the field, the box's own ReadOnly, TextAlign and MaxLength, and a modified
// flag; the user's changes reach the field on Enter or when the box loses the focus.
class TLinkControlToField : public QObject, public IEditControlObserver
{
    Q_OBJECT
public:
    explicit TLinkControlToField(QObject *owner = nullptr);
    ~TLinkControlToField() override;

    // Joins the end of the source's link list, which is the order of activation. When
    // the source's table is already open the link activates at once (it may throw
    // EDatabaseError for a missing field); the same holds for SetFieldName and
    // SetControl on an active link, which first gives its box back.
    TBindSourceDB *DataSource() const { return m_dataSource; }
    void SetDataSource(TBindSourceDB *dataSource);
    const QString &FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &fieldName);
    // The box is not owned; a box that is a QObject is forgotten when it is destroyed.
    IEditControl *Control() const { return m_control; }
    void SetControl(IEditControl *control);

    TBindingsList *BindingsList() const { return m_bindingsList; }
    void SetBindingsList(TBindingsList *bindingsList);

    // Only False is supported: the text is written on Enter or when the box loses the
    // focus, never while the user types.
    bool Track() const { return m_track; }
    void SetTrack(bool track) { m_track = track; }
    TLinkControlToFieldDirection Direction() const { return m_direction; }
    void SetDirection(TLinkControlToFieldDirection direction) { m_direction = direction; }
    // A link that does not activate automatically stays inactive when the table opens.
    bool AutoActivate() const { return m_autoActivate; }
    void SetAutoActivate(bool autoActivate) { m_autoActivate = autoActivate; }
    // A grouping label for the designer; no effect at run time.
    const QString &Category() const { return m_category; }
    void SetCategory(const QString &category) { m_category = category; }

    bool Active() const { return m_active; }
    TField *Field() const { return m_field; }
    bool Modified() const { return m_modified; }

    // IEditControlObserver, reported by the box while the link is active.
    bool EditChanging() override;
    void EnterPressed() override;
    void EscapePressed() override;
    void FocusLeaving() override;

private:
    friend class TBindSourceDB;
    friend class TBindingsList;

    // Told by the source.
    void SourceOpened();
    void SourceDestroyed();
    void DataChanged();
    void FieldValueChanged(TField *field);

    void Activate();
    void Deactivate(bool emptyBox);
    void Load();
    void WriteBack();
    bool LoadsControl() const { return m_direction != TLinkControlToFieldDirection::linkControlToData; }
    bool WritesField() const { return m_direction != TLinkControlToFieldDirection::linkDataToControl; }

    TBindSourceDB *m_dataSource = nullptr;
    TBindingsList *m_bindingsList = nullptr;
    QString m_fieldName;
    IEditControl *m_control = nullptr;
    QMetaObject::Connection m_controlDestroyed;
    bool m_track = false;
    TLinkControlToFieldDirection m_direction = TLinkControlToFieldDirection::linkBidirectional;
    bool m_autoActivate = true;
    QString m_category;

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
