// SPDX-License-Identifier: MIT

// Loaded ahead of libcurl into the program under test: libcurl's process-wide set-up
// fails, as it does when its TLS library cannot start.
#include <curl/curl.h>

extern "C" CURLcode curl_global_init(long)
{
    return CURLE_FAILED_INIT;
}
