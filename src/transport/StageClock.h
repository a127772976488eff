// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <optional>

// Our own time-outs for one GET, stage by stage: connecting (the name lookup, then the
// connection, each within the connect limit), sending the request once connected, and
// receiving the reply, whose limit starts again with every piece that comes. Given the
// times the stages began and the time now, it says which limit applies, whether it has
// passed, and how long the GET may wait for its sockets before it must look again.
class StageClock
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Stage { Connecting, Sending, Receiving };

    // Milliseconds; 0 or less: no limit.
    struct Limits {
        int connect = 0;
        int send = 0;
        int receive = 0;
    };

    struct Times {
        Clock::time_point start;                    // the GET began
        std::optional<Clock::time_point> lookedUp;  // the name was resolved
        std::optional<Clock::time_point> connected; // the connection (and TLS) was up
        bool requestSent = false;
        Clock::time_point lastActivity; // the request went out, or a piece of the reply came
    };

    struct Next {
        Stage stage = Stage::Connecting;
        bool expired = false; // the stage's limit has passed: the GET fails
        int waitMs = 0;       // otherwise: wait at most this long, 1 to MaxWaitMs
    };

    // Even without a limit the GET looks again this often (cancellation, stage changes).
    static constexpr int MaxWaitMs = 1000;

    static Next Check(const Times &times, const Limits &limits, Clock::time_point now);
};
