// SPDX-License-Identifier: MIT

#include "ErrorBoxSpy.h"
#include "FormHelpers.h"
#include "HttpHelpers.h"
#include "HttpTestServer.h"
#include "ServiceSettings.h"
#include "TestHelpers.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include "TButton.h"
#include "TMemo.h"
#include <QLineEdit>
#include <QPushButton>
#include <memory>

// A whole press of "Iniciar" in the real window, against a loopback server.
class tst_Press : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before and cleanup after each test function, and again for each data row,
    // so no row sees the memo lines, queued replies or requests of another.
    void init();
    void cleanup();

    void workedExample();
    void realReply();
    void twoPressesAppendTwice();
    void emptyBodyAddsNothing();
    void failures_data();
    void failures();
    void refusedConnection();
    void typedTextIsReplaced();

private:
    QStringList memoLines() const;
    void press();

    // Declared before form, so that it is also destroyed after it if cleanup has not already
    // emptied both.
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TForm1> form;
};

// Six lines for one press, so two good presses leave twelve.
const QStringList workedLines = workedExampleLines();

void tst_Press::init()
{
    server = std::make_unique<HttpTestServer>();
    QVERIFY(server->start());
    form = showFormFor(*server);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void tst_Press::cleanup()
{
    // The window goes first, while the server it was set up for still exists.
    form.reset();
    server.reset();
}

QStringList tst_Press::memoLines() const
{
    return form->Memo1->Lines();
}

void tst_Press::press()
{
    // The click returns only once the press has ended, so callers can compare fields, memo and
    // request count straight after it, without waiting.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
}

void tst_Press::workedExample()
{
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    // In place before the press, since a box would come up during it.
    ErrorBoxSpy box;
    press();

    QVERIFY(!box.shown);
    QCOMPARE(memoLines(), workedLines);
    QCOMPARE(form->Edit1->text(), R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])");
    // The text keeps 291.150 with its trailing zero: a number read and written again as a double
    // would come out as 291.15.
    QCOMPARE(form->Edit2->text(), R"({"temp":291.150,"humidity":40})");

    // One press makes one request. The prefix checked next runs to the end of the request line, so
    // an extra query parameter would fail it too.
    QCOMPARE(server->requests().size(), 1);
    QVERIFY(
        server->requests().at(0).startsWith("GET /data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=k3y HTTP/1.1\r\n"));
}

void tst_Press::realReply()
{
    server->enqueue(jsonReply(readTestData("weather_madrid.json")));
    ErrorBoxSpy box;
    press();

    QVERIFY(!box.shown);
    // the stored reply's weather and main members, numbers as the reply wrote them
    const QStringList expected{"id=800",        "main=Clear",        "description=clearsky", "icon=01d",
                               "temp=291.15",   "feels_like=290.52", "temp_min=289.82",      "temp_max=292.59",
                               "pressure=1021", "humidity=55"};
    QCOMPARE(memoLines(), expected);
}

void tst_Press::twoPressesAppendTwice()
{
    // Both replies are queued up front, one for each request.
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    press();
    press();
    QCOMPARE(memoLines(), workedLines + workedLines);
    QCOMPARE(server->requests().size(), 2);
}

void tst_Press::emptyBodyAddsNothing()
{
    // A good press fills the memo and both fields first; without it, the empty fields checked
    // below would prove nothing.
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    press();
    server->enqueue(HttpTestServer::reply(200, "OK", QByteArray(), {"Content-Type: application/json"}));
    ErrorBoxSpy box;
    press();

    QVERIFY(!box.shown);
    QCOMPARE(memoLines(), workedLines);
    // the closed table took the fields' texts with it
    QVERIFY(form->Edit1->text().isEmpty());
    QVERIFY(form->Edit2->text().isEmpty());
}

void tst_Press::failures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    // Edit2 after the failed press, which follows a good one: an empty string means the old text
    // was cleared, not that the field was never filled.
    QTest::addColumn<QString>("edit2");

    // an empty body closes the table without a field error, so the status shows
    QTest::newRow("503") << jsonReply(QByteArray(), 503, "Service Unavailable") << "HTTP/1.1 503 Service Unavailable."
                         << "";
    // The missing field is reported instead of the 503 status, unlike the row above with its empty
    // body.
    QTest::newRow("503 whose body lacks main")
        << jsonReply(R"({"cod":503})", 503, "Service Unavailable") << "FDMemTable1: Field 'main' not found."
        << "";
    // The text of the good press before it stays in Edit2: a body that is not JSON leaves the
    // field as it was.
    QTest::newRow("not JSON") << HttpTestServer::reply(200, "OK", "<html><body>busy</body></html>",
                                                       {"Content-Type: text/html"})
                              << "Response content is not valid JSON."
                              << R"({"temp":291.150,"humidity":40})";
    QTest::newRow("no main") << jsonReply(R"({"weather":[{"id":800}],"cod":200})")
                             << "FDMemTable1: Field 'main' not found."
                             << "";
    // With both members missing, the message names main, not weather.
    QTest::newRow("neither member") << jsonReply(R"({"cod":"401","message":"Invalid API key"})")
                                    << "FDMemTable1: Field 'main' not found."
                                    << "";
    // Edit2 already shows the new main although weather is missing, so a failed press can still
    // change the fields; only the memo stays as it was.
    QTest::newRow("no weather") << jsonReply(R"({"main":{"temp":1},"cod":200})")
                                << "FDMemTable1: Field 'weather' not found."
                                << R"({"temp":1})";
}

void tst_Press::failures()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(QString, edit2);

    server->enqueue(jsonReply(readTestData("worked_example.json")));
    press();
    QCOMPARE(memoLines(), workedLines);

    server->enqueue(reply);
    ErrorBoxSpy box;
    press();
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text, message);
    // The failed press added no lines and removed none.
    QCOMPARE(memoLines(), workedLines);
    QCOMPARE(form->Edit2->text(), edit2);

    // the window goes on working
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    ErrorBoxSpy none;
    press();
    QVERIFY(!none.shown);
    QCOMPARE(memoLines(), workedLines + workedLines);
}

void tst_Press::refusedConnection()
{
    // The window from init points at the running server. The variable has to be set before
    // ServiceSettings::Load() for the new window to use the unused port.
    form.reset();
    qputenv("TIEMPO_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(HttpTestServer::unusedPort()));
    form = std::make_unique<TForm1>(ServiceSettings::Load());
    form->show();

    ErrorBoxSpy box;
    press();
    QVERIFY(box.shown);
    // 7 is libcurl's code for a failed connection. Only the start is compared, as the wording
    // after it can vary.
    QVERIFY2(box.text.startsWith("Error sending data: (7) "), qPrintable(box.text));
    // The request's address carries the key, which must not turn up in the box.
    QVERIFY(!box.text.contains("k3y"));
    QVERIFY(memoLines().isEmpty());
}

void tst_Press::typedTextIsReplaced()
{
    QTest::keyClicks(form->Edit1, "typed by hand");
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    press();
    // The lines come from the reply alone; nothing of the typed text reaches the memo.
    QCOMPARE(memoLines(), workedLines);
}

TIEMPO_TEST_MAIN(tst_Press)
#include "tst_press.moc"
