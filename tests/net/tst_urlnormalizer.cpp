// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "URLNormalizer.h"

#include <QTest>

// The address rules and the masking of the key in what an address error says.
class tst_URLNormalizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalization_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("normalized");
        const QString composed = QStringLiteral(
            "http://api.openweathermap.org/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=0123abcDEF");
        QTest::newRow("composed address unchanged") << composed << composed;
        QTest::newRow("scheme case") << "HTTPS://Api.Example.org/Data?A=B"
                                     << "https://Api.Example.org/Data?A=B";
        QTest::newRow("default http port") << "http://h:80/p"
                                           << "http://h/p";
        QTest::newRow("default https port") << "https://h:443/p"
                                            << "https://h/p";
        QTest::newRow("other port kept") << "http://h:8080/p"
                                         << "http://h:8080/p";
        QTest::newRow("https port on http kept") << "http://h:443/p"
                                                 << "http://h:443/p";
        QTest::newRow("port with leading zero") << "http://h:0080/p"
                                                << "http://h/p";
        QTest::newRow("empty port") << "http://h:/p"
                                    << "http://h/p";
        QTest::newRow("IPv6 host") << "http://[::1]:80/p?a=1"
                                   << "http://[::1]/p?a=1";
        QTest::newRow("user info kept") << "http://u:pw@h:80/p"
                                        << "http://u:pw@h/p";
        QTest::newRow("path passes unchanged") << "http://h/a b/é/%zz?x=1"
                                               << "http://h/a b/é/%zz?x=1";
        QTest::newRow("semicolons become ampersands") << "http://h/p?a=1;b=2&c=3"
                                                      << "http://h/p?a=1&b=2&c=3";
        QTest::newRow("piece without =") << "http://h/p?flag&a=1"
                                         << "http://h/p?flag=&a=1";
        QTest::newRow("piece starting with =") << "http://h/p?=x"
                                               << "http://h/p?=x=";
        QTest::newRow("= in a value") << "http://h/p?a=b=c"
                                      << "http://h/p?a=b=c";
        QTest::newRow("empty pieces kept") << "http://h/p?a=1&&b=2&"
                                           << "http://h/p?a=1&=&b=2&=";
        QTest::newRow("empty query") << "http://h/p?"
                                     << "http://h/p";
        QTest::newRow("fragment kept, not part of the query") << "http://h/p?a=<1>#frag ment"
                                                              << "http://h/p?a=%3C1%3E#frag ment";
        QTest::newRow("encoded characters") << "http://h/?k=a b\"'<>"
                                            << "http://h/?k=a%20b%22%27%3C%3E";
        QTest::newRow("controls and DEL") << QStringLiteral("http://h/?k=\x01\x7f") << "http://h/?k=%01%7F";
        QTest::newRow("UTF-8 bytes") << QStringLiteral("http://h/?ciudad=León&€=1")
                                     << "http://h/?ciudad=Le%C3%B3n&%E2%82%AC=1";
        QTest::newRow("existing escapes kept") << "http://h/?k=%41%2f%7E"
                                               << "http://h/?k=%41%2f%7E";
        QTest::newRow("lone percent kept") << "http://h/?k=100%&j=%4g"
                                           << "http://h/?k=100%&j=%4g";
        QTest::newRow("other ASCII kept") << "http://h/?k=!$()*+,-./:@[]^_`{|}~"
                                          << "http://h/?k=!$()*+,-./:@[]^_`{|}~";
        QTest::newRow("no path") << "http://h?a=1"
                                 << "http://h?a=1";
        QTest::newRow("other scheme") << "ftp://h:21/x"
                                      << "ftp://h:21/x";
    }

    void normalization()
    {
        QFETCH(QString, address);
        QFETCH(QString, normalized);
        QCOMPARE(URLNormalizer::Normalize(address), normalized);
    }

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
        QTest::newRow("signed port") << "http://host:+80";
        QTest::newRow("unclosed IPv6") << "http://[::1";
        QTest::newRow("text after IPv6") << "http://[::1]x/";
        QTest::newRow("blank in host") << "http://a b/";
        QTest::newRow("angle bracket in host") << "http://a<b/";
    }

    void refused()
    {
        QFETCH(QString, address);
        try {
            URLNormalizer::Normalize(address);
            QFAIL("no exception");
        } catch (const ENetURIException &error) {
            QCOMPARE(error.message(), "Invalid URL: \"" + address + '"');
        }
    }

    void masking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("masked");

        // addresses as the program composes them, on bases that cannot be split
        const QString composed = QStringLiteral("%1/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=%2");
        const QString noScheme = QStringLiteral("://api.openweathermap.org");
        const auto row = [&](const char *name, const QString &base, const QString &key) {
            QTest::newRow(name) << composed.arg(base, key) << key << composed.arg(base, QStringLiteral("***"));
        };
        row("key of letters and digits", noScheme, QStringLiteral("0123abcDEF"));
        // only the value is masked, even where the key is part of something else
        row("key in the host", noScheme, QStringLiteral("api"));
        row("key in the host, no host", QStringLiteral("http://:1"), QStringLiteral("http"));
        row("key in the path", noScheme, QStringLiteral("data"));
        row("key in the path, version", noScheme, QStringLiteral("2.5"));
        row("key in the path, last segment", noScheme, QStringLiteral("weather"));
        row("key in the coordinates, one digit", noScheme, QStringLiteral("4"));
        row("key in the coordinates, two digits", noScheme, QStringLiteral("40"));
        row("key in the coordinates, with a point", noScheme, QStringLiteral("3.7"));
        row("key in the coordinates, minus", noScheme, QStringLiteral("-"));
        row("key in the parameter names", noScheme, QStringLiteral("lat"));
        row("key in APPID", noScheme, QStringLiteral("A"));
        row("key in APPID, end", noScheme, QStringLiteral("ID"));
        row("key is APPID", noScheme, QStringLiteral("APPID"));
        row("key is =", noScheme, QStringLiteral("="));
        row("port out of range", QStringLiteral("http://api.openweathermap.org:99999"), QStringLiteral("9"));
        row("blank in the host", QStringLiteral("http://bad host"), QStringLiteral("bad"));
        // the key as typed holds what ends a value elsewhere: all of it is masked
        row("key with &", noScheme, QStringLiteral("k&lat=1"));
        row("key with ;", noScheme, QStringLiteral("k;y"));
        row("key with #", noScheme, QStringLiteral("k#y"));
        row("key with ?", noScheme, QStringLiteral("k?APPID"));
        row("key with a blank and a non-ASCII letter", noScheme, QStringLiteral("a bé"));
        QTest::newRow("key percent-encoded")
            << composed.arg(noScheme, QStringLiteral("a%20b%C3%A9%23")) << QStringLiteral("a bé#")
            << composed.arg(noScheme, QStringLiteral("***"));
        QTest::newRow("key with & percent-encoded around it")
            << composed.arg(noScheme, QStringLiteral("k%20&%20y")) << QStringLiteral("k & y")
            << composed.arg(noScheme, QStringLiteral("***"));

        QTest::newRow("key holding &APPID=") << "://h?APPID=a&APPID=a&APPID=a&"
                                             << "a&APPID=a&"
                                             << "://h?APPID=***";
        QTest::newRow("value ends at &") << "://h?APPID=key&x=key"
                                         << "key"
                                         << "://h?APPID=***&x=key";
        QTest::newRow("value ends at ;") << "://h?x=1;APPID=key;y=2"
                                         << "key"
                                         << "://h?x=1;APPID=***;y=2";
        QTest::newRow("value ends at #") << "://h?APPID=key#key"
                                         << "key"
                                         << "://h?APPID=***#key";
        QTest::newRow("value longer than the key") << "://h?APPID=keys&k=key"
                                                   << "key"
                                                   << "://h?APPID=***&k=key";
        QTest::newRow("value not the key") << "://h?APPID=other&x=key"
                                           << "key"
                                           << "://h?APPID=***&x=key";
        QTest::newRow("no key given") << "://h?APPID=abc&x=abc"
                                      << ""
                                      << "://h?APPID=***&x=abc";
        QTest::newRow("two APPID parameters") << "://h?APPID=k&lat=1&APPID=k"
                                              << "k"
                                              << "://h?APPID=***&lat=1&APPID=***";
        QTest::newRow("two APPID parameters, old key first") << "://h?APPID=old;APPID=k"
                                                             << "k"
                                                             << "://h?APPID=***;APPID=***";
        QTest::newRow("name in small letters") << "://h?appid=k&x=k"
                                               << "k"
                                               << "://h?appid=***&x=k";
        QTest::newRow("name in mixed case") << "://h?AppId=k"
                                            << "k"
                                            << "://h?AppId=***";
        QTest::newRow("longer name") << "://h?XAPPID=k&APPIDX=k&APP_ID=k"
                                     << "k"
                                     << "://h?XAPPID=k&APPIDX=k&APP_ID=k";
        QTest::newRow("name without =") << "://h?APPID&k"
                                        << "k"
                                        << "://h?APPID&k";
        QTest::newRow("empty value") << "://h?APPID=&x=1"
                                     << "k"
                                     << "://h?APPID=&x=1";
        QTest::newRow("empty value, no key") << "http://:1/?APPID="
                                             << ""
                                             << "http://:1/?APPID=";
        QTest::newRow("no query") << "://h/p/APPID=k"
                                  << "k"
                                  << "://h/p/APPID=k";
        QTest::newRow("only a query") << "://host?APPID=k"
                                      << "k"
                                      << "://host?APPID=***";
        QTest::newRow("query after a fragment") << "http://a b#x?lat=1&APPID=k"
                                                << "k"
                                                << "http://a b#x?lat=1&APPID=***";
    }

    void masking()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        QFETCH(QString, masked);
        QCOMPARE(URLNormalizer::Mask(text, secret), masked);
        try {
            URLNormalizer::Normalize(text, secret);
            QFAIL("no exception");
        } catch (const ENetURIException &error) {
            QCOMPARE(error.message(), "Invalid URL: \"" + masked + '"');
        }
    }
};

QTEST_GUILESS_MAIN(tst_URLNormalizer)
#include "tst_urlnormalizer.moc"
