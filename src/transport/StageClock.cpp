// SPDX-License-Identifier: MIT

#include "StageClock.h"

#include <algorithm>

// Picks the stage from the first milestone missing in times, measures its limit from the moment
// that stage began, and turns what is left into a wait. Nothing is kept between calls, so the
// caller records each milestone itself; lastActivity must be set along with requestSent, or the
// receive limit counts from the clock's epoch.
StageClock::Next StageClock::Check(const Times &times, const Limits &limits, Clock::time_point now)
{
    Next next;
    Clock::time_point from;
    int limit = 0;
    if (!times.connected) {
        // the lookup and the connection each get the whole connect limit
        next.stage = Stage::Connecting;
        from = times.lookedUp.value_or(times.start);
        limit = limits.connect;
    } else if (!times.requestSent) {
        next.stage = Stage::Sending;
        from = *times.connected;
        limit = limits.send;
    } else {
        next.stage = Stage::Receiving;
        from = times.lastActivity;
        limit = limits.receive;
    }

    next.waitMs = MaxWaitMs;
    if (limit > 0) {
        const Clock::time_point deadline = from + std::chrono::milliseconds(limit);
        if (now >= deadline) {
            next.expired = true;
            next.waitMs = 0;
            return next;
        }
        // Rounded up, so that the wait does not end just short of the deadline: 0.3 ms left gives
        // 1, 2500 ms left gives 1000 and then another look.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        next.waitMs = int(std::clamp<long long>(left, 1, MaxWaitMs));
    }
    return next;
}
