// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// libcurl's process-wide set-up, made once at the top of main before any other thread
// starts (libcurl's own rule), and undone when this goes. It also ignores SIGPIPE: our
// handles ask libcurl to leave signals alone, and a write to a connection the peer
// closed must fail, not kill the program. HttpGet refuses to run without it.
class HttpLibrary
{
public:
    HttpLibrary();
    ~HttpLibrary();
    HttpLibrary(const HttpLibrary &) = delete;
    HttpLibrary &operator=(const HttpLibrary &) = delete;

    bool IsReady() const { return m_ready; }
    // Why the set-up failed, in libcurl's words; empty when it did not.
    QString Failure() const { return m_failure; }

    // Whether an HttpLibrary that is ready exists now.
    static bool IsSetUp();

private:
    bool m_ready = false;
    QString m_failure;
};
