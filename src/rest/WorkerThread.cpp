// SPDX-License-Identifier: MIT

#include "WorkerThread.h"

#include <utility>

WorkerThread &WorkerThread::Instance()
{
    static WorkerThread worker;
    return worker;
}

WorkerThread::WorkerThread()
    : m_thread([this] { Serve(); })
{
}

WorkerThread::~WorkerThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WorkerThread::Start(std::function<void()> job)
{
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_running; });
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
