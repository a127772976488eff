// SPDX-License-Identifier: MIT

#include "CookieJar.h"

#include <curl/curl.h>

#include <array>
#include <new>

namespace {

// libcurl's locks for the data of one share handle, so that transfers on several threads
// can use it at once.
struct ShareLocks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// libcurl gives these no way to fail: a kind of data out of range is not locked (it is
// never shared), and a mutex that cannot lock ends the program here (noexcept), never
// unwinding through libcurl.
void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *user) noexcept
{
    auto &mutexes = static_cast<ShareLocks *>(user)->mutexes;
    if (data >= 0 && size_t(data) < mutexes.size())
        mutexes[size_t(data)].lock();
}

void unlockShare(CURL *, curl_lock_data data, void *user) noexcept
{
    auto &mutexes = static_cast<ShareLocks *>(user)->mutexes;
    if (data >= 0 && size_t(data) < mutexes.size())
        mutexes[size_t(data)].unlock();
}

} // namespace

struct CookieJar::Share {
    ShareLocks locks; // outlives the handle, whose clean-up still locks
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> handle{curl_share_init(), &curl_share_cleanup};
};

CookieJar::CookieJar() = default;

CookieJar::~CookieJar() = default;

void *CookieJar::ShareHandle()
{
    std::lock_guard lock(m_mutex);
    if (!m_share) {
        auto share = std::make_unique<Share>();
        if (!share->handle)
            throw std::bad_alloc();
        CURLSH *handle = share->handle.get();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &lockShare);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &unlockShare);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, &share->locks);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        m_share = std::move(share);
    }
    return m_share->handle.get();
}
