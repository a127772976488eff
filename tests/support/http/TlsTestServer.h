// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
// its socket, which closedConnections() counts.
class TlsTestServer
{
public:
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
    void serve(int connection);

    std::unique_ptr<Tls> m_tls;
    QByteArray m_certificate;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_closed;
    std::deque<QByteArray> m_replies;
    QList<QByteArray> m_requests;
    int m_closedConnections = 0;
};
