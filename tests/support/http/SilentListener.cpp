// SPDX-License-Identifier: MIT

#include "SilentListener.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

SilentListener::SilentListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Set before listening, so that connections start with them: a small receive
    // window, and a small segment size offered to the client, which keeps the client's
    // own send buffer (sized by its segments) small too.
    const int small = 4096;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int segment = 536;
    ::setsockopt(m_listener, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    m_port = bindToLoopback(m_listener);
    ::listen(m_listener, 4);
}

SilentListener::~SilentListener()
{
    if (m_connection >= 0)
        ::close(m_connection);
    ::close(m_listener);
}

bool SilentListener::accept()
{
    if (m_connection < 0)
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connection >= 0;
}

qint64 SilentListener::drainUntilClosed(int timeoutMs)
{
    if (!accept())
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    qint64 total = 0;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return -1;
        pollfd fd{m_connection, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return total;
        if (n < 0)
            return -1;
        total += n;
    }
}
