// SPDX-License-Identifier: MIT

#include "BrokenPipes.h"

// Winsock reports a closed peer as the write's error; there is no signal to ignore.
void BrokenPipes::Ignore() {}
