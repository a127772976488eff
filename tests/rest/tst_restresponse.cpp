// SPDX-License-Identifier: MIT

#include "JSONValue.h"
#include "TRESTResponse.h"

#include <QTest>

// The response's JSON value: what a stored reply gives, parsed once per reply and
// dropped with it.
class tst_RESTResponse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonValue_data()
    {
        QTest::addColumn<QByteArray>("rawBytes");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("hasContent");
        QTest::addColumn<bool>("hasJSON");
        QTest::newRow("JSON") << QByteArray(R"({"a":1})") << R"({"a":1})" << true << true;
        QTest::newRow("not JSON") << QByteArray("<html/>") << "<html/>" << true << false;
        QTest::newRow("empty body") << QByteArray() << "" << false << false;
        QTest::newRow("no text") << QByteArray("\x89PNG") << "" << true << false;
    }

    void jsonValue()
    {
        QFETCH(QByteArray, rawBytes);
        QFETCH(QString, content);
        QFETCH(bool, hasContent);
        QFETCH(bool, hasJSON);
        TRESTResponse response;
        TRESTResponse::Values values;
        values.RawBytes = rawBytes;
        values.Content = content;
        response.Store(values);

        QCOMPARE(response.HasResponseContent(), hasContent);
        const std::shared_ptr<const JSONValue> json = response.ParsedContent();
        QCOMPARE(json != nullptr, hasJSON);
        if (hasJSON)
            QCOMPARE(json->ToCompactText(), content);
    }

    void parsedOncePerReply()
    {
        TRESTResponse response;
        TRESTResponse::Values values;
        values.RawBytes = "[1]";
        values.Content = QStringLiteral("[1]");
        response.Store(values);
        const std::shared_ptr<const JSONValue> first = response.ParsedContent();
        QVERIFY(first);
        QCOMPARE(response.ParsedContent(), first);

        values.RawBytes = "[2]";
        values.Content = QStringLiteral("[2]");
        response.Store(values);
        QVERIFY(response.ParsedContent() != first);
        QCOMPARE(response.ParsedContent()->ToCompactText(), QStringLiteral("[2]"));
    }
};

QTEST_GUILESS_MAIN(tst_RESTResponse)
#include "tst_restresponse.moc"
