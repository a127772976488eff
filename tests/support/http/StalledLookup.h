// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// A name whose lookup never comes back, as behind a name server that does not answer.
// Linking this into a test puts its own getaddrinfo in front of the C library's (the
// executable's symbols come first): the name below stalls until Release, every other
// name is looked up as usual. Nothing leaves the machine for it.
class StalledLookup
{
public:
    // "stalled-lookup.test" (.test is never a real name)
    static QString HostName();
    // Lookups that began stalling so far.
    static int Started();
    // Ends the lookups stalled now (each then fails); later ones stall again.
    static void Release();
};
