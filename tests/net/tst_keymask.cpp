// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "KeyMask.h"
#include "URLNormalizer.h"

#include <QTest>

// The masking of the key, alone and in what an address error says.
class tst_KeyMask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is checked twice by masking(): on the masked text itself and on the message of the
    // exception that URLNormalizer::Normalize throws for the same text. A new row therefore needs
    // an address that Normalize rejects, since a valid one ends the test in QFAIL.
    void masking_data()
    {
        QTest::addColumn<QString>("text");
        // The key as typed, not percent-encoded, even where the text holds it encoded.
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("masked");

        // addresses as the program composes them, on bases that cannot be split
        const QString composed = QStringLiteral("%1/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=%2");
        // Nothing stands before the colon, so the address has no scheme and is rejected whatever
        // key follows.
        const QString noScheme = QStringLiteral("://api.openweathermap.org");
        // Builds the text and its expected form from one pattern, so they differ only after
        // APPID=. With the key "api", the host keeps its "api" and only the last one becomes ***.
        const auto row = [&](const char *name, const QString &base, const QString &key) {
            // Both arguments go into one arg() call, which fills the places in a single pass;
            // chained calls would also replace a place marker that came in with the base.
            QTest::newRow(name) << composed.arg(base, key) << key << composed.arg(base, QStringLiteral("***"));
        };
        row("key of letters and digits", noScheme, QStringLiteral("0123abcDEF"));
        // only the value is masked, even where the key is part of something else
        row("key in the host", noScheme, QStringLiteral("api"));
        // The key equals the scheme here, and the base is rejected for having a port without a
        // host.
        row("key in the host, no host", QStringLiteral("http://:1"), QStringLiteral("http"));
        row("key in the path", noScheme, QStringLiteral("data"));
        row("key in the path, version", noScheme, QStringLiteral("2.5"));
        row("key in the path, last segment", noScheme, QStringLiteral("weather"));
        // The digit also occurs twice in lat=40.4167, which has to stay readable.
        row("key in the coordinates, one digit", noScheme, QStringLiteral("4"));
        row("key in the coordinates, two digits", noScheme, QStringLiteral("40"));
        row("key in the coordinates, with a point", noScheme, QStringLiteral("3.7"));
        row("key in the coordinates, minus", noScheme, QStringLiteral("-"));
        row("key in the parameter names", noScheme, QStringLiteral("lat"));
        row("key in APPID", noScheme, QStringLiteral("A"));
        row("key in APPID, end", noScheme, QStringLiteral("ID"));
        row("key is APPID", noScheme, QStringLiteral("APPID"));
        // The text ends in "APPID==": the first = closes the name and the second is the value,
        // giving "APPID=***".
        row("key is =", noScheme, QStringLiteral("="));
        // Ports end at 65535, so 99999 is rejected, and its nines stay although the key is 9.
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
        // The blanks are encoded but the & is not. A value cut at the first & would leave "%20y"
        // readable, so the key has to be recognised across it.
        QTest::newRow("key with & percent-encoded around it")
            << composed.arg(noScheme, QStringLiteral("k%20&%20y")) << QStringLiteral("k & y")
            << composed.arg(noScheme, QStringLiteral("***"));

        // The key fits after the first APPID= and again after the second, and the two fits
        // overlap. One mask has to cover both, up to the end of the text.
        QTest::newRow("key holding &APPID=") << "://h?APPID=a&APPID=a&APPID=a&"
                                             << "a&APPID=a&"
                                             << "://h?APPID=***";
        QTest::newRow("value ends at &") << "://h?APPID=key&x=key"
                                         << "key"
                                         << "://h?APPID=***&x=key";
        QTest::newRow("value ends at ;") << "://h?x=1;APPID=key;y=2"
                                         << "key"
                                         << "://h?x=1;APPID=***;y=2";
        // The fragment repeats the key but belongs to no parameter, so it stays.
        QTest::newRow("value ends at #") << "://h?APPID=key#key"
                                         << "key"
                                         << "://h?APPID=***#key";
        // The whole value goes, not just the part equal to the key: "***s" would be wrong.
        QTest::newRow("value longer than the key") << "://h?APPID=keys&k=key"
                                                   << "key"
                                                   << "://h?APPID=***&k=key";
        // The parameter's name decides, so a value that differs from the key is masked too.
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
        // The name matches in any case, and the result keeps the spelling it had.
        QTest::newRow("name in small letters") << "://h?appid=k&x=k"
                                               << "k"
                                               << "://h?appid=***&x=k";
        QTest::newRow("name in mixed case") << "://h?AppId=k"
                                            << "k"
                                            << "://h?AppId=***";
        // A match needs the whole name: extra letters before, after or inside it make it another
        // parameter.
        QTest::newRow("longer name") << "://h?XAPPID=k&APPIDX=k&APP_ID=k"
                                     << "k"
                                     << "://h?XAPPID=k&APPIDX=k&APP_ID=k";
        QTest::newRow("name without =") << "://h?APPID&k"
                                        << "k"
                                        << "://h?APPID&k";
        // An empty value stays empty, since stars would suggest that a key had been there.
        QTest::newRow("empty value") << "://h?APPID=&x=1"
                                     << "k"
                                     << "://h?APPID=&x=1";
        QTest::newRow("empty value, no key") << "http://:1/?APPID="
                                             << ""
                                             << "http://:1/?APPID=";
        // Without a ? there are no parameters, so the same characters in a path are left alone.
        QTest::newRow("no query") << "://h/p/APPID=k"
                                  << "k"
                                  << "://h/p/APPID=k";
        QTest::newRow("only a query") << "://host?APPID=k"
                                      << "k"
                                      << "://host?APPID=***";
        // By URL syntax this ? is part of the fragment, yet the value after it is still masked.
        QTest::newRow("query after a fragment") << "http://a b#x?lat=1&APPID=k"
                                                << "k"
                                                << "http://a b#x?lat=1&APPID=***";
    }

    // The parameter's name is the caller's: only that name's values are masked.
    void parameterName_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("masked");
        const QString text = QStringLiteral("://h?APPID=k&key=k&Key=k;keys=k");
        QTest::newRow("APPID") << "APPID"
                               << "://h?APPID=***&key=k&Key=k;keys=k";
        // "KEY" covers both key and Key, while keys is a longer name and APPID is no longer the
        // one asked for.
        QTest::newRow("another name, in any case") << "KEY"
                                                   << "://h?APPID=k&key=***&Key=***;keys=k";
        QTest::newRow("no name: nothing masked") << ""
                                                 << "://h?APPID=k&key=k&Key=k;keys=k";
    }

    // Checks KeyMask::Apply alone, with text and secret fixed and only the name changing from row
    // to row.
    void parameterName()
    {
        QFETCH(QString, parameter);
        QFETCH(QString, masked);
        QCOMPARE(KeyMask::Apply(QStringLiteral("://h?APPID=k&key=k&Key=k;keys=k"), parameter, QStringLiteral("k")),
                 masked);
    }

    void masking()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        QFETCH(QString, masked);
        QCOMPARE(KeyMask::Apply(text, QStringLiteral("APPID"), secret), masked);
        try {
            // The result is dropped because only the exception matters; the name and secret are
            // passed along so that its message can be masked.
            URLNormalizer::Normalize(text, QStringLiteral("APPID"), secret);
            // Reached only when the address is accepted, which would leave the message unchecked.
            QFAIL("no exception");
        } catch (const ENetURIException &error) {
            // Comparing the full message also shows that the key appears nowhere else in it.
            QCOMPARE(error.message(), "Invalid URL: \"" + masked + '"');
        }
    }
};

// The tests need no window system, so this main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(tst_KeyMask)
#include "tst_keymask.moc"
