// SPDX-License-Identifier: MIT

#pragma once

#include <memory>
#include <mutex>

// The cookies that replies set, kept in memory for as long as this lives (nothing is
// written to disk) and sent back with the later GETs given it. GETs on several threads
// may use one at once.
class CookieJar
{
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

private:
    friend class HttpGet;
    struct Share;
    // The share handle (a CURLSH *) that keeps the cookies, made by the first GET that
    // uses it.
    void *ShareHandle();

    std::mutex m_mutex; // guards the making of m_share
    std::unique_ptr<Share> m_share;
};
