// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

#include <functional>

// Runs work on a worker thread while the calling thread waits for it in a local event
// loop. The worker is one thread, started by the first Run and kept for the next ones,
// which it serves one at a time. That loop handles whatever the application receives (paint and expose,
// the window manager's requests and pings, accessibility queries, timers, sockets,
// queued calls) except user input: mouse, wheel, keys, shortcuts, context menus, touch,
// tablet, gestures, drag and drop and input method events are dropped, never replayed.
// A loop nested in that one (a modal box) gets its input as usual.
class RequestWait : public QObject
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
    static bool IsWaiting();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit RequestWait(int loopLevel);

    int m_loopLevel;               // the level of the loop whose input is dropped
    bool m_quitSeen = false;       // the application was told to quit during Run
    std::function<void()> m_start; // starts the work, once the loop runs
};
