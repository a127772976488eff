// SPDX-License-Identifier: MIT

#include "ProcessStart.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

ProcessStart::ProcessStart()
{
#ifdef M_ARENA_MAX
    // one heap for all threads: an arena of the worker's own keeps libcurl's set-up and each
    // reply apart from what the window frees, and raises the peak (bench/README.md)
    mallopt(M_ARENA_MAX, 1);
#endif
}

ProcessStart::~ProcessStart() = default;
