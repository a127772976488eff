#pragma once

#include <memory>

// The cookies received by one client, kept in memory for the client's life and sent
// back with its later requests (also across redirects). Nothing is written to disk.
class HttpCookieStore
{
public:
    HttpCookieStore();
    ~HttpCookieStore();
    HttpCookieStore(const HttpCookieStore &) = delete;
    HttpCookieStore &operator=(const HttpCookieStore &) = delete;

    // The underlying libcurl share handle (a CURLSH*, opaque here so that no libcurl
    // header leaks out of the library's sources); used by HttpTransfer. Made on the
    // first call, so that libcurl's set-up is paid by the first request, not at start-up.
    void *Handle() const;

private:
    struct Share;
    mutable std::unique_ptr<Share> m_share;
};
