// SPDX-License-Identifier: MIT

#include "HttpTestServer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

HttpTestServer::Script &HttpTestServer::Script::send(const QByteArray &bytes)
{
    m_steps.append({Step::Send, bytes, 0});
    return *this;
}

HttpTestServer::Script &HttpTestServer::Script::sendRepeated(const QByteArray &bytes, qint64 times)
{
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
    if (m_thread.joinable())
        return true;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    m_port = bindToLoopback(m_listener);
    if (m_port == 0 || ::listen(m_listener, 16) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    {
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
    if (m_wakeWrite >= 0) {
        const char byte = 'x';
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int *fd : {&m_listener, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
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
    return m_requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_requests.size() >= count; });
}

void HttpTestServer::release()
{
    std::lock_guard lock(m_mutex);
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::uint16_t port = bindToLoopback(fd);
    ::close(fd); // bound but never listening: the port is free and refuses connections
    return port;
}

bool HttpTestServer::isListening(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress(port);
    const bool listening = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return listening;
}

void HttpTestServer::run()
{
    for (;;) {
        if (waitFor(m_listener, m_wakeRead, -1) != SocketWait::Ready)
            return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        // FIN after the last byte, so the client reads everything that was sent
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

bool HttpTestServer::readRequest(int connection, QByteArray &request)
{
    char buffer[4096];
    while (!request.contains("\r\n\r\n")) {
        if (waitFor(connection, m_wakeRead, -1) != SocketWait::Ready)
            return false;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        request.append(buffer, n);
    }
    return true;
}

bool HttpTestServer::send(int connection, const QByteArray &bytes, qsizetype &sent)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(connection, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
        sent += n;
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

void HttpTestServer::serve(int connection)
{
    QByteArray request;
    const bool complete = readRequest(connection, request);
    Script script;
    bool haveScript = false;
    {
        std::lock_guard lock(m_mutex);
        if (!request.isEmpty())
            m_requests.append(request);
        if (complete && !m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
            haveScript = true;
        }
    }
    m_requestArrived.notify_all();
    if (!haveScript)
        return;

    // Stalls end early when the client closes the connection; reading while waiting
    // tells. false: the client is gone (or the server stops).
    const auto stillThere = [&](SocketWait wait) {
        if (wait == SocketWait::Stopping)
            return false;
        if (wait == SocketWait::TimedOut)
            return true;
        char buffer[1024];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        return !(n == 0 || (n < 0 && errno != EINTR));
    };
    qsizetype sent = 0;
    const auto ended = [&](SocketWait wait) {
        if (wait != SocketWait::Stopping)
            hungUp(sent);
    };
    for (const Script::Step &step : std::as_const(script.m_steps)) {
        switch (step.kind) {
        case Script::Step::Send:
            for (qint64 i = 0; i < step.times; ++i) {
                if (!send(connection, step.bytes, sent))
                    return hungUp(sent);
            }
            break;
        case Script::Step::Pause: {
            // a client that gives up during the stall ends the script early
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0)
                    break;
                const SocketWait wait = waitFor(connection, m_wakeRead, int(left));
                if (wait == SocketWait::TimedOut)
                    break;
                if (!stillThere(wait))
                    return ended(wait);
            }
            break;
        }
        case Script::Step::Hold:
            for (;;) {
                const SocketWait wait = waitFor(connection, m_wakeRead, -1);
                if (!stillThere(wait))
                    return ended(wait);
            }
        case Script::Step::Gate:
            for (;;) {
                {
                    std::lock_guard lock(m_mutex);
                    if (m_releases > 0) {
                        --m_releases;
                        break;
                    }
                }
                // the release is looked for between short waits for the client
                const SocketWait wait = waitFor(connection, m_wakeRead, 10);
                if (!stillThere(wait))
                    return ended(wait);
            }
            break;
        }
    }
}
