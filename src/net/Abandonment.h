// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// Lets another thread end a running GET, and the decoding of its reply, at once: the
// work closes its connection and throws EAbort. Once abandoned, every GET given it
// throws EAbort before it starts. Each HttpExchange holds one (see its Abandon).
class Abandonment
{
public:
    // Safe from any thread, at any time.
    void Abandon();
    bool IsAbandoned() const { return m_abandoned.load(); }
    // Throws EAbort once abandoned; the checkpoint of work that runs in steps.
    void ThrowIfAbandoned() const;

    // What Abandon calls to wake the GET running now out of its wait for its sockets: the
    // GET sets it, and clears it (an empty function) before what it wakes is gone.
    void SetWake(std::function<void()> wake);

private:
    std::atomic<bool> m_abandoned{false};
    std::mutex m_mutex; // guards m_wake against the GET that ends
    std::function<void()> m_wake;
};
