// SPDX-License-Identifier: MIT

#include "Loopback.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::uint16_t bindToLoopback(int fd)
{
    sockaddr_in address = loopbackAddress(0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 0;
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

SocketWait waitFor(int fd, int wakeFd, int timeoutMs, short events)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
        int left = -1;
        if (timeoutMs >= 0) {
            left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left < 0)
                left = 0;
        }
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SocketWait::Stopping;
        if (fds[0].revents)
            return SocketWait::Stopping;
        if (n == 0)
            return SocketWait::TimedOut;
        return SocketWait::Ready;
    }
}

void bypassProxies()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    qputenv("no_proxy", "*");
}
