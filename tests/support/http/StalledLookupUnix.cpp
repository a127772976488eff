// SPDX-License-Identifier: MIT

#include "StalledLookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// Both HostName() and the comparison in getaddrinfo read this one constant, so the name handed to
// tests is the one that stalls.
constexpr char stalledName[] = "stalled-lookup.test";

std::mutex mutex;
std::condition_variable released;
int releases = 0;
int started = 0;

} // namespace

bool StalledLookup::Available()
{
    return true;
}

QString StalledLookup::HostName()
{
    return QString::fromLatin1(stalledName);
}

int StalledLookup::Started()
{
    std::lock_guard lock(mutex);
    return started;
}

void StalledLookup::Release()
{
    {
        std::lock_guard lock(mutex);
        ++releases;
    }
    released.notify_all();
}

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    if (node && std::strcmp(node, stalledName) == 0) {
        std::unique_lock lock(mutex);
        // Counted under the lock that the wait below gives up, so once Started() shows this
        // lookup, a Release is sure to reach it.
        ++started;
        // Comparing counts rather than a flag lets one Release end the waits begun before it,
        // while a lookup begun afterwards stalls anew.
        const int releasesBefore = releases;
        // a bound, so that a test that forgets Release still ends
        released.wait_for(lock, std::chrono::seconds(60), [&] { return releases != releasesBefore; });
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    // RTLD_NEXT finds the definition that follows this one, so the call does not come back here.
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next ? next(node, service, hints, result) : EAI_SYSTEM;
}
