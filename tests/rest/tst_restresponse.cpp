// SPDX-License-Identifier: MIT

#include "JSONValue.h"
#include "TRESTResponse.h"
#include "TestHelpers.h"

#include <QTest>

// The response's JSON view: what each question says of a stored reply, the value parsed
// once per reply and dropped with it.
class tst_RESTResponse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonView_data()
    {
        QTest::addColumn<QByteArray>("rawBytes");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("hasContent");
        QTest::addColumn<bool>("hasJSON");
        QTest::addColumn<QString>("error"); // of GetJSONResponse; empty: it gives the value
        QTest::newRow("JSON") << QByteArray(R"({"a":1})") << R"({"a":1})" << true << true << "";
        QTest::newRow("not JSON") << QByteArray("<html/>") << "<html/>" << true << false
                                  << "Response content is not valid JSON";
        QTest::newRow("empty body") << QByteArray() << "" << false << false << "Response content is empty";
        QTest::newRow("no text") << QByteArray("\x89PNG") << "" << true << false << "Response content is empty";
    }

    void jsonView()
    {
        QFETCH(QByteArray, rawBytes);
        QFETCH(QString, content);
        QFETCH(bool, hasContent);
        QFETCH(bool, hasJSON);
        QFETCH(QString, error);
        TRESTResponse response;
        TRESTResponse::Values values;
        values.RawBytes = rawBytes;
        values.Content = content;
        response.Store(values);

        QCOMPARE(response.HasResponseContent(), hasContent);
        QCOMPARE(response.HasJSONResponse(), hasJSON);
        QCOMPARE(response.ParsedContent() != nullptr, hasJSON);
        if (error.isEmpty()) {
            QCOMPARE(response.GetJSONResponse(), response.ParsedContent());
            QCOMPARE(response.GetJSONResponse()->ToCompactText(), content);
        } else {
            QCOMPARE(errorOf([&] { response.GetJSONResponse(); }), error);
        }
    }

    void parsedOncePerReply()
    {
        TRESTResponse response;
        TRESTResponse::Values values;
        values.RawBytes = "[1]";
        values.Content = QStringLiteral("[1]");
        response.Store(values);
        const std::shared_ptr<const JSONValue> first = response.GetJSONResponse();
        QCOMPARE(response.GetJSONResponse(), first);

        values.RawBytes = "[2]";
        values.Content = QStringLiteral("[2]");
        response.Store(values);
        QVERIFY(response.GetJSONResponse() != first);
        QCOMPARE(response.GetJSONResponse()->ToCompactText(), QStringLiteral("[2]"));
    }
};

QTEST_GUILESS_MAIN(tst_RESTResponse)
#include "tst_restresponse.moc"
