// SPDX-License-Identifier: MIT

#pragma once

// The time-outs of an exchange that sets none of its own, in milliseconds.
struct TransferTimeouts {
    static constexpr int Connect = 30000; // name resolution, then the connection, each
    static constexpr int Send = 60000;    // the request, once connected
    static constexpr int Read = 30000;    // the reply, and each further piece of its body
};
