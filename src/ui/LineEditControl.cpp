// SPDX-License-Identifier: MIT

#include "LineEditControl.h"

#include "ErrorDisplay.h"
#include "IEditControlObserver.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// QLineEdit's default maximum length, which it treats as no limit.
constexpr int NoLimit = 32767;

bool isEscape(const QEvent *event)
{
    return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

} // namespace

LineEditControl::LineEditControl(QLineEdit *edit, QObject *owner)
    : IEditControl(owner)
    , m_edit(edit)
{
    if (!m_edit)
        return;
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textEdited, this, &LineEditControl::TextEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &LineEditControl::ReturnPressed);
}

// Qt drops the event filter with this object.
LineEditControl::~LineEditControl() = default;

QLineEdit *LineEditControl::Edit() const
{
    return m_edit;
}

QString LineEditControl::Text() const
{
    return m_edit ? m_edit->text() : QString();
}

void LineEditControl::SetText(const QString &text)
{
    if (!m_edit)
        return;
    const int limit = MaxLength();
    m_edit->setText(limit > 0 ? text.left(limit) : text);
    // a loaded text is read from its start, however long it is
    m_edit->setCursorPosition(0);
}

int LineEditControl::MaxLength() const
{
    if (!m_edit)
        return 0;
    const int length = m_edit->maxLength();
    return length >= NoLimit ? 0 : length;
}

void LineEditControl::SetMaxLength(int length)
{
    if (m_edit)
        m_edit->setMaxLength(length <= 0 || length > NoLimit ? NoLimit : length);
}

bool LineEditControl::ReadOnly() const
{
    return m_edit && m_edit->isReadOnly();
}

void LineEditControl::SetReadOnly(bool readOnly)
{
    if (m_edit)
        m_edit->setReadOnly(readOnly);
}

Qt::Alignment LineEditControl::TextAlign() const
{
    return m_edit ? m_edit->alignment() & Qt::AlignHorizontal_Mask : Qt::Alignment(Qt::AlignLeading);
}

void LineEditControl::SetTextAlign(Qt::Alignment alignment)
{
    if (m_edit)
        m_edit->setAlignment((m_edit->alignment() & ~Qt::AlignHorizontal_Mask)
                             | (alignment & Qt::AlignHorizontal_Mask));
}

void LineEditControl::SelectAll()
{
    if (m_edit)
        m_edit->selectAll();
}

void LineEditControl::SetObserver(IEditControlObserver *observer)
{
    m_observer = observer;
}

bool LineEditControl::eventFilter(QObject *watched, QEvent *event)
{
    // While the box is being destroyed it is no longer a QLineEdit (its focus goes
    // away in ~QWidget); nothing may be read from it then.
    if (!m_observer || !qobject_cast<QLineEdit *>(watched) || watched != m_edit)
        return IEditControl::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyPress:
        if (isEscape(event)) {
            ErrorDisplay::Guard([this] {
                if (m_observer)
                    m_observer->EscapePressed();
            });
            return true;
        }
        break;
    case QEvent::FocusOut: {
        // Switching to another window or opening the box's context menu keeps the
        // focus within the form; only a move to another control is a leave.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            ErrorDisplay::Guard([this] {
                if (m_observer)
                    m_observer->FocusLeaving();
            });
        }
        break;
    }
    default: break;
    }
    return IEditControl::eventFilter(watched, event);
}

void LineEditControl::TextEdited()
{
    ErrorDisplay::Guard([this] {
        // a refusing observer has already loaded the box again
        if (m_observer)
            m_observer->EditChanging();
    });
}

void LineEditControl::ReturnPressed()
{
    ErrorDisplay::Guard([this] {
        if (m_observer)
            m_observer->EnterPressed();
    });
}
