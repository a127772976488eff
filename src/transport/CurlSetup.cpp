// SPDX-License-Identifier: MIT

#include "CurlSetup.h"

#include "TransferFailure.h"

#include <curl/curl.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace {

std::atomic<int> readyLibraries{0};

std::mutex setUpForGoodMutex;
bool setUpForGood = false;

// The one set-up both ways make; false and failure filled in when libcurl refuses.
bool setUp(QString &failure)
{
#ifdef SIGPIPE
    // our handles ask libcurl to leave signals alone: a write to a connection the peer
    // closed must fail, not end the program (Windows raises no signal for it)
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code == CURLE_OK)
        return true;
    failure = QStringLiteral("Cannot set up libcurl: %1").arg(TransferFailure::CodeText(code));
    return false;
}

} // namespace

CurlSetup::CurlSetup()
{
    m_ready = setUp(m_failure);
    if (m_ready)
        ++readyLibraries;
}

CurlSetup::~CurlSetup()
{
    if (!m_ready)
        return;
    --readyLibraries;
    curl_global_cleanup();
}

bool CurlSetup::IsSetUp()
{
    if (readyLibraries.load() > 0)
        return true;
    std::lock_guard lock(setUpForGoodMutex);
    return setUpForGood;
}

bool CurlSetup::SetUpOnce(QString *failure)
{
    std::lock_guard lock(setUpForGoodMutex);
    if (setUpForGood)
        return true;
    QString reason;
    setUpForGood = setUp(reason);
    if (failure)
        *failure = reason;
    return setUpForGood;
}
