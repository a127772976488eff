// SPDX-License-Identifier: MIT

#include "StuckListener.h"

StuckListener::StuckListener()
{
    m_listener = Socket::open();
    m_port = Socket::bindToLoopback(m_listener);
    Socket::listen(m_listener, 0);
    // fill the queue; a connect that does not finish at once means it is full
    for (int i = 0; i < 8; ++i) {
        const Socket::Handle filler = Socket::open();
        Socket::setNonBlocking(filler, true);
        m_fillers.append(filler);
        Socket::connect(filler, m_port);
    }
}

StuckListener::~StuckListener()
{
    for (Socket::Handle filler : std::as_const(m_fillers))
        Socket::close(filler);
    Socket::close(m_listener);
}
