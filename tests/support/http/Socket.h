// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The socket calls of the loopback test servers and listeners, alike on POSIX and on
// Winsock: the other files of this folder reach the socket API only through here, so
// Socket.cpp is the one place that knows the platform. Every socket is TCP over IPv4,
// and no child process inherits it.
namespace Socket {

// A socket, or a pipe's end where the wake is a pipe; wide enough for Winsock's SOCKET.
using Handle = std::intptr_t;
constexpr Handle Invalid = -1;

// A new TCP socket, blocking; Invalid when it fails.
Handle open();
void close(Handle handle);

// Binds the socket to a free port on 127.0.0.1 and returns that port; 0 when it fails.
std::uint16_t bindToLoopback(Handle handle);
bool listen(Handle handle, int backlog);
// The next connection waiting at the listener, blocking whatever the listener is;
// Invalid when there is none or it fails.
Handle accept(Handle listener);
// Connects to port on 127.0.0.1: true when connected now (a non-blocking socket's
// connect that is still under way returns false).
bool connect(Handle handle, std::uint16_t port);
// Sends what it can of the bytes, never raising SIGPIPE; the count sent, or -1.
std::ptrdiff_t send(Handle handle, const char *bytes, std::size_t size);
// Receives up to size bytes: the count, 0 when the peer has closed, or -1.
std::ptrdiff_t receive(Handle handle, char *buffer, std::size_t size);
// Sends a FIN after what was sent; receiving goes on.
void shutdownSending(Handle handle);

bool setNonBlocking(Handle handle, bool on);
// Lets a new listener take a port that closed connections still hold.
void setReuseAddress(Handle handle);
// The receive buffer's size, which bounds the window offered to the peer.
void setReceiveBuffer(Handle handle, int bytes);
// The segment size offered to the peer, where the platform lets it be set: false where not.
bool setMaxSegment(Handle handle, int bytes);

// What made the last failed call of this thread fail, as far as callers tell it apart.
enum class Error { Interrupted, WouldBlock, Reset, Other };
Error lastError();
// The platform's wording of the last failure of this thread.
QString lastErrorText();

// What a wait came to: handle ready, time up, or the wake seen (or the wait failed).
enum class Wait { Ready, TimedOut, Stopping };
enum class Event { Readable, Writable };

// Waits until handle is ready for event (when it is Invalid, only for the time) unless
// wake becomes readable, the sign that the server stops (Invalid: no wake). timeoutMs
// -1: no limit.
Wait waitFor(Handle handle, Handle wake, int timeoutMs, Event event = Event::Readable);

// What tells a server thread waiting in waitFor to stop: a pipe where the platform
// polls pipes, else a connected pair of loopback sockets. Wait on receiver.
struct Wake {
    Handle receiver = Invalid;
    Handle sender = Invalid;
};
bool openWake(Wake &wake);
// Makes receiver readable for good; nothing when the wake is not open.
void wake(const Wake &wake);
void closeWake(Wake &wake);

} // namespace Socket
