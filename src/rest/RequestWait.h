#pragma once

#include <QObject>

#include <functional>

// Runs work on a thread of its own while the calling thread waits for it in a local
// event loop. That loop handles whatever the application receives (paint and expose,
// the window manager's requests and pings, accessibility queries, timers, sockets,
// queued calls) except user input: mouse, wheel, keys, shortcuts, context menus, touch,
// tablet, gestures, drag and drop and input method events are dropped, never replayed.
// A loop nested in that one (a modal box) gets its input as usual.
class RequestWait : public QObject
{
    Q_OBJECT
public:
    // true when work finished; false when the loop was told to end first (the
    // application quits): then abandon was called, on this thread, to make work return
    // early. Either way work's thread has ended when Run returns. work must not throw.
    // Without an application object there is nothing to keep alive: work runs here.
    static bool Run(const std::function<void()> &work, const std::function<void()> &abandon);

    // Whether a Run is waiting on the calling thread.
    static bool IsWaiting();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit RequestWait(int loopLevel);

    int m_loopLevel; // the level of the loop whose input is dropped
};
