// SPDX-License-Identifier: MIT

#include "Socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <chrono>

namespace {

#ifdef _WIN32
using Native = SOCKET;
using PollEntry = WSAPOLLFD;
using AddressLength = int;

// Winsock is started once, by the first socket this process opens, and left to the
// end of the process.
bool started()
{
    // A function-local static runs its initialiser once, even with several threads arriving
    // together. A failure is remembered too: each later open then gives Invalid.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

int pollNow(PollEntry *entries, int count, int timeoutMs)
{
    return WSAPoll(entries, ULONG(count), timeoutMs);
}
#else
using Native = int;
using PollEntry = pollfd;
using AddressLength = socklen_t;

int pollNow(PollEntry *entries, int count, int timeoutMs)
{
    return ::poll(entries, nfds_t(count), timeoutMs);
}
#endif

Native native(Socket::Handle handle)
{
    return static_cast<Native>(handle);
}

// 127.0.0.1:port, as the socket calls take it.
sockaddr_in loopbackAddress(std::uint16_t port)
{
    // Address and port go in network byte order, hence htonl and htons; port 0 lets the system
    // choose when binding.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

namespace Socket {

#ifdef _WIN32

Handle open()
{
    if (!started())
        return Invalid;
    // as socket() makes them (overlapped), and not inherited
    const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? Invalid : Handle(s);
}

void close(Handle handle)
{
    ::closesocket(native(handle));
}

Handle accept(Handle listener)
{
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return Invalid;
    // an accepted socket takes the listener's mode; the POSIX one starts blocking
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    setNonBlocking(Handle(s), false);
    return Handle(s);
}

std::ptrdiff_t send(Handle handle, const char *bytes, std::size_t size)
{
    // Winsock raises no signal for a connection the peer closed
    return ::send(native(handle), bytes, int(size), 0);
}

std::ptrdiff_t receive(Handle handle, char *buffer, std::size_t size)
{
    return ::recv(native(handle), buffer, int(size), 0);
}

void shutdownSending(Handle handle)
{
    ::shutdown(native(handle), SD_SEND);
}

bool setNonBlocking(Handle handle, bool on)
{
    // FIONBIO takes its setting through a pointer, with non-zero meaning non-blocking.
    u_long mode = on ? 1 : 0;
    return ioctlsocket(native(handle), FIONBIO, &mode) == 0;
}

void setReuseAddress(Handle)
{
    // Winsock's SO_REUSEADDR would let another socket take the port over; a port that
    // closed connections hold does not keep a new listener from it there anyway.
}

void setReceiveBuffer(Handle handle, int bytes)
{
    ::setsockopt(native(handle), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
}

bool setMaxSegment(Handle, int)
{
    // Winsock has no option that sets the segment size offered
    return false;
}

Error lastError()
{
    // Winsock keeps its errors apart from errno, and a later call may replace them, so this has to
    // be asked right after the call that failed.
    switch (WSAGetLastError()) {
    case WSAEINTR: return Error::Interrupted;
    case WSAEWOULDBLOCK: return Error::WouldBlock;
    case WSAECONNRESET: return Error::Reset;
    default: return Error::Other;
    }
}

QString lastErrorText()
{
    // Fetched first, because the calls below may change the last error.
    const int code = WSAGetLastError();
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the function makes the buffer itself and stores its address in text,
    // which is why a pointer to the pointer is passed under a cast. System messages end in a line
    // break, which trimmed takes off.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString wording = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("Winsock error %1").arg(code);
    // Releases what FormatMessageW allocated; after a failure text is still null, which LocalFree
    // accepts.
    LocalFree(text);
    return wording;
}

bool openWake(Wake &wake)
{
    // WSAPoll takes sockets only: the wake is a connection to ourselves
    const Handle listener = open();
    // The listener gets a port of its own just for this pairing, and 0 stands for failure at
    // either step.
    const std::uint16_t port = listener == Invalid ? 0 : bindToLoopback(listener);
    if (port != 0 && listen(listener, 1)) {
        wake.sender = open();
        // One thread can do both ends: connect completes once the connection is in the listener's
        // backlog, before accept takes it out.
        if (wake.sender != Invalid && connect(wake.sender, port))
            wake.receiver = accept(listener);
    }
    // The connected pair does not need the listener any more.
    if (listener != Invalid)
        close(listener);
    if (wake.receiver != Invalid)
        return true;
    closeWake(wake);
    return false;
}

void wake(const Wake &wake)
{
    // Lets stop be called on a server that was not started or has already stopped.
    if (wake.sender == Invalid)
        return;
    const char byte = 'x';
    ::send(native(wake.sender), &byte, 1, 0);
}

void closeWake(Wake &wake)
{
    // Setting each end to Invalid makes a second call harmless; otherwise it could close a handle
    // the system has since given to something else.
    for (Handle *end : {&wake.receiver, &wake.sender}) {
        if (*end != Invalid)
            close(*end);
        *end = Invalid;
    }
}

#else

Handle open()
{
    // SOCK_CLOEXEC marks the socket in the same call that makes it, so a process started from
    // another thread cannot inherit it in between.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void close(Handle handle)
{
    ::close(native(handle));
}

Handle accept(Handle listener)
{
    // accept4 makes the connection blocking whatever the listener is
    return ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

std::ptrdiff_t send(Handle handle, const char *bytes, std::size_t size)
{
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default. With it the call fails and the caller sees a negative result.
    return ::send(native(handle), bytes, size, MSG_NOSIGNAL);
}

std::ptrdiff_t receive(Handle handle, char *buffer, std::size_t size)
{
    return ::recv(native(handle), buffer, size, 0);
}

void shutdownSending(Handle handle)
{
    ::shutdown(native(handle), SHUT_WR);
}

bool setNonBlocking(Handle handle, bool on)
{
    // The present flags are read first so that only O_NONBLOCK changes and the others are kept.
    const int flags = ::fcntl(native(handle), F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(native(handle), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

void setReuseAddress(Handle handle)
{
    // Allows binding to a port that closed connections still hold in TIME_WAIT.
    const int on = 1;
    ::setsockopt(native(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void setReceiveBuffer(Handle handle, int bytes)
{
    ::setsockopt(native(handle), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool setMaxSegment(Handle handle, int bytes)
{
    // The result tells whether the system took the option; SilentListener passes it on as
    // holdsSenders.
    return ::setsockopt(native(handle), IPPROTO_TCP, TCP_MAXSEG, &bytes, sizeof bytes) == 0;
}

Error lastError()
{
    // errno is overwritten by later calls, so this must follow the failed call directly. The
    // second label is compiled only where the two values differ, since equal case labels are an
    // error.
    switch (errno) {
    case EINTR: return Error::Interrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return Error::WouldBlock;
    case ECONNRESET: return Error::Reset;
    default: return Error::Other;
    }
}

QString lastErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool openWake(Wake &wake)
{
    // poll watches pipes as well as sockets, so a pipe is enough: ends[0] is read from and ends[1]
    // written to.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    wake.receiver = ends[0];
    wake.sender = ends[1];
    return true;
}

void wake(const Wake &wake)
{
    if (wake.sender == Invalid)
        return;
    // The value of the byte does not matter; waitFor only looks at whether the receiver has
    // something to read.
    const char byte = 'x';
    [[maybe_unused]] const ssize_t written = ::write(native(wake.sender), &byte, 1);
}

void closeWake(Wake &wake)
{
    for (Handle *end : {&wake.receiver, &wake.sender}) {
        if (*end != Invalid)
            ::close(native(*end));
        *end = Invalid;
    }
}

#endif

std::uint16_t bindToLoopback(Handle handle)
{
    // Port 0 asks the system for a free port, and getsockname then tells which one it chose. A
    // return of 0 therefore means failure.
    sockaddr_in address = loopbackAddress(0);
    if (::bind(native(handle), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 0;
    AddressLength length = sizeof address;
    if (::getsockname(native(handle), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool listen(Handle handle, int backlog)
{
    return ::listen(native(handle), backlog) == 0;
}

bool connect(Handle handle, std::uint16_t port)
{
    // On a blocking socket this waits for the outcome; a port where nothing listens refuses, which
    // gives false.
    const sockaddr_in address = loopbackAddress(port);
    return ::connect(native(handle), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

Wait waitFor(Handle handle, Handle wake, int timeoutMs, Event event)
{
    // A fixed end time keeps interruptions from stretching the wait. With a negative timeoutMs it
    // is not used and the wait has no limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const short events = event == Event::Readable ? POLLIN : POLLOUT;
    for (;;) {
        // the wake first: a server that stops is told so even when the handle is ready
        PollEntry entries[2] = {};
        // Invalid handles are left out and the rest packed from the front. With both given, the
        // wake is entry 0 and the handle entry 1; without a wake, the handle is entry 0 and wakeAt
        // stays -1.
        int count = 0;
        int wakeAt = -1;
        if (wake != Invalid) {
            entries[count] = {native(wake), POLLIN, 0};
            wakeAt = count++;
        }
        if (handle != Invalid)
            entries[count++] = {native(handle), events, 0};
        int left = -1;
        if (timeoutMs >= 0) {
            left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            // A negative timeout would make poll wait forever, so a deadline already passed
            // becomes 0: one look without waiting.
            if (left < 0)
                left = 0;
        }
        const int n = pollNow(entries, count, left);
        if (n < 0 && lastError() == Error::Interrupted)
            continue;
        // A failed poll is reported as Stopping, so that callers give up instead of trying again
        // without end.
        if (n < 0)
            return Wait::Stopping;
        // Any event on the wake counts, a closed or failed end included.
        if (wakeAt >= 0 && entries[wakeAt].revents)
            return Wait::Stopping;
        if (n == 0)
            return Wait::TimedOut;
        // Ready also covers a handle that was hung up or has an error; the caller's next receive
        // or send shows which.
        return Wait::Ready;
    }
}

} // namespace Socket
