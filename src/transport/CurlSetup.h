// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// libcurl's process-wide set-up: made by an object of this class at the top of a main
// that links the transport (tests, benchmarks) before any other thread starts, and
// undone when it goes; or made for good by SetUpOnce, which the module's entry calls at
// the program's first exchange. Either also ignores broken pipes (SIGPIPE on Unix), the
// one place the process does. HttpGet refuses to run without it.
class CurlSetup
{
public:
    CurlSetup();
    ~CurlSetup();
    CurlSetup(const CurlSetup &) = delete;
    CurlSetup &operator=(const CurlSetup &) = delete;

    bool IsReady() const { return m_ready; }
    // Why the set-up failed: "Cannot set up libcurl: " and libcurl's words; empty when
    // it did not.
    QString Failure() const { return m_failure; }

    // Whether libcurl is set up now: by an CurlSetup that is ready, or by SetUpOnce.
    static bool IsSetUp();

    // libcurl's set-up for the rest of the process, made by the first call that succeeds
    // (a failed one is tried again by the next call), from any thread where libcurl
    // reports CURL_VERSION_THREADSAFE (which the build asks; see CMakeLists.txt). false,
    // and failure filled in as Failure() says, when it fails.
    static bool SetUpOnce(QString *failure);

private:
    bool m_ready = false;
    QString m_failure;
};
