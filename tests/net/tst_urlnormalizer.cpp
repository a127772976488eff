// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "URLNormalizer.h"

#include <QTest>

// The address rules: what normalisation makes of an address, and which it refuses.
class tst_URLNormalizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs an address with the exact text Normalize must return for it, and
    // normalization() runs once per row. Addresses that are refused have no such text and sit in
    // refused_data() instead.
    void normalization_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("normalized");
        // Used as both input and expectation, so parameter order, number formatting and the mixed
        // case of the APPID value must all come through untouched.
        const QString composed = QStringLiteral(
            "http://api.openweathermap.org/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=0123abcDEF");
        QTest::newRow("composed address unchanged") << composed << composed;
        // Only the scheme is lowered; host, path and query keep their capitals.
        QTest::newRow("scheme case") << "HTTPS://Api.Example.org/Data?A=B"
                                     << "https://Api.Example.org/Data?A=B";
        // A port goes only when it is the default of the address's own scheme: 80 for http and 443
        // for https, so 443 on http stays in the row further down.
        QTest::newRow("default http port") << "http://h:80/p"
                                           << "http://h/p";
        QTest::newRow("default https port") << "https://h:443/p"
                                            << "https://h/p";
        QTest::newRow("other port kept") << "http://h:8080/p"
                                         << "http://h:8080/p";
        QTest::newRow("https port on http kept") << "http://h:443/p"
                                                 << "http://h:443/p";
        // The upper bound; 65536, one more, is in refused_data().
        QTest::newRow("highest port") << "http://h:65535/p"
                                      << "http://h:65535/p";
        QTest::newRow("port 1") << "http://h:1/p"
                                << "http://h:1/p";
        // any number up to 65535 passes, 0 included: what is behind it is the connection's to find
        QTest::newRow("port 0") << "http://h:0/p"
                                << "http://h:0/p";
        // The port is compared as a number: 0080 reads as 80, which is the http default, and is
        // dropped.
        QTest::newRow("port with leading zero") << "http://h:0080/p"
                                                << "http://h/p";
        QTest::newRow("empty port") << "http://h:/p"
                                    << "http://h/p";
        // The colons inside the brackets belong to the host; the port starts at the colon after
        // the closing bracket.
        QTest::newRow("IPv6 host") << "http://[::1]:80/p?a=1"
                                   << "http://[::1]/p?a=1";
        QTest::newRow("user info kept") << "http://u:pw@h:80/p"
                                        << "http://u:pw@h/p";
        // The path is not encoded at all: the blank, the accented letter and the malformed %zz
        // stay, while the query rows below have such characters encoded.
        QTest::newRow("path passes unchanged") << "http://h/a b/é/%zz?x=1"
                                               << "http://h/a b/é/%zz?x=1";
        // A semicolon separates pieces just as an ampersand does, so this query has three pieces,
        // joined again with ampersands.
        QTest::newRow("semicolons become ampersands") << "http://h/p?a=1;b=2&c=3"
                                                      << "http://h/p?a=1&b=2&c=3";
        QTest::newRow("piece without =") << "http://h/p?flag&a=1"
                                         << "http://h/p?flag=&a=1";
        // A leading = does not end an empty name. The whole piece "=x" counts as a name without a
        // value and gets its own = at the end.
        QTest::newRow("piece starting with =") << "http://h/p?=x"
                                               << "http://h/p?=x=";
        QTest::newRow("= in a value") << "http://h/p?a=b=c"
                                      << "http://h/p?a=b=c";
        // The query splits into a=1, an empty piece, b=2 and another empty piece; each empty one
        // comes out as a bare =.
        QTest::newRow("empty pieces kept") << "http://h/p?a=1&&b=2&"
                                           << "http://h/p?a=1&=&b=2&=";
        // A query with nothing in it is not treated as one empty piece: the question mark goes and
        // no = appears.
        QTest::newRow("empty query") << "http://h/p?"
                                     << "http://h/p";
        QTest::newRow("fragment kept, not part of the query") << "http://h/p?a=<1>#frag ment"
                                                              << "http://h/p?a=%3C1%3E#frag ment";
        QTest::newRow("encoded characters") << "http://h/?k=a b\"'<>"
                                            << "http://h/?k=a%20b%22%27%3C%3E";
        QTest::newRow("controls and DEL") << QStringLiteral("http://h/?k=\x01\x7f") << "http://h/?k=%01%7F";
        // Names are encoded like values, one escape per UTF-8 byte: ó gives two escapes and €
        // three.
        QTest::newRow("UTF-8 bytes") << QStringLiteral("http://h/?ciudad=León&€=1")
                                     << "http://h/?ciudad=Le%C3%B3n&%E2%82%AC=1";
        // Escapes already present are neither decoded, encoded again nor changed in case: %41 does
        // not become A, and %2f keeps its small f.
        QTest::newRow("existing escapes kept") << "http://h/?k=%41%2f%7E"
                                               << "http://h/?k=%41%2f%7E";
        // A percent sign without two hex digits after it is not turned into %25 either.
        QTest::newRow("lone percent kept") << "http://h/?k=100%&j=%4g"
                                           << "http://h/?k=100%&j=%4g";
        QTest::newRow("other ASCII kept") << "http://h/?k=!$()*+,-./:@[]^_`{|}~"
                                          << "http://h/?k=!$()*+,-./:@[]^_`{|}~";
        QTest::newRow("no path") << "http://h?a=1"
                                 << "http://h?a=1";
        // 21 is the usual ftp port, yet it stays: dropping default ports is limited to http and
        // https.
        QTest::newRow("other scheme") << "ftp://h:21/x"
                                      << "ftp://h:21/x";
    }

    void normalization()
    {
        QFETCH(QString, address);
        QFETCH(QString, normalized);
        QCOMPARE(URLNormalizer::Normalize(address), normalized);
    }

    // Every address here must make Normalize throw ENetURIException with the address quoted in the
    // message.
    void refused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("no scheme") << "host/path";
        QTest::newRow("scheme only") << "http://";
        QTest::newRow("no host") << "http:///path";
        QTest::newRow("only a port") << "http://:8080/path";
        QTest::newRow("bad scheme") << "1http://host";
        QTest::newRow("port out of range") << "http://host:65536";
        // The value decides, not the number of digits: 065536 is refused although 0080 passes.
        QTest::newRow("port out of range, leading zero") << "http://host:065536";
        QTest::newRow("port past 32 bits") << "http://host:4294967376"; // 80 if it wrapped
        QTest::newRow("signed port") << "http://host:+80";
        QTest::newRow("unclosed IPv6") << "http://[::1";
        QTest::newRow("text after IPv6") << "http://[::1]x/";
        // A blank is accepted in a path but not in a host.
        QTest::newRow("blank in host") << "http://a b/";
        QTest::newRow("angle bracket in host") << "http://a<b/";
    }

    void refused()
    {
        QFETCH(QString, address);
        try {
            URLNormalizer::Normalize(address);
            // Reached only if Normalize returned, which for these rows is the failure.
            QFAIL("no exception");
        } catch (const ENetURIException &error) {
            QCOMPARE(error.message(), "Invalid URL: \"" + address + '"');
        }
    }
};

QTEST_GUILESS_MAIN(tst_URLNormalizer)
#include "tst_urlnormalizer.moc"
