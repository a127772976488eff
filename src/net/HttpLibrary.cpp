// SPDX-License-Identifier: MIT

#include "HttpLibrary.h"

#include "TransferFailure.h"

#include <curl/curl.h>

#include <atomic>
#include <csignal>

namespace {

// Counts the living HttpLibrary objects whose set-up succeeded; atomic, so IsSetUp can be asked
// from other threads.
std::atomic<int> readyLibraries{0};

} // namespace

HttpLibrary::HttpLibrary()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        m_failure = TransferFailure::CodeText(code);
        return;
    }
    m_ready = true;
    ++readyLibraries;
}

HttpLibrary::~HttpLibrary()
{
    if (!m_ready)
        return;
    // Counted down before the clean-up, so IsSetUp no longer counts this object while libcurl is
    // being taken down.
    --readyLibraries;
    curl_global_cleanup();
}

bool HttpLibrary::IsSetUp()
{
    return readyLibraries.load() > 0;
}
