// SPDX-License-Identifier: MIT

#include "BusyWait.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>

namespace {

// A key's release is let through: it starts nothing, and the widget that had the key's
// press must not go on believing the key is held.
bool isUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::InputMethod: return true;
    default: return false;
    }
}

} // namespace

BusyWait::BusyWait(QObject *owner)
    : IRESTRequestWaitListener(owner)
{
}

BusyWait::~BusyWait()
{
    // Each call removes one entry, so the loop ends; the last one also takes the event filter off.
    while (!m_loopLevels.empty())
        WaitFinished();
}

// Called before the wait enters its event loop, since the level noted here is worked out from the
// caller's.
void BusyWait::WaitStarted()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    QCoreApplication *application = QCoreApplication::instance();
    // An event filter works only within the thread of the object it watches, so a wait on another
    // thread gets the cursor and an entry of -1, but no filter of its own.
    const bool onApplicationThread = application && application->thread() == QThread::currentThread();
    // the wait's loop runs one level above the caller's
    m_loopLevels.push_back(onApplicationThread ? QThread::currentThread()->loopLevel() + 1 : -1);
    if (onApplicationThread && m_loopLevels.size() == 1)
        application->installEventFilter(this);
}

void BusyWait::WaitFinished() noexcept
{
    // A finish without a start must leave the cursor stack alone, and pop_back on an empty vector
    // is undefined.
    if (m_loopLevels.empty())
        return;
    QGuiApplication::restoreOverrideCursor();
    m_loopLevels.pop_back();
    // The filter stays until the last open wait ends. The application object may already be gone
    // when a late destructor comes through here.
    if (m_loopLevels.empty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool BusyWait::eventFilter(QObject *watched, QEvent *event)
{
    // Only the innermost wait's level counts. With the caller at level 1 the wait's loop is level
    // 2, and input arriving there is dropped; a message box opened from it runs at level 3 and
    // gets its input. An entry of -1 matches no level.
    if (!m_loopLevels.empty() && isUserInput(event) && QThread::currentThread()->loopLevel() == m_loopLevels.back())
        return true;
    return QObject::eventFilter(watched, event);
}
