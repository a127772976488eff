// SPDX-License-Identifier: MIT

#include "RequestWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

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
    case QEvent::InputMethod: return true;
    default: return false;
    }
}

// The one thread that runs the waits' work, one piece at a time: started by the first
// wait that needs it (never at start-up) and kept, so that a press pays for a wake-up,
// not for a new thread.
class Worker
{
public:
    static Worker &Instance()
    {
        static Worker worker;
        return worker;
    }

    // Hands job over to run on the worker's thread, once the one before it has returned
    // (a wait on another thread of the program's own).
    void Start(std::function<void()> job)
    {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_running; });
            m_job = std::move(job);
            m_running = true;
        }
        m_wake.notify_all();
    }

    // Returns once the job handed over last has returned.
    void WaitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_running; });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    Worker()
        : m_thread([this] { Serve(); })
    {
    }

    void Serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_job; });
            if (!m_job)
                return;
            const std::function<void()> job = std::exchange(m_job, nullptr);
            lock.unlock();
            job();
            lock.lock();
            m_running = false;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake; // a job, the end of one, or the end of the thread
    std::function<void()> m_job;
    bool m_running = false; // a job was handed over and has not returned yet
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is there
};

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
    // user input and the application's quit only ever reach the application's own thread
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
        Worker::Instance().Start([&] {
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
        Worker::Instance().WaitUntilIdle();
    });
    loop.exec();
    const bool finished = workDone.load(std::memory_order_acquire);
    // a quit that came in the same pass as the reply wins over it
    if (onApplicationThread)
        deliverPostedQuit(application);
    return finished && !filter.m_quitSeen;
}

bool RequestWait::event(QEvent *event)
{
    if (event->type() != startEvent())
        return QObject::event(event);
    if (m_start)
        std::exchange(m_start, nullptr)();
    return true;
}

bool RequestWait::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        m_quitSeen = true;
    else if (isUserInput(event->type()) && QThread::currentThread()->loopLevel() == m_loopLevel)
        return true;
    return QObject::eventFilter(watched, event);
}
