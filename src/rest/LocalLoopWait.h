// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

#include <functional>

// Runs work on the WorkerThread while the calling thread waits for it in a local event
// loop, which handles whatever the thread receives meanwhile (what the user's input
// becomes during the wait is the wait listeners' business). The wait ends early when the
// application quits. Waits do not nest on one thread: the worker serves one at a time.
class LocalLoopWait : public QObject
{
    Q_OBJECT
public:
    // true when work finished; false when the application quits first: then abandon was
    // called, on this thread, to make work return early. A quit asked for before Run
    // (even one not handled yet) means work never starts; a quit that comes in the same
    // pass of the loop as work's end makes Run false all the same. Either way work has
    // returned when Run returns. work must not throw. Without an application
    // object there is nothing to keep alive: work runs here.
    static bool Run(const std::function<void()> &work, const std::function<void()> &abandon);

    // Whether a Run is waiting on the calling thread.
    static bool IsRunning();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LocalLoopWait() = default;

    bool m_quitSeen = false;       // the application was told to quit during Run
    std::function<void()> m_start; // starts the work, once the loop runs
};
