// SPDX-License-Identifier: MIT

#include "HttpLibrary.h"

#include "BrokenPipes.h"
#include "TransferFailure.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace {

// Sets libcurl up for the process in two ways: for the lifetime of an object, tracked by a
// counter, or for good, tracked by a flag under a mutex. IsSetUp accepts either.
std::atomic<int> readyLibraries{0};

std::mutex setUpForGoodMutex;
bool setUpForGood = false;

} // namespace

HttpLibrary::HttpLibrary()
{
    // our handles ask libcurl to leave signals alone: a write to a connection the peer
    // closed must fail, not kill the program
    BrokenPipes::Ignore();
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
    // An object that failed never gets here, so each clean-up pairs with one successful init;
    // libcurl counts these, and a set-up made for good survives it.
    --readyLibraries;
    curl_global_cleanup();
}

bool HttpLibrary::IsSetUp()
{
    if (readyLibraries.load() > 0)
        return true;
    std::lock_guard lock(setUpForGoodMutex);
    return setUpForGood;
}

bool HttpLibrary::SetUpOnce(QString *failure)
{
    // Held through the init, so simultaneous first calls run it once.
    std::lock_guard lock(setUpForGoodMutex);
    if (setUpForGood)
        return true;
    BrokenPipes::Ignore();
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        if (failure)
            *failure = QStringLiteral("Cannot set up libcurl: %1").arg(TransferFailure::CodeText(code));
        return false;
    }
    setUpForGood = true;
    return true;
}
