// SPDX-License-Identifier: MIT

#include "CookieJar.h"
#include "EAbort.h"
#include "Exception.h"
#include "ExceptionChain.h"
#include "HttpExchange.h"
#include "HttpHelpers.h"
#include "HttpTestMain.h"
#include "HttpTestServer.h"
#include "StalledLookup.h"
#include "StuckListener.h"
#include "TestHelpers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

// Letters and digits only, so percent-encoding leaves the key as it is: tests may append it to an
// address and expect the same text back in Reply::address.
const QString apiKey = QStringLiteral("k3h9603350639ryfvte");
// Ends at "APPID=" so that a key can be appended directly. Its directory, /data/2.5, is also the
// default path of a cookie set without a Path, on which cookies() relies.
const QByteArray weatherPath = "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=";

// What an exchange gave: its reply, or what it threw.
struct Outcome : ExceptionChain {
    // Empty when the exchange threw, so a test has to check threw() before it reads through this.
    std::optional<HttpExchange::Reply> reply;
};

// The most a reply body may hold (64 MiB), as received or inflated.
constexpr qint64 bodyLimit = qint64(64) << 20;

// How much later than its time a time-out may end an exchange: room for a fully loaded
// machine under the sanitizers, yet far below the 30 s default time-outs
// (TransferTimeouts) that each upper bound here tells the exchange's own end from.
constexpr qint64 lateMs = 10000;

} // namespace

// The exchange on the wire against a loopback server, driven directly: bodies and their
// forms, the reading limits, transport failures and time-outs, TLS, redirects, gzip,
// charsets and media types, cookies, the address sent and the key kept out of messages.
// What the request components add to it (storing, wrapping failures, the wait) is
// tests/rest/tst_restrequest's.
class tst_HttpExchange : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() for each test and data row, so requests() counts the requests of one row
    // alone and indexes start at 0.
    std::unique_ptr<HttpTestServer> server;
    // What the next exchange() or make() is given. A test changes it first; init() puts the
    // defaults back.
    HttpExchange::Options options;

    // The weather address with this key, as the window composes it, and the key's
    // parameter for masking.
    void useKey(const QString &key)
    {
        // The key goes in as typed, unencoded: encoding it is the exchange's work, which
        // percentEncodedKey() checks. The server must be listening already, since its address is
        // part of the result.
        options.keyParameter = QStringLiteral("APPID");
        options.key = key;
        options.address = server->url(QString::fromLatin1(weatherPath)) + key;
    }

    // Makes the exchange with the options as they are now, and runs it.
    Outcome exchange() const
    {
        Outcome outcome;
        try {
            // Made inside the try block, so that a failure of the constructor and one of Run()
            // both end up in the outcome. The exchange is also destroyed before this method
            // returns, so the times measured around the call include its tear-down.
            HttpExchange made(options);
            outcome.reply = made.Run();
        } catch (const std::exception &error) {
            outcome.Add(error);
        }
        return outcome;
    }

    // Only makes the exchange: what its making throws.
    Outcome make() const
    {
        // Run() is not called here, which lets invalidAddress() prove that the constructor alone
        // refuses an address.
        Outcome outcome;
        try {
            const HttpExchange made(options);
        } catch (const std::exception &error) {
            outcome.Add(error);
        }
        return outcome;
    }

    // The first line of a request, as "GET /hop0?n=0 HTTP/1.1". An index past the requests
    // received gives an empty array, so the comparison fails with a message instead of reading out
    // of range.
    QByteArray requestLine(int index) const
    {
        const QList<QByteArray> all = server->requests();
        return index < all.size() ? all.at(index).left(all.at(index).indexOf("\r\n")) : QByteArray();
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, but after the _data function has filled the table.
    // The _data functions therefore have no running server to ask for its port and leave markers
    // such as %1 in their addresses.
    void init()
    {
        server = std::make_unique<HttpTestServer>();
        QVERIFY(server->start());
        options = HttpExchange::Options();
        // Comes after start(), because the address needs the port the server listens on, and after
        // the options are reset, which would wipe it out.
        useKey(apiKey);
    }

    void cleanup()
    {
        // Done here and not at the end of the test that needs it, because a failed check returns
        // from the test at once while cleanup() still runs.
        StalledLookup::Release();
        server.reset();
    }

    // The same body in different framings. The expected text is therefore the same for all rows
    // and stands in bodyForms() itself.
    void bodyForms_data()
    {
        QTest::addColumn<HttpTestServer::Script>("script");
        const QByteArray body = readTestData(QStringLiteral("rest_weather.json"));
        QTest::newRow("Content-Length") << HttpTestServer::Script().send(jsonReply(body));
        // With no length announced, the close of the connection marks the end of the body. It must
        // not be taken for the broken-off body that transportFailures() expects to fail.
        QTest::newRow("HTTP/1.0 until close")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", body, {}, "HTTP/1.0", false));
        QTest::newRow("HTTP/1.1 until close")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", body, {}, "HTTP/1.1", false));
        // Chunk sizes are hexadecimal: the first chunk of 100 bytes is announced as "64", the
        // second holds the rest, and the chunk of size 0 ends the body. The test file must be
        // longer than 100 bytes.
        QTest::newRow("chunked") << HttpTestServer::Script().send(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(100, 16) + "\r\n"
            + body.left(100) + "\r\n" + QByteArray::number(body.size() - 100, 16) + "\r\n" + body.mid(100)
            + "\r\n0\r\n\r\n");
        // The pieces are bytes 0 to 119, 120 to 269 and the rest. The pauses add up to 750 ms
        // against a read time-out of 400 ms, but each lasts only 250 ms, so the row passes only if
        // the time-out measures silence and not the whole transfer.
        QTest::newRow("in pieces, each within the read time-out")
            << HttpTestServer::Script()
                   .send(HttpTestServer::reply(200, "OK", body).left(120))
                   .pause(250)
                   .send(HttpTestServer::reply(200, "OK", body).mid(120, 150))
                   .pause(250)
                   .send(HttpTestServer::reply(200, "OK", body).mid(270))
                   .pause(250);
        // The interim reply has a status line and an end of headers of its own. Status and body
        // must come from the reply after it.
        QTest::newRow("interim 100 Continue")
            << HttpTestServer::Script().send("HTTP/1.1 100 Continue\r\n\r\n" + jsonReply(body));
    }

    void bodyForms()
    {
        QFETCH(HttpTestServer::Script, script);
        options.readTimeout = 400; // shorter than the whole of the slow reply
        server->enqueue(script);
        const Outcome outcome = exchange();
        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        QCOMPARE(outcome.reply->status, 200);
        QCOMPARE(outcome.reply->text, QString::fromUtf8(readTestData(QStringLiteral("rest_weather.json"))));
    }

    // The message tells how far the exchange got: "Error receiving data" while the headers are
    // incomplete, "Error reading data" once the body is due. The number is libcurl's result code,
    // and minimumMs is the read time-out for rows that must wait for it, otherwise 0.
    void transportFailures_data()
    {
        QTest::addColumn<HttpTestServer::Script>("script");
        QTest::addColumn<QString>("transportError");
        QTest::addColumn<int>("minimumMs");

        // Promises 40 bytes. The rows that use it send the 9 bytes of {"coord": and then stall or
        // close, so 31 are missing.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n";
        QTest::newRow("accepts and never answers")
            << HttpTestServer::Script().hold() << libcurlError("Error receiving data", 28) << 300;
        // An empty script closes without sending a byte, which libcurl reports as 52 (nothing
        // received). Once part of the headers has come, as in the next rows, the same close is 56.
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
        // The chunk size 40 is hexadecimal, so 64 bytes are promised and 4 arrive before the
        // close: a partial body, code 18.
        QTest::newRow("broken chunked body")
            << HttpTestServer::Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"a\"")
            << libcurlError("Error reading data", 18) << 0;
        // The HTTP body arrives whole; only the gzip stream in it is cut off after 100 bytes.
        // Hence code 61, bad content encoding, and not 18.
        QTest::newRow("broken gzip body") << HttpTestServer::Script().send(
            HttpTestServer::reply(200, "OK", readTestData(QStringLiteral("rest_weather.json.gz")).left(100),
                                  {"Content-Encoding: gzip"}))
                                          << libcurlError("Error reading data", 61) << 0;
        // The body of a redirect is dropped, but it is inflated all the same, so bad gzip data
        // ends the exchange before /next is requested.
        QTest::newRow("redirect with a broken gzip body") << HttpTestServer::Script().send(
            HttpTestServer::reply(302, "Found", "not gzip", {"Location: /next", "Content-Encoding: gzip"}))
                                                          << libcurlError("Error reading data", 61) << 0;
        // A first line that is no HTTP status line gives code 1, as the unknown version does, and
        // is not taken for a body without headers.
        QTest::newRow("not HTTP") << HttpTestServer::Script().send("SSH-2.0-OpenSSH_9.2\r\n")
                                  << libcurlError("Error receiving data", 1) << 0;
    }

    void transportFailures()
    {
        QFETCH(HttpTestServer::Script, script);
        QFETCH(QString, transportError);
        QFETCH(int, minimumMs);
        // The same 300 ms that the waiting rows name as their minimum; change both together.
        options.readTimeout = 300;
        server->enqueue(script);

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = exchange();
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(outcome.kinds, QStringList({"ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({transportError}));
        // A row with a minimum of 300 passes from 300 up to 10299 ms. The lower bound shows that
        // the time-out was waited for, the upper one that no 30 s default took its place.
        QVERIFY2(elapsed >= minimumMs && elapsed < minimumMs + lateMs, qPrintable(QString::number(elapsed)));
        QCOMPARE(server->requests().size(), 1); // never repeated
    }

    // A body over the limit, on any hop, as sent or as inflated, ends the exchange as
    // soon as the limit is passed: the connection closed.
    void bodyOverTheLimit_data()
    {
        QTest::addColumn<HttpTestServer::Script>("script");
        QTest::addColumn<bool>("closedEarly"); // the client hung up before the server was done

        const QByteArray mebibyte(1 << 20, 'x');
        // twice the limit: more than the socket buffers hold once the client stops reading
        const qint64 pieces = 2 * bodyLimit / mebibyte.size();
        // One byte over: 67108864 + 1. The rows with a declared length send no body at all, so the
        // refusal has to come from the header alone.
        const QByteArray declared = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + QByteArray::number(bodyLimit + 1) + "\r\n\r\n";
        QTest::newRow("declared length over the limit") << HttpTestServer::Script().send(declared).hold() << true;
        // The limit holds for a redirect's body too: the exchange must fail here instead of going
        // on to /next.
        QTest::newRow("redirect declaring a length over the limit")
            << HttpTestServer::Script()
                   .send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: " + QByteArray::number(bodyLimit + 1)
                         + "\r\n\r\n")
                   .hold()
            << true;
        // Nothing announces the size, so the bytes have to be counted as they come. The server
        // offers 128 pieces of 1 MiB, twice what the client may take.
        QTest::newRow("body without a length, past the limit")
            << HttpTestServer::Script()
                   .send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n")
                   .sendRepeated(mebibyte, pieces)
            << true;
        // 100000 in hexadecimal is 1048576, the size of one piece. No closing chunk of size 0
        // follows, since the client must leave long before the end.
        QTest::newRow("chunked body past the limit")
            << HttpTestServer::Script()
                   .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                   .sendRepeated("100000\r\n" + mebibyte + "\r\n", pieces)
            << true;
        // a few hundred kilobytes that inflate past the limit, one mebibyte per member
        const QByteArray bomb = gzipZeros(mebibyte.size(), int(bodyLimit / mebibyte.size()) + 1);
        // 64 + 1 members of 1 MiB inflate to 65 MiB, one more than allowed, while the bytes sent
        // stay far below the limit: the inflated size has to be counted as well. The server may
        // have sent this short reply in full before the client gives up, so no early close is
        // expected.
        QTest::newRow("gzip body inflating past the limit")
            << HttpTestServer::Script().send(HttpTestServer::reply(200, "OK", bomb, {"Content-Encoding: gzip"}))
            << false;
    }

    void bodyOverTheLimit()
    {
        QFETCH(HttpTestServer::Script, script);
        QFETCH(bool, closedEarly);
        server->enqueue(script);

        const Outcome outcome = exchange();

        const QString transportError = libcurlError("Error reading data", CURLE_FILESIZE_EXCEEDED);
        QCOMPARE(outcome.kinds, QStringList({"ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({transportError}));
        // Asked only where the server is still sending or holding the connection open, so that the
        // close can only be the client's doing.
        if (closedEarly)
            QVERIFY(server->waitForHangUps(1));
        // Holds for the redirect row too: its target must not have been requested.
        QCOMPARE(server->requests().size(), 1);
    }

    // A large reply within the limit is taken whole, also inflated.
    void largeBodyWithinTheLimit_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("content");

        const QByteArray padded = "{\"pad\":\"" + QByteArray(10 << 20, 'p') + "\"}";
        QTest::newRow("10 MB") << jsonReply(padded) << padded;
        // Exactly 64 MiB, the most allowed, and so the counterpart of the row that inflates to 65
        // MiB: the limit itself still passes. The text type makes the exchange decode the zero
        // bytes as text.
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
        const Outcome outcome = exchange();
        QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
        // Characters and bytes can be compared one to one because both contents are plain ASCII.
        // The sizes come first, so a cut-off body shows as two numbers; the contents are then only
        // tested for equality, which keeps megabytes out of the log.
        QCOMPARE(outcome.reply->text.size(), content.size());
        QVERIFY(outcome.reply->text == QString::fromUtf8(content));
    }

    // The connect time-out covers the name lookup, however long the system takes for it:
    // the lookup is left behind, not waited for.
    void lookupThatNeverEnds()
    {
        TIEMPO_NEEDS_STALLED_LOOKUP();
        options.address = QStringLiteral("http://%1:80/").arg(StalledLookup::HostName());
        // Far below the 30 s default, so the upper bound below tells whether this time-out or the
        // default one ended the exchange.
        options.connectTimeout = 400;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = exchange();
        const qint64 elapsed = clock.elapsed();
        // A failure before the request has gone out, be it in the lookup, the connection or the
        // TLS handshake, is reported as "Error sending data".
        const QString transportError = libcurlError("Error sending data", CURLE_OPERATION_TIMEDOUT);
        QCOMPARE(outcome.messages, QStringList({transportError}));
        // Without this the test could pass although the stalled lookup was never reached.
        QVERIFY(StalledLookup::Started() > 0);
        QVERIFY2(elapsed >= 400 && elapsed < 400 + lateMs, qPrintable(QString::number(elapsed)));
    }

    // libcurl leaves signals to the program; a write to a connection the peer closed
    // must fail, not end the program. (Qt Test puts a crash handler of its own on
    // SIGPIPE after main's set-up, so the set-up is made again here.)
    void brokenPipeIgnored()
    {
#ifdef SIGPIPE
        const CurlSetup again;
        QVERIFY(again.IsReady());
        struct sigaction action = {};
        // With a null new action, sigaction() only reads the current one, so the check leaves the
        // handler as it is.
        QCOMPARE(sigaction(SIGPIPE, nullptr, &action), 0);
        QVERIFY(action.sa_handler == SIG_IGN);
#else
        QSKIP("no SIGPIPE here: a write to a closed connection fails with an error code");
#endif
    }

    void refusedConnection()
    {
        // Nothing listens on this port, so the connection is refused at once: code 7, could not
        // connect. The server from init() runs on, but is not asked.
        options.address = QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::unusedPort())
                          + QString::fromLatin1(weatherPath) + apiKey;
        const Outcome outcome = exchange();
        const QString transportError = libcurlError("Error sending data", 7);
        QCOMPARE(outcome.kinds, QStringList({"ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({transportError}));
    }

    void connectTimeout()
    {
        // Has to live until the exchange is over: the connect time-out is reached only while this
        // listener leaves the connection hanging.
        StuckListener stuck;
        options.address = QStringLiteral("http://127.0.0.1:%1/").arg(stuck.port());
        options.connectTimeout = 400;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = exchange();
        const qint64 elapsed = clock.elapsed();
        const QString transportError = libcurlError("Error sending data", 28);
        QCOMPARE(outcome.messages, QStringList({transportError}));
        QVERIFY2(elapsed >= 400 && elapsed < 400 + lateMs, qPrintable(QString::number(elapsed)));
    }

    // All of these fail before a reply can be used, hence "Error sending data" throughout, even
    // where a first request was answered with a redirect.
    void unusableAddresses_data()
    {
        QTest::addColumn<QString>("address"); // %1: host and port of the server
        QTest::addColumn<QByteArray>("firstReply");
        QTest::addColumn<QString>("transportError");
        // libcurl can speak more than HTTP, so the exchange must allow HTTP and HTTPS only; code 1
        // is libcurl's unsupported protocol.
        QTest::newRow("scheme other than HTTP")
            << "ftp://%1/data" << QByteArray() << libcurlError("Error sending data", 1);
        // Following this would hand a local file to the caller as if it were a reply. The rule on
        // schemes must therefore hold for redirect targets as well as for the first address.
        QTest::newRow("redirect to another scheme")
            << "http://%1/data" << HttpTestServer::reply(302, "Found", "", {"Location: file:///etc/passwd"})
            << libcurlError("Error sending data", 1);
        // The plain test server accepts the connection but does not answer the TLS greeting. Code
        // 28 after 300 ms shows that the connect time-out covers the handshake too.
        QTest::newRow("TLS handshake never answered")
            << "https://%1/data" << QByteArray() << libcurlError("Error sending data", 28);
    }

    void unusableAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, firstReply);
        QFETCH(QString, transportError);
        if (!firstReply.isEmpty())
            server->enqueue(firstReply);
        options.address = address.arg(QStringLiteral("127.0.0.1:%1").arg(server->port()));
        options.connectTimeout = 300;
        const Outcome outcome = exchange();
        QCOMPARE(outcome.kinds, QStringList({"ENetHTTPClientException"}));
        QCOMPARE(outcome.messages, QStringList({transportError}));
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
        if (openssl.isEmpty()) {
#ifdef Q_OS_WIN
            QSKIP("no openssl command on this system's path");
#else
            QFAIL("no openssl command on the path (Debian's package openssl)");
#endif
        }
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
        // waitForStarted() only tells that the process exists. Connecting before it listens would
        // give code 7, a refused connection, instead of the certificate error.
        QVERIFY(QTest::qWaitFor([&] { return HttpTestServer::isListening(port); }, 5000));

        options.address = QStringLiteral("https://127.0.0.1:%1/data").arg(port);
        const Outcome outcome = exchange();
        // Stopped before the check, because a failed QCOMPARE returns from the test at once.
        tlsServer.kill();
        tlsServer.waitForFinished();
        // Code 60: the peer's certificate could not be verified. No request has been sent by then,
        // hence the message about sending.
        const QString transportError = libcurlError("Error sending data", 60);
        QCOMPARE(outcome.messages, QStringList({transportError}));
    }

    void redirects_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("followed");
        // Five redirects are the most that are followed; the next row adds one more to the same
        // list.
        QTest::newRow("five") << QList<int>{301, 302, 303, 307, 308} << true;
        QTest::newRow("six") << QList<int>{301, 302, 303, 307, 308, 300} << false;
        QTest::newRow("one") << QList<int>{302} << true;
    }

    void redirects()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, followed);
        for (int i = 0; i < statuses.size(); ++i) {
            // relative and absolute targets in turn, with a body that is read and dropped
            const QByteArray location = i % 2 ? server->url(QStringLiteral("/hop%1?n=%1").arg(i)).toLatin1()
                                              : "/hop" + QByteArray::number(i) + "?n=" + QByteArray::number(i);
            server->enqueue(HttpTestServer::reply(statuses.at(i), "Moved", "<a>moved</a>",
                                                  {"Location: " + location, "Content-Type: text/html"}));
        }
        // Queued in every row. After six redirects it must stay unused, since the exchange ends
        // before asking for it.
        server->enqueue(jsonReply(R"({"final":true})"));
        const Outcome outcome = exchange();

        if (followed) {
            QVERIFY2(!outcome.threw(), qPrintable(outcome.messages.join(u'|')));
            QCOMPARE(outcome.reply->status, 200);
            QCOMPARE(outcome.reply->text, QStringLiteral(R"({"final":true})"));
            // The reply keeps the address first asked for, not that of the last hop.
            QCOMPARE(outcome.reply->address, server->url(QString::fromLatin1(weatherPath)) + apiKey);
            QCOMPARE(server->requests().size(), statuses.size() + 1);
            for (int i = 0; i < statuses.size(); ++i)
                QCOMPARE(requestLine(1 + i),
                         "GET /hop" + QByteArray::number(i) + "?n=" + QByteArray::number(i) + " HTTP/1.1");
        } else {
            // This text carries no libcurl code, unlike the transport failures.
            const QString error = QStringLiteral("Maximum number of redirections (5) exceeded");
            QCOMPARE(outcome.kinds, QStringList({"ENetHTTPClientException"}));
            QCOMPARE(outcome.messages, QStringList({error}));
            // The first request and the targets /hop0 to /hop4 make six; /hop5, named by the sixth
            // redirect, would be the seventh.
            QCOMPARE(server->requests().size(), 6); // the sixth target is not requested
        }
    }

    // With no Location there is nowhere to go, so the 302 is handed to the caller as an ordinary
    // reply with its status and text, and not as a failure.
    void redirectWithoutLocationIsFinal()
    {
        server->enqueue(HttpTestServer::reply(302, "Found", R"({"moved":"nowhere"})"));
        const Outcome outcome = exchange();
        QVERIFY(!outcome.threw());
        QCOMPARE(outcome.reply->status, 302);
        QCOMPARE(outcome.reply->text, QStringLiteral(R"({"moved":"nowhere"})"));
        QCOMPARE(server->requests().size(), 1);
    }

    void gzipBody()
    {
        const QByteArray packed = readTestData(QStringLiteral("rest_weather.json.gz"));
        server->enqueue(
            HttpTestServer::reply(200, "OK", packed,
                                  {"Content-Type: application/json; charset=utf-8", "Content-Encoding: gzip"}));
        const Outcome outcome = exchange();
        QVERIFY(!outcome.threw());
        QCOMPARE(outcome.reply->text, QString::fromUtf8(readTestData(QStringLiteral("rest_weather.json"))));
        // Inflating serves the text alone: the body keeps the bytes as received, and the header
        // still says gzip, so the two go on matching.
        QCOMPARE(outcome.reply->body, packed);
        QCOMPARE(outcome.reply->Header("Content-Encoding"), QByteArray("gzip"));
        // The exchange does not ask for compression, yet it must inflate a reply that comes
        // compressed anyway.
        QVERIFY(!server->requests().at(0).contains("Accept-Encoding"));
    }

    // An empty content beside a body that is not empty means that the exchange gives no text for
    // it. The stored type is the header's value without its charset, which has been used up by the
    // decoding.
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
        // Byte 0x80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so
        // this row fails if the one is decoded as the other.
        QTest::newRow("windows-1252") << 200 << QByteArray("text/plain; charset=windows-1252") << QByteArray("\x80 5")
                                      << QStringLiteral("€ 5") << "text/plain";
        QTest::newRow("unknown charset is UTF-8")
            << 200 << QByteArray("text/plain; charset=x-no-such") << utf8 << leon << "text/plain";
        QTest::newRow("no charset is UTF-8")
            << 200 << QByteArray("application/json") << utf8 << leon << "application/json";
        QTest::newRow("no content type") << 200 << QByteArray() << utf8 << leon << "";
        // 0xC3 opens a two-byte character whose second byte never comes. It must show as one
        // replacement character and not vanish when the input ends.
        QTest::newRow("UTF-8 cut short at the end")
            << 200 << QByteArray("text/plain") << QByteArray("Le\xC3") << QStringLiteral("Le\uFFFD") << "text/plain";
        QTest::newRow("binary type") << 200 << QByteArray("image/png") << pixel << ""
                                     << "image/png";
        // The body is readable UTF-8, yet no text is given: the type decides, not the bytes. Its
        // case is ignored in the comparison but kept in the stored type.
        QTest::newRow("binary family") << 200 << QByteArray("Application/Octet-Stream") << utf8 << ""
                                       << "Application/Octet-Stream";
        QTest::newRow("svg is text") << 200 << QByteArray("image/svg+xml") << QByteArray("<svg/>") << "<svg/>"
                                     << "image/svg+xml";
        // A named charset outweighs the binary type, so this body is decoded where the row above
        // it without a charset is not.
        QTest::newRow("binary type naming a charset") << 200 << QByteArray("application/octet-stream; charset=utf-8")
                                                      << utf8 << leon << "application/octet-stream";
        // Error replies are decoded whatever their type, so that a server's explanation is not
        // lost.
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
        const Outcome outcome = exchange();
        QVERIFY(!outcome.threw());
        QCOMPARE(outcome.reply->text, content);
        // The raw bytes are there in every row, also where the text is empty.
        QCOMPARE(outcome.reply->body, body);
        QCOMPARE(outcome.reply->contentType, storedType);
    }

    // The cookies the replies set go back with the later GETs given the same jar.
    void cookies()
    {
        // Both exchanges are made from these options and so share the one jar; that is how cookies
        // outlive the exchange that received them.
        options.cookies = std::make_shared<CookieJar>();
        server->enqueue(
            HttpTestServer::reply(200, "OK", "{}", {"Set-Cookie: session=abc123; Path=/", "Set-Cookie: lang=es"}));
        // The second exchange takes two replies, this redirect and the one after it, so requests 1
        // and 2 both belong to it.
        server->enqueue(HttpTestServer::reply(302, "Found", "", {"Location: /next", "Set-Cookie: hop=1; Path=/"}));
        server->enqueue(jsonReply("{}"));
        QVERIFY(!exchange().threw());
        QVERIFY(!server->requests().at(0).contains("Cookie"));

        // a later exchange, and the GET after a redirect, carry every cookie so far
        QVERIFY(!exchange().threw());
        QCOMPARE(cookiesSent(*server, 1), QStringList({"lang=es", "session=abc123"}));
        // "lang" has no Path: it belongs under /data/2.5 and stays away from /next
        QCOMPARE(cookiesSent(*server, 2), QStringList({"hop=1", "session=abc123"}));
    }

    void percentEncodedKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("letters and digits") << "abc123" << QByteArray("abc123");
        QTest::newRow("blank") << "ab c" << QByteArray("ab%20c");
        QTest::newRow("non-ASCII letter") << QStringLiteral("é") << QByteArray("%C3%A9");
        QTest::newRow("angle brackets") << "<k>" << QByteArray("%3Ck%3E");
        // An escape that is already there stays: encoding the percent sign again would send
        // %2541bc, another key.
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
        const Outcome outcome = exchange();
        QVERIFY(!outcome.threw());
        QCOMPARE(requestLine(0), "GET " + weatherPath + sent + " HTTP/1.1");
        // The address in the reply is the encoded one that was sent, not the one put into the
        // options.
        QCOMPARE(outcome.reply->address, server->url(QString::fromLatin1(weatherPath + sent)));
        // the same normalisation on every run
        QVERIFY(!exchange().threw());
        QCOMPARE(requestLine(1), requestLine(0));
    }

    void invalidAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no host") << QStringLiteral("http://?APPID=%1");
        QTest::newRow("no host before the path") << QStringLiteral("http:///data?APPID=%1");
        QTest::newRow("port not a number") << QStringLiteral("http://127.0.0.1:port/data?APPID=%1");
        // Ports end at 65535.
        QTest::newRow("port too large") << QStringLiteral("http://127.0.0.1:70000/data?APPID=%1");
        QTest::newRow("unclosed IPv6 host") << QStringLiteral("http://[::1/data?APPID=%1");
        QTest::newRow("blank in the host") << QStringLiteral("http://my host/data?APPID=%1");
    }

    // Refused when the exchange is made, before anything is sent.
    void invalidAddress()
    {
        QFETCH(QString, address);
        options.address = address.arg(apiKey);
        // make() and not exchange(): the address must be refused before Run() is ever called.
        const Outcome outcome = make();
        QCOMPARE(outcome.kinds, QStringList({"ENetURIException"}));
        // The message quotes the address as it was given, with the key alone replaced by ***.
        QCOMPARE(outcome.messages, QStringList({"Invalid URL: \"" + address.arg(QStringLiteral("***")) + '"'}));
        QCOMPARE(server->requests().size(), 0);
    }

    void keyNeverInMessages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address"); // %1: the server, %2: the key
        QTest::addColumn<HttpTestServer::Script>("script");
        const QString path = QString::fromLatin1(weatherPath) + QStringLiteral("%2");
        QTest::newRow("invalid address") << apiKey << "http://:80" + path << HttpTestServer::Script();
        // A key with a blank can turn up in two forms, "my key" and "my%20key";
        // keyNeverInMessages() looks for both.
        QTest::newRow("invalid address, key with a blank") << "my key"
                                                           << "http://:80" + path << HttpTestServer::Script();
        QTest::newRow("refused") << apiKey
                                 << QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::unusedPort()) + path
                                 << HttpTestServer::Script();
        QTest::newRow("no answer") << apiKey << "%1" + path << HttpTestServer::Script().hold();
        // The target repeats the key, so a message that quoted the redirect's address would give
        // it away.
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
        // Six copies are what the redirect row uses up: the first request and the five redirects
        // followed. The other rows need one at most.
        for (int i = 0; i < 6; ++i)
            server->enqueue(script);
        options.keyParameter = QStringLiteral("APPID");
        options.key = key;
        // replace() and not arg(): arg() fills the lowest marker present, so in a row without %1
        // the server's address would land in the place of the key.
        options.address =
            QString(address).replace(QLatin1String("%1"), server->url()).replace(QLatin1String("%2"), key);
        // Keeps the row without an answer short; the default would hold it up for 30 s.
        options.readTimeout = 200;
        const Outcome outcome = exchange();
        QVERIFY(outcome.threw());
        for (const QString &message : outcome.messages) {
            QVERIFY2(!message.contains(key), qPrintable(message));
            QVERIFY2(!message.contains(QString(key).replace(u' ', QStringLiteral("%20"))), qPrintable(message));
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so moc's output has
// to be included below, after the full class.
TIEMPO_HTTP_TEST_MAIN(tst_HttpExchange)
#include "tst_httpexchange.moc"
