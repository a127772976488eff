// SPDX-License-Identifier: MIT

#pragma once

#include "Socket.h"

#include <QtGlobal>

#include <cstdint>

// A port on 127.0.0.1 that takes connections and never reads from them, through a window
// of a few kilobytes: a client sending a request of some hundred kilobytes stays in its
// sending stage, where holdsSenders() says so.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    std::uint16_t port() const { return m_port; }
    // Whether a client sending some hundred kilobytes stays in its sending stage here: it
    // takes the small segment size, which Winsock cannot offer. Elsewhere the client's send
    // buffer, sized by the segments, takes in the whole request (libcurl's limit on a
    // request's size keeps it from being made larger than that).
    bool holdsSenders() const { return m_holdsSenders; }

    // Accepts the connection waiting at the port, if there is one now.
    bool accept();
    // Reads what came on the accepted connection until the client has closed it: the
    // bytes read, or -1 when it is still open after timeoutMs.
    qint64 drainUntilClosed(int timeoutMs = 5000);

private:
    Socket::Handle m_listener = Socket::Invalid;
    Socket::Handle m_connection = Socket::Invalid;
    std::uint16_t m_port = 0;
    bool m_holdsSenders = false;
};
