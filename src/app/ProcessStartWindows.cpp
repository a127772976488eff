// SPDX-License-Identifier: MIT

#include "ProcessStart.h"

// Nothing to set: the C runtime allocates from one heap for all threads, and a write to a
// closed connection raises no signal.
void ProcessStart::Prepare() {}
