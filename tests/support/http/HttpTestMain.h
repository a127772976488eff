// SPDX-License-Identifier: MIT

#pragma once

#include "HttpLibrary.h"
#include "Loopback.h"

#include <QCoreApplication>
#include <QTest>

// QTEST_GUILESS_MAIN for tests that make transfers: libcurl is set up first, as the
// program's main sets it up, and reaches the loopback server without a proxy.
#define TIEMPO_HTTP_TEST_MAIN(TestObject)     \
    int main(int argc, char *argv[])          \
    {                                         \
        bypassProxies();                      \
        const HttpLibrary http;               \
        QCoreApplication app(argc, argv);     \
        TestObject tc;                        \
        QTEST_SET_MAIN_SOURCE_PATH            \
        return QTest::qExec(&tc, argc, argv); \
    }
