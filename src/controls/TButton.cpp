// SPDX-License-Identifier: MIT

#include "TButton.h"

#include <QKeyEvent>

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

} // namespace

TButton::TButton(QWidget *parent)
    : QPushButton(parent)
{
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    if (!isClickKey(event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (hasBlockingModifier(event)) {
        event->ignore();
        return;
    }
    event->accept();
    // holding the key down must not send a request per repeat
    if (!event->isAutoRepeat())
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
