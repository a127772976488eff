// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>
#include <QString>
#include <Qt>

class IEditControlObserver;

// What a field link needs of a single-line edit box. The UI layer adapts its widget.
// The box is a QObject so that a link can hold it by QPointer: the form may free the
// box before the link.
class IEditControl : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString Text() const = 0;
    virtual void SetText(const QString &text) = 0; // cuts to MaxLength when it is above 0
    virtual int MaxLength() const = 0;             // 0: no limit
    virtual void SetMaxLength(int length) = 0;
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual Qt::Alignment TextAlign() const = 0;
    virtual void SetTextAlign(Qt::Alignment alignment) = 0;
    virtual void SelectAll() = 0;
    // The box reports the user's actions to one observer (the active link), or to none.
    // The observer leaves (SetObserver(nullptr)) before it dies.
    virtual void SetObserver(IEditControlObserver *observer) = 0;
};
