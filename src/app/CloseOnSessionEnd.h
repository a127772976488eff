// SPDX-License-Identifier: MIT

#pragma once

#include <memory>

// While it exists, the end of the user's session closes every window as their close
// buttons would, so the program ends through its usual path with exit code 0. Each
// platform has its own source file and watch: on Unix, CloseOnSignal (SIGTERM, SIGINT,
// SIGHUP); on Windows, SessionEndFilter on the messages Windows sends to the program's
// windows at shutdown and log-off. Made once the application object exists.
class CloseOnSessionEnd
{
public:
    CloseOnSessionEnd();
    ~CloseOnSessionEnd();
    CloseOnSessionEnd(const CloseOnSessionEnd &) = delete;
    CloseOnSessionEnd &operator=(const CloseOnSessionEnd &) = delete;

private:
    class Watch;
    std::unique_ptr<Watch> m_watch;
};
