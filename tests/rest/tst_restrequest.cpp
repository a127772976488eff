// SPDX-License-Identifier: MIT

#include "EAbort.h"
#include "Exception.h"
#include "ExceptionChain.h"
#include "HttpHelpers.h"
#include "HttpTestMain.h"
#include "HttpTestServer.h"
#include "IRESTRequestWaitListener.h"
#include "IRESTResponseListener.h"
#include "LocalLoopWait.h"
#include "StalledLookup.h"
#include "StuckListener.h"
#include "TRESTClient.h"
#include "TRESTRequest.h"
#include "TRESTResponse.h"
#include "TestHelpers.h"
#include "TiempoVersion.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <memory>

namespace {

// useKey registers this value as the secret APPID and appends it to the address;
// keyNeverInMessages searches the error messages for it.
const QString apiKey = QStringLiteral("k3h9603350639ryfvte");
// Ends with the bare parameter name, so that a key can be appended directly.
const QByteArray weatherPath = "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=";

// Records the notifications it gets into a log shared by all listeners of a test, and
// throws from the one named in throwOn.
class RecordingListener : public IRESTResponseListener
{
public:
    // The log is held by reference and must outlive the listener; the fixture therefore declares
    // it before its listeners.
    RecordingListener(QString name, QStringList &log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void PropertyValueChanged() override { note(QStringLiteral("PropertyValueChanged")); }
    void JSONValueChanged() override { note(QStringLiteral("JSONValueChanged")); }
    // Compared with the full name of the notification; while it is empty nothing matches and the
    // listener never throws.
    QString throwOn;
    QThread *toldOn = nullptr; // the thread of the last notification

private:
    // Writes the log entry before it throws, so the call that failed is in the log too. The
    // expected logs of listenerOrderAndFailures depend on that order.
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

// What left Execute.
using Outcome = ExceptionChain;

// The most a reply body may hold (64 MiB), as received or inflated.
constexpr qint64 bodyLimit = qint64(64) << 20;

// How much later than its time an abandonment may end an exchange: room for a fully
// loaded machine under the sanitizers, yet far below the 30 s default time-outs
// (TransferTimeouts) that the upper bound here tells the request's own end from.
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

// A wait listener that logs what it is told under its name, and refuses the start
// when asked to.
class LoggedWait : public IRESTRequestWaitListener
{
public:
    LoggedWait(QString name, QStringList &log, bool refuseStart = false)
        : m_name(std::move(name))
        , m_log(log)
        , m_refuseStart(refuseStart)
    {
    }
    void WaitStarted() override
    {
        // Throws before the entry is written: a refused start leaves no "started" line, so the log
        // holds just the listeners that accepted it.
        if (m_refuseStart)
            throw EAbort(QStringLiteral("%1 refused").arg(m_name));
        m_log.append(m_name + QStringLiteral(":started"));
    }
    void WaitFinished() noexcept override { m_log.append(m_name + QStringLiteral(":finished")); }

private:
    QString m_name;
    QStringList &m_log;
    bool m_refuseStart;
};

} // namespace

// Runs TRESTRequest against a local HttpTestServer. A test usually queues scripted replies, calls
// execute(), and then compares what left Execute with the stored response, the notification log
// and the raw requests the server received. init() builds all of these anew for each test and each
// data row, so replies, cookies and log entries do not carry over. Replies must be queued before
// the run that needs them, in the order the requests arrive.
class tst_RESTRequest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TRESTClient> client;
    std::unique_ptr<TRESTResponse> response;
    std::unique_ptr<TRESTRequest> request;
    // Shared by both listeners, so it shows the order between them and not merely what each was
    // told.
    QStringList log;
    std::unique_ptr<RecordingListener> first;
    std::unique_ptr<RecordingListener> second;

    // Keeps the registered secret and the key in the address the same. It needs a started server,
    // whose url() it uses, and an existing client, which is why init() calls it last.
    void useKey(const QString &key)
    {
        client->SetSecret(QStringLiteral("APPID"), key);
        client->SetBaseURL(server->url(QString::fromLatin1(weatherPath)) + key);
    }

    // Turns a failure into data the tests can compare. A single Add records the exception together
    // with those nested in it, outermost first; a normal return leaves the outcome empty.
    Outcome execute()
    {
        Outcome outcome;
        try {
            request->Execute();
        } catch (const std::exception &error) {
            outcome.Add(error);
        }
        return outcome;
    }

    // A reply stored before a failing run, to show the failure leaves it alone.
    void storeEarlierReply()
    {
        server->enqueue(jsonReply(R"({"earlier":true})"));
        QVERIFY(!execute().threw());
        // Drops the notifications of this first run, so that any entry found later comes from the
        // failing run.
        log.clear();
    }

    void verifyEarlierReplyKept()
    {
        QCOMPARE(response->StatusCode(), 200);
        QCOMPARE(response->Content(), QStringLiteral(R"({"earlier":true})"));
        // Holds only after storeEarlierReply has cleared the log; one entry here means the failed
        // run told a listener something.
        QVERIFY(log.isEmpty());
    }

    // Runs Execute inside the application's event loop, and makes the application quit,
    // as closing its last window does, once quitNow holds while Execute waits.
    Outcome executeAndQuit(const std::function<bool()> &quitNow)
    {
        Outcome outcome;
        // Delayed until exec() is running, because quit() has no effect on an application whose
        // event loop has not started. The time of 0 makes it one of the first things the loop
        // does.
        QTimer::singleShot(0, [&] { outcome = execute(); });
        QTimer watch;
        // This timer fires while Execute is waiting because the wait handles the events of the
        // calling thread. The lambda uses local variables by reference, which is fine as exec()
        // returns before they go.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (quitNow()) {
                // Stopped first, so that quit() is called once even if more events are handled
                // while Execute winds up.
                watch.stop();
                QCoreApplication::quit();
            }
        });
        watch.start(5);
        // Execute runs inside a handler of this loop, so the loop can return only after execute()
        // has, and the outcome is filled by then. quitNow must come true at some point, since
        // nothing else here ends the loop.
        QCoreApplication::exec();
        return outcome;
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
        // The order of these two calls is the order in which the tests expect the listeners to be
        // told.
        response->AddListener(first.get());
        response->AddListener(second.get());
        useKey(apiKey);
    }

    void cleanup()
    {
        // Comes first because an abandoned run may have left a name lookup behind that is still
        // stalled.
        StalledLookup::Release();
        // The request goes before the response and the client it was given pointers to. The two
        // listeners stay alive past the response they are registered with and are replaced in the
        // next init().
        request.reset();
        response.reset();
        client.reset();
        server.reset();
    }

    void defaults()
    {
        TRESTRequest plain;
        // The values are milliseconds: 30 s to connect, 30 s to read and 60 s to send. The bound
        // lateMs relies on being well below them.
        QCOMPARE(plain.ConnectTimeout(), 30000);
        QCOMPARE(plain.ReadTimeout(), 30000);
        QCOMPARE(plain.SendTimeout(), 60000);
    }

    void sendsExactlyTheRequest()
    {
        server->enqueue(jsonReply(readTestData(QStringLiteral("rest_weather.json"))));
        QVERIFY(!execute().threw());
        QCOMPARE(server->requests().size(), 1);
        // The whole request is compared byte for byte, so an added, missing or reordered header
        // fails the test, and so does a change to the comma that ends the Accept line. No
        // Accept-Encoding is expected, although gzipBody shows that a packed reply is handled.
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
        // The stored address keeps the key in full, unlike the error messages, where it is masked.
        QCOMPARE(response->FullRequestURI(), server->url(QString::fromLatin1(weatherPath)) + apiKey);
    }

    // The rows with 401 and 404 return normally and leave the status to the caller; the rows from
    // 500 up throw. Both kinds must store and announce the reply first, which statuses() checks
    // before it looks at the outcome.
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
        // The message begins with the protocol version of the reply itself, here HTTP/1.0, and not
        // with that of the request.
        QTest::newRow("500 HTTP/1.0") << HttpTestServer::reply(500, "Internal Server Error", "oops",
                                                               {"Content-Type: text/plain"}, "HTTP/1.0")
                                      << 500 << "Internal Server Error"
                                      << "HTTP/1.0 500 Internal Server Error";
        // The body is empty, yet statuses() still expects JSONValueChanged to be told to both
        // listeners.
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
        // The body is what follows the first blank line: indexOf finds the start of the four bytes
        // CR LF CR LF, and adding 4 steps over them.
        QCOMPARE(response->RawBytes(), reply.mid(reply.indexOf("\r\n\r\n") + 4));
        QCOMPARE(response->Content(), QString::fromUtf8(response->RawBytes()));
        // Both listeners hear PropertyValueChanged before either hears JSONValueChanged.
        QCOMPARE(log, QStringList({"first:PropertyValueChanged", "second:PropertyValueChanged",
                                   "first:JSONValueChanged", "second:JSONValueChanged"}));
        if (error.isEmpty()) {
            QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        } else {
            // The request's own exception carries the same text as the protocol exception nested
            // in it, so the error is expected twice.
            QCOMPARE(outcome.kinds, QStringList({"ERESTException", "ENetHTTPProtocolException"}));
            QCOMPARE(outcome.messages, QStringList({error, error}));
        }
    }

    void replyDetailsStored()
    {
        server->enqueue(HttpTestServer::reply(200, "OK", "{}",
                                              {"Server: openresty", "Content-Type: application/json; charset=utf-8",
                                               "X-Cache-Key: /data/2.5/weather?lat=40.42"}));
        QVERIFY(!execute().threw());
        QCOMPARE(response->Server(), QStringLiteral("openresty"));
        // Cut at the semicolon; the full value with its charset remains available in Headers.
        QCOMPARE(response->ContentType(), QStringLiteral("application/json"));
        QCOMPARE(response->ContentEncoding(), QString());
        // Headers are stored as name=value in the order they arrived. The name ends at the first
        // =, so the one inside the X-Cache-Key value is plain text. Content-Length is added by the
        // test server: "{}" has 2 bytes.
        QCOMPARE(response->Headers(), QStringList({"Server=openresty", "Content-Type=application/json; charset=utf-8",
                                                   "X-Cache-Key=/data/2.5/weather?lat=40.42", "Content-Length=2"}));
        QVERIFY(response->Cookies().isEmpty());
    }

    void everyReplyReplacesTheStoredOne()
    {
        server->enqueue(HttpTestServer::reply(200, "OK", "{}", {"Server: one", "Set-Cookie: a=1"}));
        // Has neither a Server nor a Set-Cookie header, so the values of the first reply must be
        // emptied and not merely overwritten where a new one exists.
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

    // One failure of each kind the exchange reports (tests/net/tst_httpexchange has every
    // case of each): a transport failure leaves Execute nested inside the request's own
    // exception, an address that cannot be split unwrapped and before the wait starts;
    // either way nothing is stored or told and the earlier reply stays.
    void failures_data()
    {
        QTest::addColumn<QString>("address"); // %1: the server
        QTest::addColumn<HttpTestServer::Script>("script");
        QTest::addColumn<int>("replies"); // how many connections get the script
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("waited");

        // The %1 stays in place until failures() fills it: the data are built before init() has
        // started the server for the row.
        const QString weather = "%1" + QString::fromLatin1(weatherPath) + apiKey;
        const QStringList transport = {"ERESTException", "ENetHTTPClientException"};
        const auto wrapped = [](const QString &error) { return QStringList({error, error}); };
        // Declares 40 bytes of body. The row that breaks off sends 9 of them before the connection
        // ends, so the body is known to be incomplete.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n";
        // One byte over the limit, 67108865. Only the head is sent and the connection is then
        // held, so the refusal has to come from the declared length, before the read time-out
        // reports a different error.
        const QByteArray declared = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + QByteArray::number(bodyLimit + 1) + "\r\n\r\n";
        // Fails before any wait listener is told and before anything is sent, hence false and 0.
        // The message quotes the address with the key replaced by ***.
        QTest::newRow("invalid address") << "http://?APPID=" + apiKey << HttpTestServer::Script() << 0
                                         << QStringList({"ENetURIException"})
                                         << QStringList({"Invalid URL: \"http://?APPID=***\""}) << false;
        // Its port is filled in here, so no %1 is left for failures() to replace, and the test
        // server is not contacted.
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::unusedPort())
                                        + QString::fromLatin1(weatherPath) + apiKey
                                 << HttpTestServer::Script() << 0 << transport
                                 << wrapped(libcurlError("Error sending data", 7)) << true;
        QTest::newRow("no answer within the read time-out")
            << weather << HttpTestServer::Script().hold() << 1 << transport
            << wrapped(libcurlError("Error receiving data", 28)) << true;
        QTest::newRow("body breaks off") << weather << HttpTestServer::Script().send(head + R"({"coord":)") << 1
                                         << transport << wrapped(libcurlError("Error reading data", 18)) << true;
        QTest::newRow("body over the limit")
            << weather << HttpTestServer::Script().send(declared).hold() << 1 << transport
            << wrapped(libcurlError("Error reading data", CURLE_FILESIZE_EXCEEDED)) << true;
        // Only the first 100 bytes of the packed file are sent, but the declared length matches
        // them. The transfer itself is thus complete, and what fails is the inflating.
        QTest::newRow("broken gzip body")
            << weather
            << HttpTestServer::Script().send(
                   HttpTestServer::reply(200, "OK", readTestData(QStringLiteral("rest_weather.json.gz")).left(100),
                                         {"Content-Encoding: gzip"}))
            << 1 << transport << wrapped(libcurlError("Error reading data", 61)) << true;
        // Five redirections are followed, which makes six requests with the first one; the sixth
        // 302 is the one that exceeds the limit.
        QTest::newRow("too many redirects")
            << weather << HttpTestServer::Script().send(HttpTestServer::reply(302, "Found", "", {"Location: /again"}))
            << 6 << transport << wrapped(QStringLiteral("Maximum number of redirections (5) exceeded")) << true;
    }

    void failures()
    {
        QFETCH(QString, address);
        QFETCH(HttpTestServer::Script, script);
        QFETCH(int, replies);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, messages);
        QFETCH(bool, waited);
        // Must come before the script is queued and the address replaced: it needs the address set
        // by init() and would otherwise receive the first scripted reply.
        storeEarlierReply();
        for (int i = 0; i < replies; ++i)
            server->enqueue(script);
        client->SetBaseURL(QString(address).replace(QLatin1String("%1"), server->url()));
        // Keeps the row that waits for its time-out short. The other rows have to fail for their
        // own reason within these 300 ms.
        request->SetReadTimeout(300);
        NotedWait wait;
        request->AddWaitListener(&wait);
        const Outcome outcome = execute();
        QCOMPARE(outcome.kinds, kinds);
        QCOMPARE(outcome.messages, messages);
        QCOMPARE(wait.started, waited ? 1 : 0);
        // The 1 is the earlier reply's request. The exact count also shows that a failed request
        // is not sent again.
        QCOMPARE(server->requests().size(), 1 + replies);
        verifyEarlierReplyKept();
    }

    // The wait listener may go while the request waits; it is then not told.
    void waitListenerGoneDuringTheWait()
    {
        // Created with new because the timer below deletes it in the middle of Execute.
        auto *listener = new NotedWait;
        QPointer<NotedWait> watched(listener);
        request->AddWaitListener(listener);
        // The reply is held until release(), so the listener is certain to be deleted while the
        // request is still waiting.
        server->enqueue(HttpTestServer::Script().waitForRelease().send(jsonReply(R"({"a":1})")));
        // Runs from inside Execute, whose wait handles this thread's events. Once the server has
        // the request, the start must already have been told.
        QTimer::singleShot(0, [&] {
            QVERIFY(server->waitForRequests(1));
            QCOMPARE(listener->started, 1);
            delete listener;
            server->release();
        });
        const Outcome outcome = execute();
        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        QVERIFY(!watched);
        // Deleting the listener has to take it off the list as well; an entry left behind would be
        // a dangling pointer when the end of the wait is told.
        QVERIFY(request->WaitListeners().isEmpty());
    }

    // Wait listeners are told in the order they joined; every one told of the start is
    // told of the end, also when a later one refuses the start, and then nothing is sent.
    void waitListeners_data()
    {
        QTest::addColumn<QString>("refusing"); // the listener whose start throws; empty: none
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<int>("requests");
        QTest::newRow("both told") << ""
                                   << QStringList(
                                          {"first:started", "second:started", "first:finished", "second:finished"})
                                   << 1;
        // The second listener throws at its start, so it gets no "finished", while the first,
        // already told of the start, does. No request reaches the server.
        QTest::newRow("second refuses") << "second" << QStringList({"first:started", "first:finished"}) << 0;
        QTest::newRow("first refuses") << "first" << QStringList() << 0;
    }

    void waitListeners()
    {
        QFETCH(QString, refusing);
        QFETCH(QStringList, expectedLog);
        QFETCH(int, requests);
        QStringList waitLog;
        LoggedWait one(QStringLiteral("first"), waitLog, refusing == QLatin1String("first"));
        LoggedWait two(QStringLiteral("second"), waitLog, refusing == QLatin1String("second"));
        request->AddWaitListener(&one);
        request->AddWaitListener(&two);
        request->AddWaitListener(&one); // listed once
        // Queued for the refusing rows too. There it stays unused, and the request count of 0
        // shows that nothing was sent.
        server->enqueue(jsonReply("{}"));
        const Outcome outcome = execute();
        QCOMPARE(waitLog, expectedLog);
        // The refusal leaves Execute as it was thrown, not wrapped in the request's own exception.
        QCOMPARE(outcome.kinds, refusing.isEmpty() ? QStringList() : QStringList({"EAbort"}));
        QCOMPARE(server->requests().size(), requests);
        // Refusing does not remove a listener, and adding the first one twice has not changed its
        // place.
        QCOMPARE(request->WaitListeners(), QList<IRESTRequestWaitListener *>({&one, &two}));
        request->RemoveWaitListener(&one);
        QCOMPARE(request->WaitListeners(), QList<IRESTRequestWaitListener *>({&two}));
    }

    // The stored reply of a gzip body (tests/net/tst_httpexchange has the inflating).
    void gzipBody()
    {
        const QByteArray packed = readTestData(QStringLiteral("rest_weather.json.gz"));
        server->enqueue(
            HttpTestServer::reply(200, "OK", packed,
                                  {"Content-Type: application/json; charset=utf-8", "Content-Encoding: gzip"}));
        QVERIFY(!execute().threw());
        // Still names the encoding of the reply as received, although the stored content is
        // already inflated: it could not be parsed as JSON otherwise.
        QCOMPARE(response->ContentEncoding(), QStringLiteral("gzip"));
        QVERIFY(response->ParsedContent());
    }

    void emptyBody()
    {
        // Gives the response some content first, so the checks below show that an empty body
        // clears it.
        storeEarlierReply();
        server->enqueue(HttpTestServer::reply(200, "OK", "", {"Content-Type: application/json"}));
        QVERIFY(!execute().threw());
        QVERIFY(response->Content().isEmpty());
        QVERIFY(response->RawBytes().isEmpty());
        QVERIFY(!response->HasResponseContent());
        // Two notifications for each of two listeners: an empty body is announced like any other.
        QCOMPARE(log.size(), 4);
    }

    // The cookies a reply set are stored as their Set-Cookie values (tests/net/tst_httpexchange
    // has them sent back).
    void cookies()
    {
        server->enqueue(
            HttpTestServer::reply(200, "OK", "{}", {"Set-Cookie: session=abc123; Path=/", "Set-Cookie: lang=es"}));
        QVERIFY(!execute().threw());
        // One entry per Set-Cookie header in the order received, attributes such as Path included.
        QCOMPARE(response->Cookies(), QStringList({"session=abc123; Path=/", "lang=es"}));
    }

    void cookiesLiveWithTheClient()
    {
        server->enqueue(HttpTestServer::reply(200, "OK", "{}", {"Set-Cookie: session=abc123"}));
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());

        // a request of its own on the same client sees the same store
        TRESTRequest other;
        other.SetClient(client.get());
        other.SetResponse(response.get());
        other.Execute();
        // Index 1 is the request of the second TRESTRequest; index 0 is the one whose reply set
        // the cookie. The two share nothing that could carry it over but the client and the
        // response.
        QCOMPARE(cookiesSent(*server, 1), QStringList({"session=abc123"}));
    }

    // The request's own message (tests/net/tst_httpexchange has the exchange's).
    void keyNeverInMessages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address"); // %1: the server, %2: the key
        QTest::addColumn<HttpTestServer::Script>("script");
        // The %2 marks where the key goes; keyNeverInMessages() replaces it after it has
        // registered the same key as the secret.
        const QString path = QString::fromLatin1(weatherPath) + QStringLiteral("%2");
        QTest::newRow("status 500") << apiKey << "%1" + path
                                    << HttpTestServer::Script().send(
                                           HttpTestServer::reply(500, "Internal Server Error"));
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
        // Without this check a run that does not fail would pass, as there would be no message to
        // search.
        QVERIFY(outcome.threw());
        for (const QString &message : outcome.messages) {
            QVERIFY2(!message.contains(key), qPrintable(message));
            // Looks for the key in its encoded form too, in which a blank is written as %20. For a
            // key without blanks this repeats the check above.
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
        // The failing call is the last of the four, and the listener logs before it throws, so the
        // log is complete.
        QTest::newRow("second fails on JSONValueChanged")
            << ok << "second"
            << "JSONValueChanged" << all << QStringList({"listener second failed"});
        // The first exception ends the telling: the second listener hears nothing, and
        // JSONValueChanged is not told to anyone.
        QTest::newRow("first fails on PropertyValueChanged")
            << ok << "first"
            << "PropertyValueChanged" << QStringList({"first:PropertyValueChanged"})
            << QStringList({"listener first failed"});
        // The third entry is the first listener's JSONValueChanged, where it throws. Its exception
        // leaves Execute alone, and the 503 that would have followed is not reported.
        QTest::newRow("listener failure replaces the status 503 one")
            << unavailable << "first"
            << "JSONValueChanged" << all.mid(0, 3) << QStringList({"listener first failed"});
        // The message appears twice because the protocol exception is nested in the request's own.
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
        // For the second run at the end of this test, which must succeed after whatever happened
        // in the first.
        server->enqueue(jsonReply("{}"));
        const Outcome outcome = execute();
        QCOMPARE(log, expectedLog);
        QCOMPARE(outcome.messages, expectedMessages);
        // Has to hold after a listener threw as well, when the update was cut short by an
        // exception.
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
        // Never given a client, so Execute has to refuse with its own exception before it needs
        // one.
        TRESTRequest lonely;
        QVERIFY_THROWS_EXCEPTION(ERESTException, lonely.Execute());
    }

    void listenersToldOnTheCallingThread()
    {
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        // Checked first, so that the thread comparisons below are about notifications that did
        // take place.
        QCOMPARE(log.size(), 4);
        QCOMPARE(first->toldOn, QThread::currentThread());
        QCOMPARE(second->toldOn, QThread::currentThread());
    }

    // While Execute waits for the reply the calling thread handles its events: here a
    // timer that tries to run requests of its own, then lets the server answer.
    void secondExecuteWhileWaiting()
    {
        request->SetReadTimeout(5000); // bounds a run whose timer never fires
        // Holding the reply keeps the first run waiting until both attempts inside the timer have
        // been made.
        server->enqueue(HttpTestServer::Script().waitForRelease().send(jsonReply(R"({"only":1})")));
        TRESTRequest other;
        other.SetClient(client.get());
        other.SetResponse(response.get());
        Outcome again;
        Outcome another;
        QStringList logDuringWait;
        QTimer::singleShot(0, [&] {
            QVERIFY(server->waitForRequests(1));
            // Tries the same request again, and after it a different one on the same client. Both
            // must be refused with EAbort, so the rule is not tied to a single request object.
            again = execute();
            try {
                other.Execute();
            } catch (const std::exception &error) {
                another.Add(error);
            }
            // A copy taken while the first run still waits: the refused runs must have told the
            // listeners nothing. The log itself fills up later, when the reply arrives.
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
        // The refused runs sent nothing, and the stored content above is that of the first run.
        QCOMPARE(server->requests().size(), 1);
        // The mark of a running wait must be gone afterwards, or later runs would be refused too.
        QVERIFY(!LocalLoopWait::IsRunning());
    }

    // The application quits (its last window closed) while Execute waits: the exchange
    // is abandoned in whatever stage it is, its connection closed, nothing stored or
    // told, and Execute ends quietly.
    void abandonedWhenTheApplicationQuits_data()
    {
        // Names how far the exchange has come when the application quits. The test picks the
        // server script and the condition for quitting by this text.
        QTest::addColumn<QString>("stage");
        QTest::newRow("looking up the name") << "lookup";
        QTest::newRow("connecting") << "connecting";
        QTest::newRow("waiting for the status line") << "status line";
        QTest::newRow("body a byte at a time") << "body";
    }

    void abandonedWhenTheApplicationQuits()
    {
        QFETCH(QString, stage);
        if (stage == QLatin1String("lookup"))
            TIEMPO_NEEDS_STALLED_LOOKUP();
        storeEarlierReply();
        // Taken after the earlier reply has gone out, so that the difference used below counts the
        // bytes of the abandoned reply alone.
        const qsizetype sentBefore = server->bytesSent();
        const QByteArray body = readTestData(QStringLiteral("rest_weather.json"));
        const QByteArray whole = jsonReply(body);
        // The length of the status line and headers with the blank line: everything in the reply
        // that is not body.
        const qsizetype head = whole.size() - body.size();
        StuckListener stuck;
        std::function<bool()> quitNow;
        if (stage == QLatin1String("lookup")) {
            client->SetBaseURL(QStringLiteral("http://%1:80/").arg(StalledLookup::HostName()));
            // Lookups are counted from here, so the condition waits for one started by this run
            // and ignores earlier ones.
            const int lookupsBefore = StalledLookup::Started();
            quitNow = [lookupsBefore] { return StalledLookup::Started() > lookupsBefore; };
        } else if (stage == QLatin1String("connecting")) {
            client->SetBaseURL(QStringLiteral("http://127.0.0.1:%1/").arg(stuck.port()));
            // nothing tells the stage from outside; it lasts the whole connect time-out
            QElapsedTimer clock;
            clock.start();
            // The clock is captured by value because it goes out of scope with this branch, before
            // the condition is first called. The copy keeps the same starting point.
            quitNow = [clock] { return clock.elapsed() > 300; };
        } else if (stage == QLatin1String("status line")) {
            server->enqueue(HttpTestServer::Script().hold());
            // The earlier request and this one. The server then has the request but sends no
            // answer, so Execute is waiting for the status line.
            quitNow = [&] { return server->requests().size() == 2; };
        } else {
            server->enqueue(trickled(whole, head));
            // True once more than two bytes of the body have been sent, so the quit falls into the
            // middle of the body and not into the headers.
            quitNow = [&] { return server->bytesSent() - sentBefore > head + 2; };
        }

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = executeAndQuit(quitNow);
        // A single EAbort with nothing nested in it: quitting is not reported as a failed
        // transfer.
        QCOMPARE(outcome.kinds, QStringList({"EAbort"}));
        // at once, whatever the stage: a lookup still running is left behind (a hang bound)
        QVERIFY2(clock.elapsed() < lateMs, qPrintable(QString::number(clock.elapsed())));
        verifyEarlierReplyKept();
        verifyHungUpIn(*server, stage, head, whole.size());
    }

    void noResponse()
    {
        // A request without a response is allowed: it is still sent, and Execute returns normally
        // although the reply has nowhere to be stored.
        request->SetResponse(nullptr);
        server->enqueue(jsonReply("{}"));
        QVERIFY(!execute().threw());
        QCOMPARE(server->requests().size(), 1);
    }
};

TIEMPO_HTTP_TEST_MAIN(tst_RESTRequest)
#include "tst_restrequest.moc"
