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
{
    AccessibleButton::Install();
    // as long as QAbstractButton::animateClick shows the button down
    m_animateTimer.setInterval(std::chrono::milliseconds(100));
    m_animateTimer.setSingleShot(true);
    connect(&m_animateTimer, &QTimer::timeout, this, [this] { FinishAnimatedClick(); });
}

void TButton::AnimateClick()
{
    if (!isEnabled() || !FinishAnimatedClick())
        return;
    QPointer<TButton> alive(this);
    setDown(true);
    repaint();
    emit pressed();
    if (!alive)
        return;
    announcePressedChange(this);
    m_animatedClickPending = true;
    m_animateTimer.start();
}

std::chrono::milliseconds TButton::AnimateClickDelay() const
{
    return m_animateTimer.intervalAsDuration();
}

void TButton::SetAnimateClickDelay(std::chrono::milliseconds delay)
{
    m_animateTimer.setInterval(delay);
}

bool TButton::FinishAnimatedClick()
{
    if (!m_animatedClickPending)
        return true;
    m_animatedClickPending = false;
    m_animateTimer.stop();
    QPointer<TButton> alive(this);
    setDown(false);
    nextCheckState();
    emit released();
    if (!alive)
        return false;
    announcePressedChange(this);
    emit clicked(isChecked());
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

void TButton::keyPressEvent(QKeyEvent *event)
{
    if (!isClickKey(event)) {
        // Select presses a QAbstractButton, clicking on its release
        if (event->key() == Qt::Key_Select && !event->isAutoRepeat() && !FinishAnimatedClick())
            return;
        QPushButton::keyPressEvent(event);
        return;
    }
    if (hasBlockingModifier(event)) {
        event->ignore();
        return;
    }
    event->accept();
    // holding the key down must not send a request per repeat
    if (!event->isAutoRepeat() && FinishAnimatedClick())
        click();
}

void TButton::keyReleaseEvent(QKeyEvent *event)
{
    // the click already happened on the press
    if (isClickKey(event)) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void TButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint()) && !FinishAnimatedClick())
        return;
    QPushButton::mousePressEvent(event);
}
