// SPDX-License-Identifier: MIT

#pragma once

#include "Socket.h"

#include <QList>

#include <cstdint>

// A port on 127.0.0.1 whose accept queue is full: a connection there is never
// completed, so a client stays in its connecting stage until it gives up.
class StuckListener
{
public:
    StuckListener();
    ~StuckListener();
    StuckListener(const StuckListener &) = delete;
    StuckListener &operator=(const StuckListener &) = delete;

    std::uint16_t port() const { return m_port; }

private:
    Socket::Handle m_listener = Socket::Invalid;
    std::uint16_t m_port = 0;
    QList<Socket::Handle> m_fillers;
};
