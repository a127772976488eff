// SPDX-License-Identifier: MIT

#pragma once

#include "CurlExchange.h"
#include "CurlSetup.h"
#include "Loopback.h"

#include <QCoreApplication>
#include <QTest>

// QTEST_GUILESS_MAIN for tests that make transfers: the transport linked in, libcurl set
// up first, and the loopback server reached without a proxy.
#define TIEMPO_HTTP_TEST_MAIN(TestObject)              \
    int main(int argc, char *argv[])                   \
    {                                                  \
        bypassProxies();                               \
        const CurlSetup http;                          \
        HttpTransport::Use(&CurlExchange::Instance()); \
        QCoreApplication app(argc, argv);              \
        TestObject tc;                                 \
        QTEST_SET_MAIN_SOURCE_PATH                     \
        return QTest::qExec(&tc, argc, argv);          \
    }
