// SPDX-License-Identifier: MIT

#include "WorkerThread.h"

#include <utility>

WorkerThread &WorkerThread::Instance()
{
    static WorkerThread worker;
    return worker;
}

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    Stop();
}

void WorkerThread::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without the lock: Serve needs the mutex to see m_stopping and to finish its job.
    m_thread.join();
    std::lock_guard lock(m_mutex);
    m_thread = std::thread();
    m_stopping = false;
}

void WorkerThread::Start(std::function<void()> job)
{
    {
        std::unique_lock lock(m_mutex);
        // m_running and not m_job tells whether the worker is busy, since Serve empties m_job
        // before the job runs.
        m_wake.wait(lock, [this] { return !m_running; });
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Serve(); });
        m_job = std::move(job);
        m_running = true;
    }
    m_wake.notify_all();
}

void WorkerThread::WaitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_running; });
}

void WorkerThread::Serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_job; });
        // A job still pending goes first: Serve ends only when m_job is empty, so Stop does not
        // drop work handed over before it.
        if (!m_job)
            return;
        const std::function<void()> job = std::exchange(m_job, nullptr);
        // Unlocked so that Stop can set its flag while the job runs.
        lock.unlock();
        job();
        lock.lock();
        m_running = false;
        m_wake.notify_all();
    }
}
