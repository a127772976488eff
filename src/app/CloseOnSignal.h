// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

class QSocketNotifier;

// While it exists, SIGTERM (a session that ends, kill), SIGINT (Ctrl+C in a terminal) and
// SIGHUP (the terminal gone) close every window as their close buttons would, so the
// program ends through its usual path with exit code 0. A second such signal ends it at
// once, should closing hang; a signal ignored at start stays ignored. CloseOnSessionEnd's
// watch on Unix.
class CloseOnSignal : public QObject
{
public:
    CloseOnSignal();
    ~CloseOnSignal() override;

private:
    static void Handle(int signal);
    void Close();

    QSocketNotifier *m_notifier = nullptr;
};
