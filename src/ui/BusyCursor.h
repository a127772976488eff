// SPDX-License-Identifier: MIT

#pragma once

#include "IRESTRequestWaitListener.h"

// Shows the busy cursor over every window of the application while a request waits for
// its exchange, and puts back the cursor that was there when the wait is over, however
// it ended.
class BusyCursor : public IRESTRequestWaitListener
{
    Q_OBJECT
public:
    explicit BusyCursor(QObject *owner = nullptr);
    // A wait still open when this goes has its cursor put back here.
    ~BusyCursor() override;

    void WaitStarted() override;
    void WaitFinished() noexcept override;

private:
    int m_shown = 0; // busy cursors this object has put up and not yet taken down
};
