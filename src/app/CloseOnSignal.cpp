// SPDX-License-Identifier: MIT

#include "CloseOnSignal.h"

#include "ErrorDisplay.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// what each of them did before, given back on destruction
struct sigaction previous[std::size(EndSignals)];

// A handler may only write to a descriptor; the event loop reads the other end.
int pipeEnds[2] = {-1, -1};

} // namespace

CloseOnSignal::CloseOnSignal()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        qFatal("CloseOnSignal: socketpair failed (errno %d)", errno);
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloseOnSignal::Close);

    struct sigaction action = {};
    action.sa_handler = &CloseOnSignal::Handle;
    sigemptyset(&action.sa_mask);
    // the first signal asks politely; the default action answers the next
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(EndSignals); ++i) {
        ::sigaction(EndSignals[i], nullptr, &previous[i]);
        // a signal ignored when we started (nohup, a shell's background job) stays ignored
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(EndSignals[i], &action, nullptr);
    }
}

CloseOnSignal::~CloseOnSignal()
{
    for (size_t i = 0; i < std::size(EndSignals); ++i)
        ::sigaction(EndSignals[i], &previous[i], nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void CloseOnSignal::Handle(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = savedErrno;
}

void CloseOnSignal::Close()
{
    char bytes[16];
    while (::read(pipeEnds[1], bytes, sizeof bytes) > 0) {
    }
    ErrorDisplay::Guard([] { QApplication::closeAllWindows(); });
}
