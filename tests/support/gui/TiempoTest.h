// SPDX-License-Identifier: MIT

#pragma once

#include "CurlExchange.h"
#include "CurlSetup.h"
#include "Loopback.h"
#include "TApplication.h"
#include "UncheckedPaintThread.h"

#include <QTemporaryDir>
#include <QTest>

// QTEST_MAIN with the program's own application object and the transport linked in,
// libcurl set up first, so that tests see the same exception display as the program. The user's own
// settings are never read, the loopback server is reached without a proxy, and a test
// that forgets to point the form at its loopback server fails fast instead of reaching
// the real service. Under ThreadSanitizer with Qt before 6.6, Qt's painting helper thread
// goes unchecked (UncheckedPaintThread says why).
#define TIEMPO_TEST_MAIN(TestObject)                            \
    int main(int argc, char *argv[])                            \
    {                                                           \
        QTemporaryDir configHome;                               \
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8()); \
        qputenv("TIEMPO_BASE_URL", "http://127.0.0.1:9");       \
        qputenv("TIEMPO_API_KEY", "");                          \
        bypassProxies();                                        \
        const CurlSetup http;                                   \
        HttpTransport::Use(&CurlExchange::Instance());          \
        TApplication app(argc, argv);                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                \
        const UncheckedPaintThread paintThread;                 \
        TestObject tc;                                          \
        QTEST_SET_MAIN_SOURCE_PATH                              \
        return QTest::qExec(&tc, argc, argv);                   \
    }
