// SPDX-License-Identifier: MIT

#pragma once

// What main sets for the whole process before the application object exists, each
// platform its own source file: under glibc, the allocator kept to one arena; nothing on
// Windows.
namespace ProcessStart {

// Called first in main, before any thread starts.
void Prepare();

} // namespace ProcessStart
