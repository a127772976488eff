// SPDX-License-Identifier: MIT

#pragma once

// A write to a connection the peer has closed: on Unix it raises SIGPIPE, whose default
// action ends the program; Windows raises nothing and fails the write. One source file
// per platform.
namespace BrokenPipes {

// From now on, for the whole process, such a write fails (EPIPE) instead of ending it.
void Ignore();

} // namespace BrokenPipes
