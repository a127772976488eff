// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

// CMake builds the server only where it finds OpenSSL for the target (not for Windows),
// and says which through TIEMPO_TLS_TEST_SERVER: this header is the one place in the
// code that looks at it. Without the server, TlsTestServer is a stand-in that never
// starts, and the tests skip their HTTPS cases with TIEMPO_NEEDS_TLS_TEST_SERVER below.
#if TIEMPO_TLS_TEST_SERVER

#include "Socket.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// A real HTTPS server on 127.0.0.1 for the tests, running on its own thread, with a key
// and a self-signed certificate for 127.0.0.1 made when it starts (trust certificate() to
// reach it).
//
// Each connection, one after the other: the handshake, the request read up to its blank
// line and recorded, the next queued reply written; then the server only reads. It never
// answers the client's close_notify, so the connection ends only when the client closes
// its socket, which waitForClosedConnections() counts.
class TlsTestServer
{
public:
    // Whether this build has the server.
    static constexpr bool Built = true;

    TlsTestServer();
    ~TlsTestServer(); // stops the server
    TlsTestServer(const TlsTestServer &) = delete;
    TlsTestServer &operator=(const TlsTestServer &) = delete;

    // Makes the key and certificate, listens on a free port and starts the thread.
    bool start();
    // Closes every connection and joins the thread. Safe to call twice.
    void stop();

    // "https://127.0.0.1:<port>" followed by path.
    QString url(const QString &path = QString()) const;
    // The server's certificate, PEM.
    QByteArray certificate() const { return m_certificate; }

    // The next connection receives exactly these bytes after its request.
    void enqueue(const QByteArray &reply);
    // The raw bytes of every request received so far, oldest first.
    QList<QByteArray> requests() const;
    // Waits (up to timeoutMs) until the client's side of at least count connections ended.
    bool waitForClosedConnections(int count, int timeoutMs) const;

private:
    struct Tls;
    void run();
    void serve(Socket::Handle connection);

    std::unique_ptr<Tls> m_tls;
    QByteArray m_certificate;
    Socket::Handle m_listener = Socket::Invalid;
    Socket::Wake m_wake;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_closed;
    std::deque<QByteArray> m_replies;
    QList<QByteArray> m_requests;
    int m_closedConnections = 0;
};

#else

// The same calls where this build has no server: it never starts.
class TlsTestServer
{
public:
    static constexpr bool Built = false;

    bool start() { return false; }
    void stop() {}
    QString url(const QString & = QString()) const { return QString(); }
    QByteArray certificate() const { return QByteArray(); }
    void enqueue(const QByteArray &) {}
    QList<QByteArray> requests() const { return {}; }
    bool waitForClosedConnections(int, int) const { return false; }
};

#endif

// Skips the running test (or its data row) where this build has no TlsTestServer.
#define TIEMPO_NEEDS_TLS_TEST_SERVER()                                                                   \
    do {                                                                                                 \
        if (!TlsTestServer::Built)                                                                       \
            QSKIP("no HTTPS test server in this build: CMake found no OpenSSL for the target platform"); \
    } while (false)
