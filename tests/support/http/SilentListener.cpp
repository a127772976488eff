// SPDX-License-Identifier: MIT

#include "SilentListener.h"

#include <chrono>

SilentListener::SilentListener()
{
    m_listener = Socket::open();
    Socket::setNonBlocking(m_listener, true);
    // Set before listening, so that connections start with them: a small receive
    // window, and a small segment size offered to the client, which keeps the client's
    // own send buffer (sized by its segments) small too.
    Socket::setReceiveBuffer(m_listener, 4096);
    m_holdsSenders = Socket::setMaxSegment(m_listener, 536);
    m_port = Socket::bindToLoopback(m_listener);
    Socket::listen(m_listener, 4);
}

SilentListener::~SilentListener()
{
    if (m_connection != Socket::Invalid)
        Socket::close(m_connection);
    Socket::close(m_listener);
}

bool SilentListener::accept()
{
    if (m_connection == Socket::Invalid)
        m_connection = Socket::accept(m_listener);
    return m_connection != Socket::Invalid;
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
        if (Socket::waitFor(m_connection, Socket::Invalid, int(left)) != Socket::Wait::Ready)
            return -1;
        const std::ptrdiff_t n = Socket::receive(m_connection, buffer, sizeof buffer);
        if (n < 0 && Socket::lastError() == Socket::Error::Interrupted)
            continue;
        if (n == 0 || (n < 0 && Socket::lastError() == Socket::Error::Reset))
            return total;
        if (n < 0)
            return -1;
        total += n;
    }
}
