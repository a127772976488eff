// SPDX-License-Identifier: MIT

#pragma once

#include <netinet/in.h>

#include <cstdint>

// 127.0.0.1:port, as the socket calls take it.
sockaddr_in loopbackAddress(std::uint16_t port);

// Binds the socket to a free port on 127.0.0.1 and returns that port; 0 when it fails.
std::uint16_t bindToLoopback(int fd);

// Takes the machine's proxy settings out of this process's environment, so that libcurl
// reaches 127.0.0.1 directly. The test mains call it before anything makes a transfer.
void bypassProxies();
