// SPDX-License-Identifier: MIT

#include "ComApartment.h"

#include <objbase.h>

// S_FALSE (the thread was this apartment already) also counts an entry, to be left
ComApartment::ComApartment()
    : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
{
}

ComApartment::~ComApartment()
{
    if (m_entered)
        CoUninitialize();
}
