// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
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

private:
    friend class HttpGet;
    // The CURLM* whose poll Abandon wakes: the GET running now sets it, and clears it
    // before it frees the handle.
    void SetPollToWake(void *multi);

    std::atomic<bool> m_abandoned{false};
    std::mutex m_mutex; // guards m_multi against the GET that ends and frees it
    void *m_multi = nullptr;
};
