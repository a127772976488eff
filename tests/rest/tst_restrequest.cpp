// SPDX-License-Identifier: MIT

#include "EAbort.h"
#include "Exception.h"
#include "HttpHelpers.h"
#include "HttpTestMain.h"
#include "HttpTestServer.h"
#include "IRESTRequestWaitListener.h"
#include "IRESTResponseListener.h"
#include "RequestWait.h"
#include "StalledLookup.h"
#include "StuckListener.h"
#include "TRESTClient.h"
#include "TRESTRequest.h"
#include "TRESTResponse.h"
#include "TestHelpers.h"
#include "TiempoVersion.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

const QString apiKey = QStringLiteral("k3y0123456789abcdef");
const QByteArray weatherPath = "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=";

// Records the notifications it gets into a log shared by all listeners of a test, and
// throws from the one named in throwOn.
class RecordingListener : public IRESTResponseListener
{
public:
    RecordingListener(QString name, QStringList &log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void PropertyValueChanged() override { note(QStringLiteral("PropertyValueChanged")); }
    void JSONValueChanged() override { note(QStringLiteral("JSONValueChanged")); }
    QString throwOn;
    QThread *toldOn = nullptr; // the thread of the last notification

private:
    void note(const QString &what)
    {
        toldOn = QThread::currentThread();
        m_log.append(m_name + u':' + what);
        if (throwOn == what)
            throw EJSONValueError(QStringLiteral("listener %1 failed").arg(m_name));
    }
    QString m_name;
    QStringList &m_log;
};

QString kindOf(const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return QStringLiteral("EAbort");
    if (dynamic_cast<const ENetURIException *>(&error))
        return QStringLiteral("ENetURIException");
    if (dynamic_cast<const ERESTException *>(&error))
        return QStringLiteral("ERESTException");
    if (dynamic_cast<const ENetHTTPClientException *>(&error))
        return QStringLiteral("ENetHTTPClientException");
    if (dynamic_cast<const ENetHTTPProtocolException *>(&error))
        return QStringLiteral("ENetHTTPProtocolException");
    if (dynamic_cast<const EJSONValueError *>(&error))
        return QStringLiteral("EJSONValueError");
    return QStringLiteral("other");
}

// What left Execute: the kind and message of the exception and of each nested one.
struct Outcome {
    QStringList kinds;
    QStringList messages;
    bool threw() const { return !kinds.isEmpty(); }
};

void unwind(const std::exception &error, Outcome &outcome)
{
    outcome.kinds.append(kindOf(error));
    const auto *own = dynamic_cast<const Exception *>(&error);
    outcome.messages.append(own ? own->message() : QString::fromUtf8(error.what()));
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception &inner) {
        unwind(inner, outcome);
    }
}

// The most a reply body may hold (64 MiB), as received or inflated.
constexpr qint64 bodyLimit = qint64(64) << 20;

// How much later than its time a time-out or an abandonment may end an exchange: room for
// a fully loaded machine under the sanitizers, yet far below the 30 s default time-outs
// (TransferTimeouts) that each upper bound here tells the request's own end from.
constexpr qint64 lateMs = 10000;

// A wait listener that notes what it is told.
class NotedWait : public IRESTRequestWaitListener
{
public:
    void WaitStarted() override { ++started; }
    void WaitFinished() noexcept override { ++finished; }
    int started = 0;
    int finished = 0;
};

} // namespace

class tst_RESTRequest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TRESTClient> client;
    std::unique_ptr<TRESTResponse> response;
    std::unique_ptr<TRESTRequest> request;
    QStringList log;
    std::unique_ptr<RecordingListener> first;
    std::unique_ptr<RecordingListener> second;

    void useKey(const QString &key)
    {
        client->SetSecret(QStringLiteral("APPID"), key);
        client->SetBaseURL(server->url(QString::fromLatin1(weatherPath)) + key);
    }

    Outcome execute()
    {
        Outcome outcome;
        try {
            request->Execute();
        } catch (const std::exception &error) {
            unwind(error, outcome);
        }
        return outcome;
    }

    // A reply stored before a failing run, to show the failure leaves it alone.
    void storeEarlierReply()
    {
        server->enqueue(jsonReply(R"({"earlier":true})"));
        QVERIFY(!execute().threw());
        log.clear();
    }

    void verifyEarlierReplyKept()
    {
        QCOMPARE(response->StatusCode(), 200);
        QCOMPARE(response->Content(), QStringLiteral(R"({"earlier":true})"));
        QVERIFY(log.isEmpty());
    }

    QByteArray requestLine(int index) const
    {
        const QList<QByteArray> all = server->requests();
        return index < all.size() ? all.at(index).left(all.at(index).indexOf("\r\n")) : QByteArray();
    }

    // Runs Execute inside the application's event loop, and makes the application quit,
    // as closing its last window does, once quitNow holds while Execute waits.
    Outcome executeAndQuit(const std::function<bool()> &quitNow)
    {
        Outcome outcome;
        QTimer::singleShot(0, [&] { outcome = execute(); });
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (quitNow()) {
                watch.stop();
                QCoreApplication::quit();
            }
        });
        watch.start(5);
        QCoreApplication::exec();
        return outcome;
    }

    // The cookies of one recorded request, sorted: their order on the line is the store's.
    QStringList cookiesSent(int index) const
    {
        const QByteArray raw = server->requests().value(index);
        const qsizetype at = raw.indexOf("\r\nCookie: ");
        if (at < 0)
            return {};
        const qsizetype end = raw.indexOf("\r\n", at + 2);
        QStringList cookies = QString::fromLatin1(raw.mid(at + 10, end - at - 10)).split(QStringLiteral("; "));
        cookies.sort();
        return cookies;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<HttpTestServer>();
        QVERIFY(server->start());
        client = std::make_unique<TRESTClient>();
        response = std::make_unique<TRESTResponse>();
        request = std::make_unique<TRESTRequest>();
        request->SetClient(client.get());
        request->SetResponse(response.get());
        log.clear();
        first = std::make_unique<RecordingListener>(QStringLiteral("first"), log);
        second = std::make_unique<RecordingListener>(QStringLiteral("second"), log);
        response->AddListener(first.get());
        response->AddListener(second.get());
        useKey(apiKey);
    }

    void cleanup()
    {
        StalledLookup::Release();
        request.reset();
        response.reset();
        client.reset();
        server.reset();
    }

    void defaults()
    {
        TRESTClient fresh;
        QCOMPARE(fresh.RaiseExceptionOn500(), true);
        QCOMPARE(fresh.FallbackCharsetEncoding(), QStringLiteral("utf-8"));
        QCOMPARE(fresh.UserAgent(), QStringLiteral("tiempo/" TIEMPO_VERSION));
        QCOMPARE(fresh.SendTimeout(), 60000);
        TRESTRequest plain;
        QCOMPARE(plain.Accept().size(), 53);
        QCOMPARE(plain.AcceptCharset(), QStringLiteral("utf-8, *;q=0.8"));
        QVERIFY(plain.AcceptEncoding().isEmpty());
        QVERIFY(plain.HandleRedirects());
        QVERIFY(plain.AllowCookies());
        QVERIFY(!plain.URLAlreadyEncoded());
        QCOMPARE(plain.ConnectTimeout(), 30000);
        QCOMPARE(plain.ReadTimeout(), 30000);
        QCOMPARE(plain.SendTimeout(), 60000);
    }

    void sendsExactlyTheRequest()
    {
        server->enqueue(jsonReply(readTestData(QStringLiteral("rest_weather.json"))));
        QVERIFY(!execute().threw());
        QCOMPARE(server->requests().size(), 1);
        const QByteArray expected = "GET " + weatherPath + apiKey.toLatin1()
                                    + " HTTP/1.1\r\n"
                                      "Host: 127.0.0.1:"
                                    + QByteArray::number(server->port())
                                    + "\r\n"
                                      "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,\r\n"
                                      "Accept-Charset: utf-8, *;q=0.8\r\n"
                                      "User-Agent: tiempo/" TIEMPO_VERSION "\r\n"
                                      "\r\n";
        QCOMPARE(server->requests().at(0), expected);
        QCOMPARE(response->FullRequestURI(), server->url(QString::fromLatin1(weatherPath)) + apiKey);
    }

    void emptyAcceptSendsNoAcceptHeader()
    {
        request->SetAccept(QString());
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QVERIFY(!server->requests().at(0).contains("Accept:"));
        QVERIFY(server->requests().at(0).contains("Accept-Charset: "));
    }

    void statuses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("error"); // empty: Execute returns normally

        const QByteArray weather = readTestData(QStringLiteral("rest_weather.json"));
        const QByteArray unauthorized = readTestData(QStringLiteral("rest_error401.json"));
        QTest::newRow("200") << jsonReply(weather) << 200 << "OK"
                             << "";
        QTest::newRow("401") << jsonReply(unauthorized, 401, "Unauthorized") << 401 << "Unauthorized"
                             << "";
        QTest::newRow("404") << jsonReply(R"({"cod":"404","message":"city not found"})", 404, "Not Found") << 404
                             << "Not Found"
                             << "";
        QTest::newRow("503 HTTP/1.1") << jsonReply(R"({"cod":503})", 503, "Service Unavailable") << 503
                                      << "Service Unavailable"
                                      << "HTTP/1.1 503 Service Unavailable";
        QTest::newRow("500 HTTP/1.0") << HttpTestServer::reply(500, "Internal Server Error", "oops",
                                                               {"Content-Type: text/plain"}, "HTTP/1.0")
                                      << 500 << "Internal Server Error"
                                      << "HTTP/1.0 500 Internal Server Error";
        QTest::newRow("504 HTTP/2.0") << HttpTestServer::reply(504, "Gateway Timeout", "", {}, "HTTP/2.0") << 504
                                      << "Gateway Timeout"
                                      << "HTTP/2.0 504 Gateway Timeout";
    }

    void statuses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, statusText);
        QFETCH(QString, error);
        server->enqueue(reply);
        const Outcome outcome = execute();

        // stored and announced before anything leaves Execute
        QCOMPARE(response->StatusCode(), status);
        QCOMPARE(response->StatusText(), statusText);
        QCOMPARE(response->RawBytes(), reply.mid(reply.indexOf("\r\n\r\n") + 4));
        QCOMPARE(response->Content(), QString::fromUtf8(response->RawBytes()));
        QCOMPARE(log, QStringList({"first:PropertyValueChanged", "second:PropertyValueChanged",
                                   "first:JSONValueChanged", "second:JSONValueChanged"}));
        if (error.isEmpty()) {
            QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        } else {
            QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPProtocolException"}));
            QCOMPARE(outcome.messages, QStringList({error, error}));
        }
    }

    void status500WithoutRaising()
    {
        client->SetRaiseExceptionOn500(false);
        server->enqueue(jsonReply("{}", 502, "Bad Gateway"));
        QVERIFY(!execute().threw());
        QCOMPARE(response->StatusCode(), 502);
    }

    void replyDetailsStored()
    {
        server->enqueue(HttpTestServer::reply(200, "OK", "{}",
                                              {"Server: openresty", "Content-Type: application/json; charset=utf-8",
                                               "X-Cache-Key: /data/2.5/weather?lat=40.42"}));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Server(), QStringLiteral("openresty"));
        QCOMPARE(response->ContentType(), QStringLiteral("application/json"));
        QCOMPARE(response->ContentEncoding(), QString());
        QCOMPARE(response->Headers(), QStringList({"Server=openresty", "Content-Type=application/json; charset=utf-8",
                                                   "X-Cache-Key=/data/2.5/weather?lat=40.42", "Content-Length=2"}));
        QVERIFY(response->Cookies().isEmpty());
    }

    void everyReplyReplacesTheStoredOne()
    {
        server->enqueue(HttpTestServer::reply(200, "OK", "{}", {"Server: one", "Set-Cookie: a=1"}));
        server->enqueue(HttpTestServer::reply(200, "OK", "{}", {"Content-Type: text/plain"}));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Server(), QStringLiteral("one"));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Server(), QString());
        QVERIFY(response->Cookies().isEmpty());
        QCOMPARE(response->ContentType(), QStringLiteral("text/plain"));
        // told again although the reply is the same
        QCOMPARE(log.count(QStringLiteral("first:PropertyValueChanged")), 2);
    }

    void bodyForms_data()
    {
        QTest::addColumn<HttpTestServer::Script>("script");
        const QByteArray body = readTestData(QStringLiteral("rest_weather.json"));
        QTest::newRow("Content-Length") << HttpTestServer::Script().send(jsonReply(body));
        QTest::newRow("HTTP/1.0 until close")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", body, {}, "HTTP/1.0", false));
        QTest::newRow("HTTP/1.1 until close")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", body, {}, "HTTP/1.1", false));
        QTest::newRow("chunked") << HttpTestServer::Script().send(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(100, 16) + "\r\n"
            + body.left(100) + "\r\n" + QByteArray::number(body.size() - 100, 16) + "\r\n" + body.mid(100)
            + "\r\n0\r\n\r\n");
        QTest::newRow("in pieces, each within the read time-out")
            << HttpTestServer::Script()
                   .send(HttpTestServer::reply(200, "OK", body).left(120))
                   .pause(250)
                   .send(HttpTestServer::reply(200, "OK", body).mid(120, 150))
                   .pause(250)
                   .send(HttpTestServer::reply(200, "OK", body).mid(270))
                   .pause(250);
        QTest::newRow("interim 100 Continue")
            << HttpTestServer::Script().send("HTTP/1.1 100 Continue\r\n\r\n" + jsonReply(body));
    }

    void bodyForms()
    {
        QFETCH(HttpTestServer::Script, script);
        request->SetReadTimeout(400); // shorter than the whole of the slow reply
        server->enqueue(script);
        const Outcome outcome = execute();
        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        QCOMPARE(response->StatusCode(), 200);
        QCOMPARE(response->Content(), QString::fromUtf8(readTestData(QStringLiteral("rest_weather.json"))));
    }

    void transportFailures_data()
    {
        QTest::addColumn<HttpTestServer::Script>("script");
        QTest::addColumn<QString>("transportError");
        QTest::addColumn<int>("minimumMs");

        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n";
        QTest::newRow("accepts and never answers")
            << HttpTestServer::Script().hold() << libcurlError("Error receiving data", 28) << 300;
        QTest::newRow("closes without a reply")
            << HttpTestServer::Script() << libcurlError("Error receiving data", 52) << 0;
        QTest::newRow("closes inside the headers") << HttpTestServer::Script().send("HTTP/1.1 200 OK\r\nContent-Ty")
                                                   << libcurlError("Error receiving data", 56) << 0;
        QTest::newRow("closes after the status line")
            << HttpTestServer::Script().send("HTTP/1.1 200 OK\r\n") << libcurlError("Error receiving data", 56) << 0;
        QTest::newRow("unknown HTTP version")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", "{}", {}, "HTTP/1.2"))
            << libcurlError("Error receiving data", 1) << 0;
        QTest::newRow("stalls inside the headers") << HttpTestServer::Script().send("HTTP/1.1 200 OK\r\n").pause(3000)
                                                   << libcurlError("Error receiving data", 28) << 300;
        QTest::newRow("body stalls") << HttpTestServer::Script().send(head + R"({"coord":)").pause(3000)
                                     << libcurlError("Error reading data", 28) << 300;
        QTest::newRow("body breaks off") << HttpTestServer::Script().send(head + R"({"coord":)")
                                         << libcurlError("Error reading data", 18) << 0;
        QTest::newRow("broken chunked body")
            << HttpTestServer::Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"a\"")
            << libcurlError("Error reading data", 18) << 0;
        QTest::newRow("broken gzip body") << HttpTestServer::Script().send(
            HttpTestServer::reply(200, "OK", readTestData(QStringLiteral("rest_weather.json.gz")).left(100),
                                  {"Content-Encoding: gzip"}))
                                          << libcurlError("Error reading data", 61) << 0;
        QTest::newRow("redirect with a broken gzip body") << HttpTestServer::Script().send(
            HttpTestServer::reply(302, "Found", "not gzip", {"Location: /next", "Content-Encoding: gzip"}))
                                                          << libcurlError("Error reading data", 61) << 0;
        QTest::newRow("not HTTP") << HttpTestServer::Script().send("SSH-2.0-OpenSSH_9.2\r\n")
                                  << libcurlError("Error receiving data", 1) << 0;
    }

    void transportFailures()
    {
        QFETCH(HttpTestServer::Script, script);
        QFETCH(QString, transportError);
        QFETCH(int, minimumMs);
        storeEarlierReply();
        request->SetReadTimeout(300);
        server->enqueue(script);

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = execute();
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
        QVERIFY2(elapsed >= minimumMs && elapsed < minimumMs + lateMs, qPrintable(QString::number(elapsed)));
        QCOMPARE(server->requests().size(), 2); // never repeated
        verifyEarlierReplyKept();
    }

    // A body over the limit, on any hop, as sent or as inflated, ends the exchange as
    // soon as the limit is passed: the connection closed, nothing stored or told.
    void bodyOverTheLimit_data()
    {
        QTest::addColumn<HttpTestServer::Script>("script");
        QTest::addColumn<bool>("closedEarly"); // the client hung up before the server was done

        const QByteArray mebibyte(1 << 20, 'x');
        // twice the limit: more than the socket buffers hold once the client stops reading
        const qint64 pieces = 2 * bodyLimit / mebibyte.size();
        const QByteArray declared = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + QByteArray::number(bodyLimit + 1) + "\r\n\r\n";
        QTest::newRow("declared length over the limit") << HttpTestServer::Script().send(declared).hold() << true;
        QTest::newRow("redirect declaring a length over the limit")
            << HttpTestServer::Script()
                   .send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: " + QByteArray::number(bodyLimit + 1)
                         + "\r\n\r\n")
                   .hold()
            << true;
        QTest::newRow("body without a length, past the limit")
            << HttpTestServer::Script()
                   .send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n")
                   .sendRepeated(mebibyte, pieces)
            << true;
        QTest::newRow("chunked body past the limit")
            << HttpTestServer::Script()
                   .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                   .sendRepeated("100000\r\n" + mebibyte + "\r\n", pieces)
            << true;
        // a few hundred kilobytes that inflate past the limit, one mebibyte per member
        const QByteArray bomb = gzipZeros(mebibyte.size(), int(bodyLimit / mebibyte.size()) + 1);
        QTest::newRow("gzip body inflating past the limit")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", bomb, {"Content-Encoding: gzip"}))
            << false;
    }

    void bodyOverTheLimit()
    {
        QFETCH(HttpTestServer::Script, script);
        QFETCH(bool, closedEarly);
        storeEarlierReply();
        server->enqueue(script);

        const Outcome outcome = execute();

        const QString transportError = libcurlError("Error reading data", CURLE_FILESIZE_EXCEEDED);
        QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
        if (closedEarly)
            QVERIFY(server->waitForHangUps(1));
        QCOMPARE(server->requests().size(), 2);
        verifyEarlierReplyKept();
    }

    // A large reply within the limit is taken whole, also inflated.
    void largeBodyWithinTheLimit_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("content");

        const QByteArray padded = "{\"pad\":\"" + QByteArray(10 << 20, 'p') + "\"}";
        QTest::newRow("10 MB") << jsonReply(padded) << padded;
        QTest::newRow("inflated to the limit")
            << HttpTestServer::reply(200, "OK", gzipZeros(bodyLimit),
                                     {"Content-Encoding: gzip", "Content-Type: text/plain"})
            << QByteArray(bodyLimit, '\0');
    }

    void largeBodyWithinTheLimit()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, content);
        server->enqueue(reply);
        const Outcome outcome = execute();
        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        QCOMPARE(response->Content().size(), content.size());
        QVERIFY(response->Content() == QString::fromUtf8(content));
    }

    // The connect time-out covers the name lookup, however long the system takes for it:
    // the lookup is left behind, not waited for.
    void lookupThatNeverEnds()
    {
        client->SetBaseURL(QStringLiteral("http://%1:80/").arg(StalledLookup::HostName()));
        request->SetConnectTimeout(400);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = execute();
        const qint64 elapsed = clock.elapsed();
        const QString transportError = libcurlError("Error sending data", CURLE_OPERATION_TIMEDOUT);
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
        QVERIFY(StalledLookup::Started() > 0);
        QVERIFY2(elapsed >= 400 && elapsed < 400 + lateMs, qPrintable(QString::number(elapsed)));
    }

    // libcurl leaves signals to the program; a write to a connection the peer closed
    // must fail, not end the program. (Qt Test puts a crash handler of its own on
    // SIGPIPE after main's set-up, so the set-up is made again here.)
    void brokenPipeIgnored()
    {
        const HttpLibrary again;
        QVERIFY(again.IsReady());
        struct sigaction action = {};
        QCOMPARE(sigaction(SIGPIPE, nullptr, &action), 0);
        QVERIFY(action.sa_handler == SIG_IGN);
    }

    // The wait listener may go while the request waits; it is then not told.
    void waitListenerGoneDuringTheWait()
    {
        auto *listener = new NotedWait;
        QPointer<NotedWait> watched(listener);
        request->SetWaitListener(listener);
        server->enqueue(HttpTestServer::Script().waitForRelease().send(jsonReply(R"({"a":1})")));
        QTimer::singleShot(0, [&] {
            QVERIFY(server->waitForRequests(1));
            QCOMPARE(listener->started, 1);
            delete listener;
            server->release();
        });
        const Outcome outcome = execute();
        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        QVERIFY(!watched);
        QCOMPARE(request->WaitListener(), nullptr);
    }

    void refusedConnection()
    {
        storeEarlierReply();
        client->SetBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::unusedPort())
                           + QString::fromLatin1(weatherPath) + apiKey);
        const Outcome outcome = execute();
        const QString transportError = libcurlError("Error sending data", 7);
        QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
        verifyEarlierReplyKept();
    }

    void connectTimeout()
    {
        StuckListener stuck;
        client->SetBaseURL(QStringLiteral("http://127.0.0.1:%1/").arg(stuck.port()));
        request->SetConnectTimeout(400);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = execute();
        const qint64 elapsed = clock.elapsed();
        const QString transportError = libcurlError("Error sending data", 28);
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
        QVERIFY2(elapsed >= 400 && elapsed < 400 + lateMs, qPrintable(QString::number(elapsed)));
        QVERIFY(log.isEmpty());
    }

    void unusableAddresses_data()
    {
        QTest::addColumn<QString>("address"); // %1: host and port of the server
        QTest::addColumn<QByteArray>("firstReply");
        QTest::addColumn<QString>("transportError");
        QTest::newRow("scheme other than HTTP")
            << "ftp://%1/data" << QByteArray() << libcurlError("Error sending data", 1);
        QTest::newRow("redirect to another scheme")
            << "http://%1/data" << HttpTestServer::reply(302, "Found", "", {"Location: file:///etc/passwd"})
            << libcurlError("Error sending data", 1);
        QTest::newRow("TLS handshake never answered")
            << "https://%1/data" << QByteArray() << libcurlError("Error sending data", 28);
    }

    void unusableAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, firstReply);
        QFETCH(QString, transportError);
        storeEarlierReply();
        if (!firstReply.isEmpty())
            server->enqueue(firstReply);
        client->SetBaseURL(address.arg(QStringLiteral("127.0.0.1:%1").arg(server->port())));
        request->SetConnectTimeout(300);
        const Outcome outcome = execute();
        QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
        verifyEarlierReplyKept();
    }

    // A TLS server on 127.0.0.1 with a certificate nobody vouches for must be refused.
    void tlsCertificateVerified()
    {
#ifdef __SANITIZE_THREAD__
        // the openssl helpers are forked while the transfer thread runs, which
        // ThreadSanitizer cannot follow (it loses track of the locks taken after it)
        QSKIP("forks while other threads run");
#endif
        QTemporaryDir dir;
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("the openssl command is not installed");
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels); // its progress dots are of no interest
        make.start(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                             "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                             "subjectAltName=IP:127.0.0.1"});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
        const quint16 port = HttpTestServer::unusedPort();
        QProcess tlsServer;
        tlsServer.setProcessChannelMode(QProcess::MergedChannels);
        tlsServer.start(openssl, {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert", cert,
                                  "-key", key, "-www", "-quiet"});
        QVERIFY(tlsServer.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return HttpTestServer::isListening(port); }, 5000));

        client->SetBaseURL(QStringLiteral("https://127.0.0.1:%1/data").arg(port));
        const Outcome outcome = execute();
        tlsServer.kill();
        tlsServer.waitForFinished();
        const QString transportError = libcurlError("Error sending data", 60);
        QCOMPARE(outcome.messages, QStringList({"REST request failed: " + transportError, transportError}));
    }

    void redirects_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("followed");
        QTest::newRow("five") << QList<int>{301, 302, 303, 307, 308} << true;
        QTest::newRow("six") << QList<int>{301, 302, 303, 307, 308, 300} << false;
        QTest::newRow("one") << QList<int>{302} << true;
    }

    void redirects()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, followed);
        storeEarlierReply();
        for (int i = 0; i < statuses.size(); ++i) {
            // relative and absolute targets in turn, with a body that is read and dropped
            const QByteArray location = i % 2 ? server->url(QStringLiteral("/hop%1?n=%1").arg(i)).toLatin1()
                                              : "/hop" + QByteArray::number(i) + "?n=" + QByteArray::number(i);
            server->enqueue(HttpTestServer::reply(statuses.at(i), "Moved", "<a>moved</a>",
                                                  {"Location: " + location, "Content-Type: text/html"}));
        }
        server->enqueue(jsonReply(R"({"final":true})"));
        const Outcome outcome = execute();

        if (followed) {
            QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
            QCOMPARE(response->StatusCode(), 200);
            QCOMPARE(response->Content(), QStringLiteral(R"({"final":true})"));
            QCOMPARE(response->FullRequestURI(), server->url(QString::fromLatin1(weatherPath)) + apiKey);
            QCOMPARE(server->requests().size(), 1 + statuses.size() + 1);
            for (int i = 0; i < statuses.size(); ++i)
                QCOMPARE(requestLine(2 + i),
                         "GET /hop" + QByteArray::number(i) + "?n=" + QByteArray::number(i) + " HTTP/1.1");
        } else {
            const QString error = QStringLiteral("Maximum number of redirections (5) exceeded");
            QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPClientException"}));
            QCOMPARE(outcome.messages, QStringList({"REST request failed: " + error, error}));
            QCOMPARE(server->requests().size(), 1 + 6); // the sixth target is not requested
            verifyEarlierReplyKept();
        }
    }

    void redirectWithoutLocationIsFinal()
    {
        server->enqueue(HttpTestServer::reply(302, "Found", R"({"moved":"nowhere"})"));
        QVERIFY(!execute().threw());
        QCOMPARE(response->StatusCode(), 302);
        QCOMPARE(response->Content(), QStringLiteral(R"({"moved":"nowhere"})"));
        QCOMPARE(server->requests().size(), 1);
    }

    void redirectsNotHandled()
    {
        request->SetHandleRedirects(false);
        server->enqueue(HttpTestServer::reply(301, "Moved Permanently", "", {"Location: /elsewhere"}));
        QVERIFY(!execute().threw());
        QCOMPARE(response->StatusCode(), 301);
        QCOMPARE(server->requests().size(), 1);
    }

    void gzipBody()
    {
        const QByteArray packed = readTestData(QStringLiteral("rest_weather.json.gz"));
        server->enqueue(
            HttpTestServer::reply(200, "OK", packed,
                                  {"Content-Type: application/json; charset=utf-8", "Content-Encoding: gzip"}));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Content(), QString::fromUtf8(readTestData(QStringLiteral("rest_weather.json"))));
        QCOMPARE(response->RawBytes(), packed);
        QCOMPARE(response->ContentEncoding(), QStringLiteral("gzip"));
        QVERIFY(response->HasJSONResponse());
        QVERIFY(!server->requests().at(0).contains("Accept-Encoding"));
    }

    void decoding_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("storedType");

        const QByteArray latin1 = readTestData(QStringLiteral("rest_latin1.txt"));
        const QString leon = QStringLiteral("León, España: 18 ºC");
        const QByteArray pixel = readTestData(QStringLiteral("rest_pixel.png"));
        const QByteArray utf8 = leon.toUtf8();
        QTest::newRow("named charset") << 200 << QByteArray("text/plain; charset=ISO-8859-1") << latin1 << leon
                                       << "text/plain";
        QTest::newRow("charset in quotes and blanks")
            << 200 << QByteArray("text/plain;charset=\" iso-8859-1 \"") << latin1 << leon << "text/plain";
        QTest::newRow("other parameters kept") << 200 << QByteArray("text/plain; charset=latin1; format=flowed")
                                               << latin1 << leon << "text/plain; format=flowed";
        QTest::newRow("windows-1252") << 200 << QByteArray("text/plain; charset=windows-1252") << QByteArray("\x80 5")
                                      << QStringLiteral("€ 5") << "text/plain";
        QTest::newRow("unknown charset is UTF-8")
            << 200 << QByteArray("text/plain; charset=x-no-such") << utf8 << leon << "text/plain";
        QTest::newRow("no charset is UTF-8")
            << 200 << QByteArray("application/json") << utf8 << leon << "application/json";
        QTest::newRow("no content type") << 200 << QByteArray() << utf8 << leon << "";
        QTest::newRow("UTF-8 cut short at the end")
            << 200 << QByteArray("text/plain") << QByteArray("Le\xC3") << QStringLiteral("Le\uFFFD") << "text/plain";
        QTest::newRow("binary type") << 200 << QByteArray("image/png") << pixel << ""
                                     << "image/png";
        QTest::newRow("binary family") << 200 << QByteArray("Application/Octet-Stream") << utf8 << ""
                                       << "Application/Octet-Stream";
        QTest::newRow("svg is text") << 200 << QByteArray("image/svg+xml") << QByteArray("<svg/>") << "<svg/>"
                                     << "image/svg+xml";
        QTest::newRow("binary type naming a charset") << 200 << QByteArray("application/octet-stream; charset=utf-8")
                                                      << utf8 << leon << "application/octet-stream";
        QTest::newRow("error reply of a binary type") << 404 << QByteArray("image/png") << utf8 << leon << "image/png";
        QTest::newRow("error reply naming a charset")
            << 404 << QByteArray("text/plain; charset=iso-8859-1") << latin1 << leon << "text/plain";
    }

    void decoding()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, content);
        QFETCH(QString, storedType);
        QList<QByteArray> headers;
        if (!contentType.isEmpty())
            headers.append("Content-Type: " + contentType);
        server->enqueue(HttpTestServer::reply(status, "Whatever", body, headers));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Content(), content);
        QCOMPARE(response->RawBytes(), body);
        QCOMPARE(response->ContentType(), storedType);
    }

    void fallbackCharset()
    {
        client->SetFallbackCharsetEncoding(QStringLiteral("iso-8859-1"));
        server->enqueue(HttpTestServer::reply(200, "OK", readTestData(QStringLiteral("rest_latin1.txt")),
                                              {"Content-Type: text/plain"}));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Content(), QStringLiteral("León, España: 18 ºC"));
    }

    void emptyBody()
    {
        storeEarlierReply();
        server->enqueue(HttpTestServer::reply(200, "OK", "", {"Content-Type: application/json"}));
        QVERIFY(!execute().threw());
        QVERIFY(response->Content().isEmpty());
        QVERIFY(response->RawBytes().isEmpty());
        QVERIFY(!response->HasResponseContent());
        QCOMPARE(log.size(), 4);
    }

    void cookies()
    {
        server->enqueue(
            HttpTestServer::reply(200, "OK", "{}", {"Set-Cookie: session=abc123; Path=/", "Set-Cookie: lang=es"}));
        server->enqueue(HttpTestServer::reply(302, "Found", "", {"Location: /next", "Set-Cookie: hop=1; Path=/"}));
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Cookies(), QStringList({"session=abc123; Path=/", "lang=es"}));
        QVERIFY(!server->requests().at(0).contains("Cookie"));

        // a later request, and the request after a redirect, carry every cookie so far
        QVERIFY(!execute().threw());
        QCOMPARE(cookiesSent(1), QStringList({"lang=es", "session=abc123"}));
        // "lang" has no Path: it belongs under /data/2.5 and stays away from /next
        QCOMPARE(cookiesSent(2), QStringList({"hop=1", "session=abc123"}));
    }

    void cookiesLiveWithTheClient()
    {
        server->enqueue(HttpTestServer::reply(200, "OK", "{}", {"Set-Cookie: session=abc123"}));
        server->enqueue(jsonReply("{}"));
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        request->SetAllowCookies(false);
        QVERIFY(!execute().threw());
        QVERIFY(!server->requests().at(1).contains("Cookie"));

        // a request of its own on the same client sees the same store
        TRESTRequest other;
        other.SetClient(client.get());
        other.SetResponse(response.get());
        other.Execute();
        QCOMPARE(cookiesSent(2), QStringList({"session=abc123"}));
    }

    void percentEncodedKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("letters and digits") << "abc123" << QByteArray("abc123");
        QTest::newRow("blank") << "ab c" << QByteArray("ab%20c");
        QTest::newRow("non-ASCII letter") << QStringLiteral("é") << QByteArray("%C3%A9");
        QTest::newRow("angle brackets") << "<k>" << QByteArray("%3Ck%3E");
        QTest::newRow("encoded already") << "%41bc" << QByteArray("%41bc");
        QTest::newRow("all at once") << QStringLiteral("a b é<>%41") << QByteArray("a%20b%20%C3%A9%3C%3E%41");
        QTest::newRow("quote and apostrophe") << "a\"b'c" << QByteArray("a%22b%27c");
    }

    void percentEncodedKey()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, sent);
        useKey(key);
        server->enqueue(jsonReply("{}"));
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QCOMPARE(requestLine(0), "GET " + weatherPath + sent + " HTTP/1.1");
        QCOMPARE(response->FullRequestURI(), server->url(QString::fromLatin1(weatherPath + sent)));
        // the same normalisation on every run
        QVERIFY(!execute().threw());
        QCOMPARE(requestLine(1), requestLine(0));
    }

    void urlAlreadyEncoded()
    {
        request->SetURLAlreadyEncoded(true);
        client->SetBaseURL(server->url(QStringLiteral("/data/2.5/weather?a=1;b=%20")));
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QCOMPARE(requestLine(0), QByteArray("GET /data/2.5/weather?a=1;b=%20 HTTP/1.1"));
    }

    void invalidAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no host") << QStringLiteral("http://?APPID=%1");
        QTest::newRow("no host before the path") << QStringLiteral("http:///data?APPID=%1");
        QTest::newRow("port not a number") << QStringLiteral("http://127.0.0.1:port/data?APPID=%1");
        QTest::newRow("port too large") << QStringLiteral("http://127.0.0.1:70000/data?APPID=%1");
        QTest::newRow("unclosed IPv6 host") << QStringLiteral("http://[::1/data?APPID=%1");
        QTest::newRow("blank in the host") << QStringLiteral("http://my host/data?APPID=%1");
    }

    void invalidAddress()
    {
        QFETCH(QString, address);
        storeEarlierReply();
        client->SetBaseURL(address.arg(apiKey));
        const Outcome outcome = execute();
        QCOMPARE(outcome.kinds, QStringList({"ENetURIException"}));
        QCOMPARE(outcome.messages, QStringList({"Invalid URL: \"" + address.arg(QStringLiteral("***")) + '"'}));
        QCOMPARE(server->requests().size(), 1);
        verifyEarlierReplyKept();
    }

    void keyNeverInMessages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address"); // %1: the server, %2: the key
        QTest::addColumn<HttpTestServer::Script>("script");
        const QString path = QString::fromLatin1(weatherPath) + QStringLiteral("%2");
        QTest::newRow("invalid address") << apiKey << "http://:80" + path << HttpTestServer::Script();
        QTest::newRow("invalid address, key with a blank") << "my key"
                                                           << "http://:80" + path << HttpTestServer::Script();
        QTest::newRow("refused") << apiKey
                                 << QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::unusedPort()) + path
                                 << HttpTestServer::Script();
        QTest::newRow("no answer") << apiKey << "%1" + path << HttpTestServer::Script().hold();
        QTest::newRow("status 500") << apiKey << "%1" + path
                                    << HttpTestServer::Script().send(
                                           HttpTestServer::reply(500, "Internal Server Error"));
        QTest::newRow("too many redirects")
            << apiKey << "%1" + path
            << HttpTestServer::Script().send(
                   HttpTestServer::reply(302, "Found", "", {"Location: /again?APPID=" + apiKey.toLatin1()}));
    }

    void keyNeverInMessages()
    {
        QFETCH(QString, key);
        QFETCH(QString, address);
        QFETCH(HttpTestServer::Script, script);
        for (int i = 0; i < 6; ++i)
            server->enqueue(script);
        client->SetSecret(QStringLiteral("APPID"), key);
        client->SetBaseURL(
            QString(address).replace(QLatin1String("%1"), server->url()).replace(QLatin1String("%2"), key));
        request->SetReadTimeout(200);
        const Outcome outcome = execute();
        QVERIFY(outcome.threw());
        for (const QString &message : outcome.messages) {
            QVERIFY2(!message.contains(key), qPrintable(message));
            QVERIFY2(!message.contains(QString(key).replace(u' ', QStringLiteral("%20"))), qPrintable(message));
        }
    }

    void listenerOrderAndFailures_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failingListener");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<QStringList>("expectedMessages");

        const QByteArray ok = jsonReply("{}");
        const QByteArray unavailable = jsonReply("{}", 503, "Service Unavailable");
        const QStringList all = {"first:PropertyValueChanged", "second:PropertyValueChanged", "first:JSONValueChanged",
                                 "second:JSONValueChanged"};
        QTest::newRow("no failure") << ok << ""
                                    << "" << all << QStringList();
        QTest::newRow("second fails on JSONValueChanged")
            << ok << "second"
            << "JSONValueChanged" << all << QStringList({"listener second failed"});
        QTest::newRow("first fails on PropertyValueChanged")
            << ok << "first"
            << "PropertyValueChanged" << QStringList({"first:PropertyValueChanged"})
            << QStringList({"listener first failed"});
        QTest::newRow("listener failure replaces the status 503 one")
            << unavailable << "first"
            << "JSONValueChanged" << all.mid(0, 3) << QStringList({"listener first failed"});
        QTest::newRow("status 503 after the listeners")
            << unavailable << ""
            << "" << all << QStringList({"HTTP/1.1 503 Service Unavailable", "HTTP/1.1 503 Service Unavailable"});
    }

    void listenerOrderAndFailures()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failingListener);
        QFETCH(QString, failingCall);
        QFETCH(QStringList, expectedLog);
        QFETCH(QStringList, expectedMessages);
        (failingListener == QLatin1String("first") ? first : second)->throwOn = failingCall;
        server->enqueue(reply);
        server->enqueue(jsonReply("{}"));
        const Outcome outcome = execute();
        QCOMPARE(log, expectedLog);
        QCOMPARE(outcome.messages, expectedMessages);
        QVERIFY(!response->IsUpdating());

        // the response is usable for the next run
        first->throwOn.clear();
        second->throwOn.clear();
        log.clear();
        QVERIFY(!execute().threw());
        QCOMPARE(log.size(), 4);
    }

    void noClient()
    {
        TRESTRequest lonely;
        QVERIFY_THROWS_EXCEPTION(ERESTException, lonely.Execute());
    }

    void listenersToldOnTheCallingThread()
    {
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QCOMPARE(log.size(), 4);
        QCOMPARE(first->toldOn, QThread::currentThread());
        QCOMPARE(second->toldOn, QThread::currentThread());
    }

    // While Execute waits for the reply the calling thread handles its events: here a
    // timer that tries to run requests of its own, then lets the server answer.
    void secondExecuteWhileWaiting()
    {
        request->SetReadTimeout(5000); // bounds a run whose timer never fires
        server->enqueue(HttpTestServer::Script().waitForRelease().send(jsonReply(R"({"only":1})")));
        TRESTRequest other;
        other.SetClient(client.get());
        other.SetResponse(response.get());
        Outcome again;
        Outcome another;
        QStringList logDuringWait;
        QTimer::singleShot(0, [&] {
            QVERIFY(server->waitForRequests(1));
            again = execute();
            try {
                other.Execute();
            } catch (const std::exception &error) {
                unwind(error, another);
            }
            logDuringWait = log;
            server->release();
        });
        const Outcome outcome = execute();

        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        QCOMPARE(again.kinds, QStringList({"EAbort"}));
        QCOMPARE(another.kinds, QStringList({"EAbort"}));
        QVERIFY(logDuringWait.isEmpty());
        QCOMPARE(log.size(), 4);
        QCOMPARE(response->Content(), QStringLiteral(R"({"only":1})"));
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(!RequestWait::IsWaiting());
    }

    // The application quits (its last window closed) while Execute waits: the exchange
    // is abandoned in whatever stage it is, its connection closed, nothing stored or
    // told, and Execute ends quietly.
    void abandonedWhenTheApplicationQuits_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("looking up the name") << "lookup";
        QTest::newRow("connecting") << "connecting";
        QTest::newRow("waiting for the status line") << "status line";
        QTest::newRow("body a byte at a time") << "body";
    }

    void abandonedWhenTheApplicationQuits()
    {
        QFETCH(QString, stage);
        storeEarlierReply();
        const qsizetype sentBefore = server->bytesSent();
        const QByteArray body = readTestData(QStringLiteral("rest_weather.json"));
        const QByteArray whole = jsonReply(body);
        const qsizetype head = whole.size() - body.size();
        StuckListener stuck;
        std::function<bool()> quitNow;
        if (stage == QLatin1String("lookup")) {
            client->SetBaseURL(QStringLiteral("http://%1:80/").arg(StalledLookup::HostName()));
            const int lookupsBefore = StalledLookup::Started();
            quitNow = [lookupsBefore] { return StalledLookup::Started() > lookupsBefore; };
        } else if (stage == QLatin1String("connecting")) {
            client->SetBaseURL(QStringLiteral("http://127.0.0.1:%1/").arg(stuck.port()));
            // nothing tells the stage from outside; it lasts the whole connect time-out
            QElapsedTimer clock;
            clock.start();
            quitNow = [clock] { return clock.elapsed() > 300; };
        } else if (stage == QLatin1String("status line")) {
            server->enqueue(HttpTestServer::Script().hold());
            quitNow = [&] { return server->requests().size() == 2; };
        } else {
            server->enqueue(trickled(whole, head));
            quitNow = [&] { return server->bytesSent() - sentBefore > head + 2; };
        }

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = executeAndQuit(quitNow);
        QCOMPARE(outcome.kinds, QStringList({"EAbort"}));
        // at once, whatever the stage: a lookup still running is left behind
        QVERIFY2(clock.elapsed() < lateMs, qPrintable(QString::number(clock.elapsed())));
        verifyEarlierReplyKept();
        verifyHungUpIn(*server, stage, head, whole.size());
    }

    void noResponse()
    {
        request->SetResponse(nullptr);
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QCOMPARE(server->requests().size(), 1);
    }
};

TIEMPO_HTTP_TEST_MAIN(tst_RESTRequest)
#include "tst_restrequest.moc"
