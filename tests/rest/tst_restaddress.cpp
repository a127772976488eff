// SPDX-License-Identifier: MIT

#include "TRESTClient.h"

#include <QTest>

// Checks what TRESTClient stores for a base address: each row pairs the text given to SetBaseURL
// with what BaseURL must return afterwards, and assignment() uses a new client per row, so no row
// sees another's address.
class tst_RESTAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void assignment_data()
    {
        QTest::addColumn<QString>("assigned");
        QTest::addColumn<QString>("stored");
        QTest::newRow("unchanged") << "https://api.openweathermap.org/data/2.5/weather?lat=1&APPID=k"
                                   << "https://api.openweathermap.org/data/2.5/weather?lat=1&APPID=k";
        // Control characters and DEL are trimmed together with blanks, at both ends.
        QTest::newRow("blanks and controls at both ends") << " \t\r\nhttp://host/x\x01 \x7f"
                                                          << "http://host/x";
        QTest::newRow("blanks inside stay") << "  http://host/a b  "
                                            << "http://host/a b";
        QTest::newRow("no scheme") << "api.openweathermap.org/data"
                                   << "http://api.openweathermap.org/data";
        // The text before the colon must not be taken for a scheme.
        QTest::newRow("host and port, no scheme") << "localhost:8080"
                                                  << "http://localhost:8080";
        QTest::newRow("one trailing slash removed") << "http://host/path//"
                                                    << "http://host/path/";
        // The scheme keeps its capitals here; storing does not lower it.
        QTest::newRow("trailing slash of the host") << "HTTPS://Host/"
                                                    << "HTTPS://Host";
        QTest::newRow("empty") << "   "
                               << "";
    }

    void assignment()
    {
        QFETCH(QString, assigned);
        QFETCH(QString, stored);
        TRESTClient client;
        client.SetBaseURL(assigned);
        QCOMPARE(client.BaseURL(), stored);
    }
};

QTEST_GUILESS_MAIN(tst_RESTAddress)
#include "tst_restaddress.moc"
