#pragma once

#include <QString>
#include <Qt>

class IEditControlObserver;

// What a field link needs of a single-line edit box. The UI layer adapts its widget.
class IEditControl
{
public:
    virtual ~IEditControl() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString &text) = 0; // cuts to MaxLength when it is above 0
    virtual int MaxLength() const = 0;              // 0: no limit
    virtual void SetMaxLength(int length) = 0;
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual Qt::Alignment TextAlign() const = 0;
    virtual void SetTextAlign(Qt::Alignment alignment) = 0;
    virtual void SelectAll() = 0;
    // The box reports the user's actions to one observer (the active link), or to none.
    virtual void SetObserver(IEditControlObserver *observer) = 0;
};
