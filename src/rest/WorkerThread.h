// SPDX-License-Identifier: MIT

#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The one thread that runs the local loop waits' work, one job at a time: started by the
// first wait that needs it (never at start-up) and kept, so that a press pays for a
// wake-up, not for a new thread, until Stop.
class WorkerThread
{
public:
    static WorkerThread &Instance();

    // Hands job over to run on the worker's thread, once the one before it has returned
    // (a wait on another thread of the program's own).
    void Start(std::function<void()> job);
    // Returns once the job handed over last has returned.
    void WaitUntilIdle();
    // Ends the thread, once its job has returned; the next Start starts a new one. The
    // program stops it when its event loop is over: state that the work's libraries keep
    // per thread (OpenSSL's) is freed as the thread ends, but only while they are still
    // set up, and they are taken down at exit.
    void Stop();

    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

private:
    WorkerThread();
    void Serve();

    std::mutex m_mutex;
    std::condition_variable m_wake; // a job, the end of one, or the end of the thread
    std::function<void()> m_job;
    bool m_running = false; // a job was handed over and has not returned yet
    bool m_stopping = false;
    std::thread m_thread; // started by the first Start after construction or Stop
};
