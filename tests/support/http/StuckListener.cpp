// SPDX-License-Identifier: MIT

#include "StuckListener.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

StuckListener::StuckListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_port = bindToLoopback(m_listener);
    ::listen(m_listener, 0);
    const sockaddr_in address = loopbackAddress(m_port);
    // fill the queue; a connect that does not finish at once means it is full
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        m_fillers.append(fd);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
}

StuckListener::~StuckListener()
{
    for (int fd : std::as_const(m_fillers))
        ::close(fd);
    ::close(m_listener);
}
