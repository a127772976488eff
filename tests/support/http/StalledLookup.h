// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QTest>

// A name whose lookup never comes back, as behind a name server that does not answer.
// Linking this into a test puts its own getaddrinfo in front of the C library's (the
// executable's symbols come first): the name below stalls until Release, every other
// name is looked up as usual. Nothing leaves the machine for it.
//
// Unix only: on Windows libcurl looks names up through Winsock, where no function of the
// test's own comes first. There StalledLookupWindows.cpp stands in, Available() is
// false, and the tests skip the cases that need it with TIEMPO_NEEDS_STALLED_LOOKUP.
class StalledLookup
{
public:
    // Whether this build's lookups can be stalled.
    static bool Available();
    // "stalled-lookup.test" (.test is never a real name)
    static QString HostName();
    // Lookups that began stalling so far.
    static int Started();
    // Ends the lookups stalled now (each then fails); later ones stall again.
    static void Release();
};

// Skips the running test (or its data row) where this build cannot stall a lookup.
#define TIEMPO_NEEDS_STALLED_LOOKUP()                                                                       \
    do {                                                                                                    \
        if (!StalledLookup::Available())                                                                    \
            QSKIP("no stalled name lookup on this platform: libcurl looks names up where no test reaches"); \
    } while (false)
