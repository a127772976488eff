// SPDX-License-Identifier: MIT

#include "StalledLookup.h"

// StalledLookup where no getaddrinfo of the test's own comes before the system's
// (Windows): nothing stalls, and the tests that need it skip.

bool StalledLookup::Available()
{
    return false;
}

QString StalledLookup::HostName()
{
    return QStringLiteral("stalled-lookup.test");
}

int StalledLookup::Started()
{
    return 0;
}

void StalledLookup::Release() {}
