// SPDX-License-Identifier: MIT

#include "ProcessStart.h"

#include <objbase.h>

// The C runtime allocates from one heap for all threads: nothing to set there.
// S_FALSE (the thread was this apartment already) also counts an entry, to be left.
ProcessStart::ProcessStart()
    : m_enteredApartment(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
{
}

ProcessStart::~ProcessStart()
{
    if (m_enteredApartment)
        CoUninitialize();
}
