// SPDX-License-Identifier: MIT

#pragma once

#include "Socket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// A real HTTP/1.x server on 127.0.0.1 for the tests, running on its own thread.
//
// Every accepted connection first has its request read (up to the blank line that
// ends the headers) and recorded byte for byte; then the next queued Script is played
// on that connection, and the connection is closed. A connection that finds the queue
// empty is closed without an answer. Connections are served one after the other.
//
//     HttpTestServer server;
//     QVERIFY(server.start());
//     server.enqueue(HttpTestServer::reply(200, "OK", R"({"a":1})",
//                                          {"Content-Type: application/json"}));
//     client.SetBaseURL(server.url("/data?x=1"));
//     ... run the request ...
//     QCOMPARE(server.requests().size(), 1);
//     QVERIFY(server.requests().at(0).startsWith("GET /data?x=1 HTTP/1.1\r\n"));
class HttpTestServer
{
public:
    // What is done on one connection after its request was read, step by step.
    class Script
    {
    public:
        // Writes these exact bytes.
        Script &send(const QByteArray &bytes);
        // Writes these bytes so many times over (a large body without a large buffer).
        Script &sendRepeated(const QByteArray &bytes, qint64 times);
        // Waits this long before the next step (a stall).
        Script &pause(int milliseconds);
        // Sends nothing more and keeps the connection open until the client closes it
        // or the server stops ("accepts and never answers" when it is the only step).
        Script &hold();
        // Waits until the test calls release() (a stall that the test ends), or the
        // client closes the connection, which ends the script.
        Script &waitForRelease();

    private:
        friend class HttpTestServer;
        struct Step {
            enum Kind { Send, Pause, Hold, Gate } kind;
            QByteArray bytes;
            int milliseconds = 0;
            qint64 times = 1;
        };
        QList<Step> m_steps;
    };

    HttpTestServer();
    ~HttpTestServer(); // stops the server
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    // Listens on 127.0.0.1 at a free port and starts the serving thread.
    bool start();
    // Closes every connection and joins the thread. Safe to call twice.
    void stop();

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which should start with "/").
    QString url(const QString &path = QString()) const;

    // Queues a script for the next connection that arrives.
    void enqueue(const Script &script);
    // Shorthand: the next connection receives exactly these bytes, then is closed.
    void enqueue(const QByteArray &bytes);

    // The raw bytes of every request received so far (request line and headers,
    // ending in "\r\n\r\n"), oldest first. A request counts as soon as it was read.
    QList<QByteArray> requests() const;
    // Waits (up to timeoutMs) until at least count requests were received.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // Lets one script waiting in waitForRelease go on (or the next one to get there).
    void release();
    // The bytes the scripts have sent so far, over all connections.
    qsizetype bytesSent() const;
    // For each connection that the client closed while its script still ran, oldest
    // first: the bytes the script had sent on it by then.
    QList<qsizetype> hangUps() const;
    // Waits (up to timeoutMs) until the client closed at least count connections.
    bool waitForHangUps(int count, int timeoutMs = 5000) const;

    // A whole reply: status line "<version> <status> <reason>", the header lines as
    // given (each without CR LF), "Content-Length" unless withContentLength is false
    // (then the body ends where the connection ends), a blank line and the body.
    static QByteArray reply(int status, const QByteArray &reason, const QByteArray &body = QByteArray(),
                            const QList<QByteArray> &headerLines = {},
                            const QByteArray &version = QByteArrayLiteral("HTTP/1.1"), bool withContentLength = true);
    // A port on 127.0.0.1 where nothing listens (a connection there is refused).
    static std::uint16_t unusedPort();
    // Whether a connection to port on 127.0.0.1 is accepted now.
    static bool isListening(std::uint16_t port);

private:
    void run();
    void serve(Socket::Handle connection);
    bool readRequest(Socket::Handle connection, QByteArray &request);
    bool send(Socket::Handle connection, const QByteArray &bytes, qsizetype &sent);
    void hungUp(qsizetype sent);

    Socket::Handle m_listener = Socket::Invalid;
    Socket::Wake m_wake;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_requestArrived;
    mutable std::condition_variable m_hungUp;
    std::deque<Script> m_scripts;
    QList<QByteArray> m_requests;
    QList<qsizetype> m_hangUps;
    qsizetype m_bytesSent = 0;
    int m_releases = 0;
    bool m_stopping = false;
};
