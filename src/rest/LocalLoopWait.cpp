// SPDX-License-Identifier: MIT

#include "LocalLoopWait.h"

#include "WorkerThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

thread_local int waitsOnThisThread = 0;

// The event a wait posts to itself to start the work.
QEvent::Type startEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Hands a quit event posted to the application to it now, so that the application quits
// (and the filter notes it) instead of a new loop dropping it.
void deliverPostedQuit(QCoreApplication *application)
{
    QCoreApplication::sendPostedEvents(application, QEvent::Quit);
}

} // namespace

bool LocalLoopWait::IsRunning()
{
    return waitsOnThisThread > 0;
}

bool LocalLoopWait::Run(const std::function<void()> &work, const std::function<void()> &abandon)
{
    ++waitsOnThisThread;
    const auto left = qScopeGuard([] { --waitsOnThisThread; });
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        work();
        return true;
    }

    LocalLoopWait filter;
    // the application's quit only ever reaches the application's own thread
    const bool onApplicationThread = application->thread() == QThread::currentThread();
    if (onApplicationThread)
        application->installEventFilter(&filter);
    const auto unfiltered = qScopeGuard([&] {
        if (onApplicationThread)
            application->removeEventFilter(&filter);
    });
    if (onApplicationThread) {
        // A quit asked for already (the last window closed in this same pass) ends the
        // program, not this wait: QEventLoop::exec() would throw the posted quit away.
        deliverPostedQuit(application);
        if (filter.m_quitSeen)
            return false;
    }

    QEventLoop loop;
    std::atomic<bool> workDone{false};
    bool started = false;
    // The work starts from inside the loop, ahead of whatever else was posted: a loop told
    // to quit before it runs returns at once, and then nothing was sent.
    filter.m_start = [&] {
        started = true;
        WorkerThread::Instance().Start([&] {
            work();
            // The flag hands work's results over; ending the loop from there costs no event
            // (QEventLoop::exit is made for other threads, as QThread::exit uses it).
            workDone.store(true, std::memory_order_release);
            loop.quit();
        });
    };
    QCoreApplication::postEvent(&filter, new QEvent(startEvent()), Qt::HighEventPriority);
    // also when the loop throws: the work never outlives this frame
    const auto joined = qScopeGuard([&] {
        if (!started)
            return;
        if (!workDone.load(std::memory_order_acquire))
            abandon();
        WorkerThread::Instance().WaitUntilIdle();
    });
    loop.exec();
    const bool finished = workDone.load(std::memory_order_acquire);
    // a quit that came in the same pass as the reply wins over it
    if (onApplicationThread)
        deliverPostedQuit(application);
    return finished && !filter.m_quitSeen;
}

bool LocalLoopWait::event(QEvent *event)
{
    if (event->type() != startEvent())
        return QObject::event(event);
    if (m_start)
        std::exchange(m_start, nullptr)();
    return true;
}

bool LocalLoopWait::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        m_quitSeen = true;
    return QObject::eventFilter(watched, event);
}
