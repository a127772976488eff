// SPDX-License-Identifier: MIT

#include "BrokenPipes.h"

#include <csignal>

void BrokenPipes::Ignore()
{
    // The disposition belongs to the process, so one call covers the threads started before and
    // after it.
    std::signal(SIGPIPE, SIG_IGN);
}
