// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// Lets another thread cancel a running GET, and the decoding of its reply, at once: the
// work closes its connection and throws EAbort. Once cancelled, every GET given it
// throws EAbort before it starts. Each HttpExchange holds one (see its Abandon).
class Cancellation
{
public:
    // Safe from any thread, at any time.
    void Cancel();
    // Throws EAbort once cancelled; the checkpoint of work that runs in steps.
    void ThrowIfCancelled() const;

    // What Cancel calls to wake the GET running now out of its wait for its sockets: the
    // GET sets it, and clears it (an empty function) before what it wakes is gone.
    void SetWake(std::function<void()> wake);

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex; // guards m_wake against the GET that ends
    std::function<void()> m_wake;
};
