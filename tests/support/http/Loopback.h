// SPDX-License-Identifier: MIT

#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>

// 127.0.0.1:port, as the socket calls take it.
sockaddr_in loopbackAddress(std::uint16_t port);

// Binds the socket to a free port on 127.0.0.1 and returns that port; 0 when it fails.
std::uint16_t bindToLoopback(int fd);

enum class SocketWait { Ready, TimedOut, Stopping };

// Waits until fd is ready for events (POLLIN by default; when fd is -1, only for the
// time) unless wakeFd becomes readable, the sign that the server stops. timeoutMs -1:
// no limit.
SocketWait waitFor(int fd, int wakeFd, int timeoutMs, short events = POLLIN);

// Takes the machine's proxy settings out of this process's environment, so that libcurl
// reaches 127.0.0.1 directly. The test mains call it before anything makes a transfer.
void bypassProxies();
