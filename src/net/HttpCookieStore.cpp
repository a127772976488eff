/*
 * Makes a libcurl share handle that shares cookies and nothing else on the first call of Handle,
 * and gives out that same handle until the store is destroyed.
 */
#include "HttpCookieStore.h"

#include "HttpTransfer.h"

#include <curl/curl.h>

#include <new>

struct HttpCookieStore::Share {
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> handle{curl_share_init(), &curl_share_cleanup};
};

HttpCookieStore::HttpCookieStore() = default;

HttpCookieStore::~HttpCookieStore() = default;

void *HttpCookieStore::Handle() const
{
    if (!m_share) {
        HttpTransfer::InitializeLibrary();
        auto share = std::make_unique<Share>();
        if (!share->handle)
            throw std::bad_alloc();
        curl_share_setopt(share->handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        // Kept only once it is set up: a throw above leaves m_share empty, and the next call
        // starts afresh.
        m_share = std::move(share);
    }
    return m_share->handle.get();
}
