// SPDX-License-Identifier: MIT

#include "HttpGet.h"
#include "HttpHelpers.h"
#include "HttpTestMain.h"
#include "HttpTestServer.h"
#include "TlsTestServer.h"

#include <QTest>

// The GET's connection: each GET has closed its own when it returns, https too, so
// nothing stays open between presses whatever libcurl does with a finished one.
class tst_HttpGet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectionEndsWithTheGet_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https, close_notify never answered") << true;
    }

    void connectionEndsWithTheGet()
    {
        QFETCH(bool, tls);
        if (tls)
            TIEMPO_NEEDS_TLS_TEST_SERVER();
        const QByteArray body = R"({"main":{"temp":291.150}})";
        HttpTestServer plain;
        TlsTestServer secure;
        QVERIFY(tls ? secure.start() : plain.start());
        HttpGet::Options options;
        options.trustedCertificates = secure.certificate();

        for (int get = 1; get <= 2; ++get) {
            if (tls)
                secure.enqueue(jsonReply(body));
            else
                plain.enqueue(HttpTestServer::Script().send(jsonReply(body)).hold());
            // kept alive across the checks: a connection it held on to would stay open
            const HttpGet transfer(tls ? secure.url(QStringLiteral("/data")) : plain.url(QStringLiteral("/data")),
                                   options);
            const HttpReply reply = transfer.Run();
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, body);
            // the server only reads from here on: the end it sees is the client's own close
            const bool closed = tls ? secure.waitForClosedConnections(get, 10000) : plain.waitForHangUps(get, 10000);
            QVERIFY2(closed, qPrintable(QStringLiteral("GET %1 returned with its connection still open").arg(get)));
        }
        QCOMPARE(tls ? secure.requests().size() : plain.requests().size(), 2);
    }
};

TIEMPO_HTTP_TEST_MAIN(tst_HttpGet)
#include "tst_httpget.moc"
