#include "RequestWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <thread>

namespace {

thread_local int waitsOnThisThread = 0;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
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
    case QEvent::KeyRelease:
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
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

RequestWait::RequestWait(int loopLevel)
    : m_loopLevel(loopLevel)
{
}

bool RequestWait::IsWaiting()
{
    return waitsOnThisThread > 0;
}

bool RequestWait::Run(const std::function<void()> &work, const std::function<void()> &abandon)
{
    ++waitsOnThisThread;
    const auto left = qScopeGuard([] { --waitsOnThisThread; });
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        work();
        return true;
    }

    RequestWait filter(QThread::currentThread()->loopLevel() + 1);
    // user input only ever reaches the application's own thread
    const bool filtering = application->thread() == QThread::currentThread();
    QEventLoop loop;
    // set and read on this thread only: the worker's last act is to post the call that sets it
    bool finished = false;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(
            &filter,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    // also when the loop throws: the thread never outlives this frame. A call it posted
    // and that never ran goes with the filter object.
    const auto joined = qScopeGuard([&] {
        if (filtering)
            application->removeEventFilter(&filter);
        if (!finished)
            abandon();
        worker.join();
    });
    if (filtering)
        application->installEventFilter(&filter);
    loop.exec();
    return finished;
}

bool RequestWait::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserInput(event->type()) && QThread::currentThread()->loopLevel() == m_loopLevel)
        return true;
    return QObject::eventFilter(watched, event);
}
