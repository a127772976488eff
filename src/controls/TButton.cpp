// SPDX-License-Identifier: MIT

#include "TButton.h"

#include "AccessibleButton_p.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcutEvent>

namespace {

bool isClickKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: return true;
    default: return false;
    }
}

bool hasBlockingModifier(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

// Screen readers hear of a press and a release as Qt's own buttons tell them.
void announcePressedChange(QObject *button)
{
    QAccessible::State changed;
    changed.pressed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

TButton::TButton(QWidget *parent)
    : QPushButton(parent)
    // as long as QAbstractButton::animateClick shows the button down
    , m_animateClickDelay(100)
{
    AccessibleButton::Install();
    m_animateTimer.setSingleShot(true);
    connect(&m_animateTimer, &QTimer::timeout, this, [this] {
        if (m_animatedClickPending)
            ClickAnimated();
        else if (m_animatedClicksAsked > 0 && !isDown())
            StartAskedClick();
    });
}

void TButton::AnimateClick()
{
    if (!isEnabled())
        return;
    if (m_animatedClickPending) {
        // the pending click comes first, as soon as the caller has returned
        ++m_animatedClicksAsked;
        m_animateTimer.start(0);
        return;
    }
    if (isDown()) {
        // a mouse button or Select holds the button down: its activation ends first
        ++m_animatedClicksAsked;
        return;
    }
    StartAnimatedClick();
}

std::chrono::milliseconds TButton::AnimateClickDelay() const
{
    return m_animateClickDelay;
}

void TButton::SetAnimateClickDelay(std::chrono::milliseconds delay)
{
    m_animateClickDelay = delay;
}

void TButton::StartAnimatedClick()
{
    QPointer<TButton> alive(this);
    setDown(true);
    repaint();
    emit pressed();
    if (!alive)
        return;
    announcePressedChange(this);
    m_animatedClickPending = true;
    // one asked for after this one makes this one click at once
    m_animateTimer.start(m_animatedClicksAsked > 0 ? std::chrono::milliseconds(0) : m_animateClickDelay);
}

void TButton::ClickAnimated()
{
    if (!m_animatedClickPending)
        return;
    m_animatedClickPending = false;
    m_animateTimer.stop();
    QPointer<TButton> alive(this);
    setDown(false);
    nextCheckState();
    emit released();
    if (!alive)
        return;
    announcePressedChange(this);
    emit clicked(isChecked());
    // one started while the click's work ran goes first
    if (alive && m_animatedClicksAsked > 0 && !m_animatedClickPending)
        StartAskedClick();
}

void TButton::StartAskedClick()
{
    --m_animatedClicksAsked;
    if (isEnabled())
        StartAnimatedClick();
    else
        m_animatedClicksAsked = 0;
}

void TButton::StartAskedClickOnceUp()
{
    if (m_animatedClicksAsked > 0 && !m_animatedClickPending && !isDown())
        m_animateTimer.start(0);
}

bool TButton::FinishAnimatedClicks()
{
    QPointer<TButton> alive(this);
    while (alive && m_animatedClickPending)
        ClickAnimated();
    return alive;
}

bool TButton::event(QEvent *event)
{
    // QAbstractButton would answer its shortcut with an animated click of its own,
    // beside a pending one of ours
    if (event->type() == QEvent::Shortcut) {
        const auto *shortcutEvent = static_cast<QShortcutEvent *>(event);
        if (!shortcutEvent->isAmbiguous() && shortcutEvent->key() == shortcut()) {
            AnimateClick();
            return true;
        }
    }
    return QPushButton::event(event);
}

bool TButton::IsRepeat(const QKeyEvent *event) const
{
    if (event->isAutoRepeat() || event->key() == m_heldKey)
        return true;
    // X11 reports an unflagged repeat as a release and a press at the same instant
    return event->key() == m_releasedKey && event->timestamp() != 0 && event->timestamp() == m_releasedAt;
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    if (!isClickKey(event)) {
        // Select presses a QAbstractButton, clicking on its release; after a pending
        // click it clicks at once, as its release may come while that click's work runs
        if (event->key() == Qt::Key_Select && !event->isAutoRepeat() && m_animatedClickPending) {
            event->accept();
            if (FinishAnimatedClicks())
                click();
            return;
        }
        QPushButton::keyPressEvent(event);
        return;
    }
    if (hasBlockingModifier(event)) {
        event->ignore();
        return;
    }
    event->accept();
    // holding the key down must not send a request per repeat
    if (IsRepeat(event)) {
        m_heldKey = event->key();
        return;
    }
    m_heldKey = event->key();
    if (FinishAnimatedClicks())
        click();
}

void TButton::keyReleaseEvent(QKeyEvent *event)
{
    // the click already happened on the press
    if (isClickKey(event)) {
        event->accept();
        if (!event->isAutoRepeat()) {
            if (event->key() == m_heldKey)
                m_heldKey = 0;
            m_releasedKey = event->key();
            m_releasedAt = event->timestamp();
        }
        return;
    }
    QPointer<TButton> alive(this);
    QPushButton::keyReleaseEvent(event);
    if (alive)
        StartAskedClickOnceUp();
}

void TButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_animatedClickPending && hitButton(event->position().toPoint())) {
        // the release may come while the pending click's work runs, and go unseen: this
        // activation clicks now, and its release finds the button up
        event->accept();
        if (FinishAnimatedClicks())
            click();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void TButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPointer<TButton> alive(this);
    QPushButton::mouseReleaseEvent(event);
    if (alive)
        StartAskedClickOnceUp();
}

void TButton::focusOutEvent(QFocusEvent *event)
{
    // a key held now is released where this button cannot see it
    m_heldKey = 0;
    m_releasedKey = 0;
    QPointer<TButton> alive(this);
    QPushButton::focusOutEvent(event);
    if (alive)
        StartAskedClickOnceUp();
}
