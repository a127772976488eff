// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <memory>
#include <mutex>

// The cookies that replies set, kept in memory for as long as this lives (nothing is
// written to disk) and sent back with the later GETs given it. GETs on several threads
// may use one at once. The store itself is the transport's, made by the first GET that
// uses the jar: a jar made at start-up costs nothing of the transport.
class CookieJar
{
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    // The transport's store of these cookies, made by make the first time it is asked for
    // and kept for the jar's life.
    void *Store(const std::function<std::shared_ptr<void>()> &make);

private:
    std::mutex m_mutex; // guards the making of m_store
    std::shared_ptr<void> m_store;
};
