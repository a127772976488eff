// SPDX-License-Identifier: MIT

#pragma once

// What the process needs before the application object exists, made first in main, before
// any thread starts, and undone when it goes; each platform its own source file. On Unix,
// under glibc, the allocator kept to one arena. On Windows, the thread that made it a COM
// single-threaded apartment, as Windows' shell dialogs, drag and drop and accessibility
// want of the UI thread, there before Qt's windows plugin wants it; left when this goes,
// if it entered it.
class ProcessStart
{
public:
    ProcessStart();
    ~ProcessStart();
    ProcessStart(const ProcessStart &) = delete;
    ProcessStart &operator=(const ProcessStart &) = delete;

private:
    [[maybe_unused]] bool m_enteredApartment = false;
};
