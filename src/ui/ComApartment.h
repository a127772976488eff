// SPDX-License-Identifier: MIT

#pragma once

// While it exists, the thread that made it is a COM single-threaded apartment, as
// Windows' shell dialogs, drag and drop and accessibility want of the UI thread. Made in
// main before the application object, so that Qt's windows plugin finds the apartment
// already there; left when it goes, if it entered it. Each platform has its own source
// file: nothing happens elsewhere than on Windows.
class ComApartment
{
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    [[maybe_unused]] bool m_entered = false;
};
