// SPDX-License-Identifier: MIT

#pragma once

#include "IRESTRequestWaitListener.h"

#include <vector>

// The application busy while a request waits for its exchange: the busy cursor over every
// window, the cursor that was there put back when the wait is over, however it ended; and
// on the application's thread the user's input dropped: mouse, wheel, key presses,
// shortcuts, context menus, touch, tablet, gestures, drag and drop and input method events
// that reach the wait's own event loop are dropped, never replayed; a key's release still
// reaches its widget. A loop nested in the wait (a modal box) gets its input as usual.
class BusyWait : public IRESTRequestWaitListener
{
    Q_OBJECT
public:
    explicit BusyWait(QObject *owner = nullptr);
    // A wait still open when this goes has its cursor put back and its input let through
    // again here.
    ~BusyWait() override;

    void WaitStarted() override;
    void WaitFinished() noexcept override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One entry per open wait, each with a busy cursor up: the level of the local loop
    // it runs; -1 for a wait off the application's thread, where user input never comes.
    std::vector<int> m_loopLevels;
};
