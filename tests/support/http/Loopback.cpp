// SPDX-License-Identifier: MIT

#include "Loopback.h"

#include <QByteArray>

// Unsets both spellings of each proxy variable, then exempts every host through no_proxy.
void bypassProxies()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    qputenv("no_proxy", "*");
}
