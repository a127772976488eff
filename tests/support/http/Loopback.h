// SPDX-License-Identifier: MIT

#pragma once

// Takes the machine's proxy settings out of this process's environment, so that libcurl
// reaches 127.0.0.1 directly. The test mains call it before anything makes a transfer.
// (The loopback sockets themselves are Socket's.)
void bypassProxies();
