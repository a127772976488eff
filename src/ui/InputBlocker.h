// SPDX-License-Identifier: MIT

#pragma once

#include "IRESTRequestWaitListener.h"

#include <vector>

// Drops the user's input while a request waits for its exchange on the application's
// thread: mouse, wheel, key presses, shortcuts, context menus, touch, tablet, gestures,
// drag and drop and input method events that reach the wait's own event loop are dropped,
// never replayed; a key's release still reaches its widget. A loop nested in the wait (a
// modal box) gets its input as usual.
class InputBlocker : public IRESTRequestWaitListener
{
    Q_OBJECT
public:
    explicit InputBlocker(QObject *owner = nullptr);
    // A wait still open when this goes has its input let through again here.
    ~InputBlocker() override;

    void WaitStarted() override;
    void WaitFinished() noexcept override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The level of the local loop each open wait runs; -1 for a wait off the
    // application's thread, where user input never comes.
    std::vector<int> m_loopLevels;
};
