// SPDX-License-Identifier: MIT

#include "HttpTestServer.h"

// Plays queued scripts to clients over loopback sockets, one connection at a time, on the thread
// that start makes. run accepts a connection; serve reads its request and walks the steps of the
// script at the front of the queue; the test thread meanwhile follows the recorded requests, byte
// counts and hang-ups. m_mutex guards those records along with the queue, the releases and the
// stop flag. stop sets the flag first and then wakes the thread out of its socket waits.
HttpTestServer::Script &HttpTestServer::Script::send(const QByteArray &bytes)
{
    m_steps.append({Step::Send, bytes, 0});
    return *this;
}

HttpTestServer::Script &HttpTestServer::Script::sendRepeated(const QByteArray &bytes, qint64 times)
{
    // The bytes are stored once and serve loops over them: 1024 bytes sent 1000 times cost 1024
    // bytes here, not a megabyte.
    m_steps.append({Step::Send, bytes, 0, times});
    return *this;
}

HttpTestServer::Script &HttpTestServer::Script::pause(int milliseconds)
{
    m_steps.append({Step::Pause, {}, milliseconds});
    return *this;
}

HttpTestServer::Script &HttpTestServer::Script::hold()
{
    m_steps.append({Step::Hold, {}, 0});
    return *this;
}

HttpTestServer::Script &HttpTestServer::Script::waitForRelease()
{
    m_steps.append({Step::Gate, {}, 0});
    return *this;
}

HttpTestServer::HttpTestServer() = default;

HttpTestServer::~HttpTestServer()
{
    stop();
}

bool HttpTestServer::start()
{
    // A joinable thread means the server already runs, so a second start changes nothing and keeps
    // the port.
    if (m_thread.joinable())
        return true;
    if (!Socket::openWake(m_wake))
        return false;

    m_listener = Socket::open();
    if (m_listener == Socket::Invalid)
        return false;
    Socket::setReuseAddress(m_listener);
    m_port = Socket::bindToLoopback(m_listener);
    // bindToLoopback answers 0 when it fails, which is never a port a client could be given.
    if (m_port == 0 || !Socket::listen(m_listener, 16)) {
        Socket::close(m_listener);
        m_listener = Socket::Invalid;
        return false;
    }
    {
        // Cleared before the thread exists: after an earlier stop the flag is still set, and run
        // would otherwise return after its first connection.
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void HttpTestServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Nothing reads the wake byte, so it stays pending: each later wait of the thread also reports
    // Stopping, not just the one it interrupts.
    Socket::wake(m_wake);
    // The thread waits on the listener and on the wake, so both are closed only after it has
    // ended.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener != Socket::Invalid)
        Socket::close(m_listener);
    m_listener = Socket::Invalid;
    Socket::closeWake(m_wake);
}

QString HttpTestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
}

void HttpTestServer::enqueue(const Script &script)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(script);
}

void HttpTestServer::enqueue(const QByteArray &bytes)
{
    enqueue(Script().send(bytes));
}

QList<QByteArray> HttpTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool HttpTestServer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first wait, so requests that arrived earlier count and
    // the call returns at once; on a timeout the result is false.
    return m_requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_requests.size() >= count; });
}

void HttpTestServer::release()
{
    std::lock_guard lock(m_mutex);
    // Releases are counted, not signalled, so one given before a script reaches its gate is not
    // lost. Two releases let two gates pass.
    ++m_releases;
}

qsizetype HttpTestServer::bytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_bytesSent;
}

QList<qsizetype> HttpTestServer::hangUps() const
{
    std::lock_guard lock(m_mutex);
    return m_hangUps;
}

bool HttpTestServer::waitForHangUps(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_hungUp.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_hangUps.size() >= count; });
}

QByteArray HttpTestServer::reply(int status, const QByteArray &reason, const QByteArray &body,
                                 const QList<QByteArray> &headerLines, const QByteArray &version,
                                 bool withContentLength)
{
    QByteArray bytes = version + ' ' + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray &line : headerLines)
        bytes += line + "\r\n";
    if (withContentLength)
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

std::uint16_t HttpTestServer::unusedPort()
{
    const Socket::Handle socket = Socket::open();
    const std::uint16_t port = Socket::bindToLoopback(socket);
    Socket::close(socket); // bound but never listening: the port is free and refuses connections
    return port;
}

bool HttpTestServer::isListening(std::uint16_t port)
{
    const Socket::Handle socket = Socket::open();
    const bool listening = Socket::connect(socket, port);
    Socket::close(socket);
    return listening;
}

void HttpTestServer::run()
{
    for (;;) {
        // No timeout: the thread sleeps until a client connects or stop writes to the wake.
        if (Socket::waitFor(m_listener, m_wake.receiver, -1) != Socket::Wait::Ready)
            return;
        const Socket::Handle connection = Socket::accept(m_listener);
        // A client may be gone again before it is accepted; that must not end the server.
        if (connection == Socket::Invalid)
            continue;
        serve(connection);
        // FIN after the last byte, so the client reads everything that was sent
        Socket::shutdownSending(connection);
        Socket::close(connection);
        // Covers a stop that arrived while the connection was being served. The lock is taken only
        // now, since serve locks the same mutex itself.
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

bool HttpTestServer::readRequest(Socket::Handle connection, QByteArray &request)
{
    char buffer[4096];
    // The blank line may be split between two reads, so the whole request is searched again each
    // time. Body bytes that arrive in the same read as the end of the headers stay in request.
    while (!request.contains("\r\n\r\n")) {
        if (Socket::waitFor(connection, m_wake.receiver, -1) != Socket::Wait::Ready)
            return false;
        const std::ptrdiff_t n = Socket::receive(connection, buffer, sizeof buffer);
        if (n < 0 && Socket::lastError() == Socket::Error::Interrupted)
            continue;
        // 0 means that the client closed its side before the headers were complete.
        if (n <= 0)
            return false;
        request.append(buffer, n);
    }
    return true;
}

bool HttpTestServer::send(Socket::Handle connection, const QByteArray &bytes, qsizetype &sent)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes: with 10 to send and 4 taken, the next call
        // starts at offset 4 with 6 left.
        const std::ptrdiff_t n = Socket::send(connection, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && Socket::lastError() == Socket::Error::Interrupted)
            continue;
        if (n <= 0)
            return false;
        done += n;
        sent += n;
        // Counted after each partial write, so that bytesSent shows progress while a long step is
        // still running.
        std::lock_guard lock(m_mutex);
        m_bytesSent += n;
    }
    return true;
}

void HttpTestServer::hungUp(qsizetype sent)
{
    {
        std::lock_guard lock(m_mutex);
        m_hangUps.append(sent);
    }
    m_hungUp.notify_all();
}

void HttpTestServer::serve(Socket::Handle connection)
{
    QByteArray request;
    const bool complete = readRequest(connection, request);
    Script script;
    bool haveScript = false;
    {
        std::lock_guard lock(m_mutex);
        // An incomplete request is recorded too but takes no script. A connection closed without
        // sending anything, as isListening makes, leaves no record and leaves the queue as it was.
        if (!request.isEmpty())
            m_requests.append(request);
        if (complete && !m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
            haveScript = true;
        }
    }
    // Told before the script is played, so a test can act on the request while the reply is still
    // stalled.
    m_requestArrived.notify_all();
    if (!haveScript)
        return;

    // Stalls end early when the client closes the connection; reading while waiting
    // tells. false: the client is gone (or the server stops).
    const auto stillThere = [&](Socket::Wait wait) {
        if (wait == Socket::Wait::Stopping)
            return false;
        if (wait == Socket::Wait::TimedOut)
            return true;
        char buffer[1024];
        const std::ptrdiff_t n = Socket::receive(connection, buffer, sizeof buffer);
        // Bytes the client sends during a stall are read and dropped; they only prove that it is
        // still there. An end of stream or an error other than an interruption means it is gone.
        return !(n == 0 || (n < 0 && Socket::lastError() != Socket::Error::Interrupted));
    };
    qsizetype sent = 0;
    const auto ended = [&](Socket::Wait wait) {
        // A stop of the server is not the client's doing, so it is not recorded as a hang-up.
        if (wait != Socket::Wait::Stopping)
            hungUp(sent);
    };
    for (const Script::Step &step : std::as_const(script.m_steps)) {
        switch (step.kind) {
        case Script::Step::Send:
            for (qint64 i = 0; i < step.times; ++i) {
                // A failed write means the client no longer takes the reply; sent then holds what
                // went out over all steps so far.
                if (!send(connection, step.bytes, sent))
                    return hungUp(sent);
            }
            break;
        case Script::Step::Pause: {
            // a client that gives up during the stall ends the script early
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
            for (;;) {
                // Worked out anew on each turn, so that incoming data does not lengthen the stall:
                // in a pause of 20 ms, bytes arriving after 5 ms leave 15 ms to wait.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0)
                    break;
                const Socket::Wait wait = Socket::waitFor(connection, m_wake.receiver, int(left));
                if (wait == Socket::Wait::TimedOut)
                    break;
                if (!stillThere(wait))
                    return ended(wait);
            }
            break;
        }
        case Script::Step::Hold:
            // Left only by returning, so control does not run on into the gate below.
            for (;;) {
                const Socket::Wait wait = Socket::waitFor(connection, m_wake.receiver, -1);
                if (!stillThere(wait))
                    return ended(wait);
            }
        case Script::Step::Gate:
            for (;;) {
                {
                    // The lock lasts for this block only; kept during the wait below, it would
                    // block release and the test's queries. The break leaves the loop, and one
                    // release is used up.
                    std::lock_guard lock(m_mutex);
                    if (m_releases > 0) {
                        --m_releases;
                        break;
                    }
                }
                // the release is looked for between short waits for the client
                const Socket::Wait wait = Socket::waitFor(connection, m_wake.receiver, 10);
                if (!stillThere(wait))
                    return ended(wait);
            }
            break;
        }
    }
}
