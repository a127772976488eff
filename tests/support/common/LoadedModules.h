// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// What this process has loaded, as its system lists it: the one place that knows how.
namespace LoadedModules {

// Whether a shared library whose path, with '/' between its folders, contains part is
// loaded into this process now.
bool Contains(const QString &part);

} // namespace LoadedModules
