// SPDX-License-Identifier: MIT

// Asked by CMake when it configures: exits 0 where the libcurl built against may be set up
// on any thread, which it says by reporting CURL_VERSION_THREADSAFE (7.84 and later).

#include <curl/curl.h>

int main()
{
#ifdef CURL_VERSION_THREADSAFE
    return (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE) ? 0 : 1;
#else
    return 1;
#endif
}
