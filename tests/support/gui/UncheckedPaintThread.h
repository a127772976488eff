// SPDX-License-Identifier: MIT

#pragma once

// Under ThreadSanitizer with Qt before 6.6, leaves the accesses of Qt's painting helper
// thread unchecked while it lives; elsewhere does nothing. Made after the application object.
class UncheckedPaintThread
{
public:
    UncheckedPaintThread();
    ~UncheckedPaintThread();
    UncheckedPaintThread(const UncheckedPaintThread &) = delete;
    UncheckedPaintThread &operator=(const UncheckedPaintThread &) = delete;
};
