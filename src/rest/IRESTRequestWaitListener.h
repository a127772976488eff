// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

// Told by TRESTRequest::Execute, synchronously on the calling thread, when it starts
// waiting for its exchange and when that wait is over, however it ended; lets the
// window show that it is busy and decide what becomes of the user's input meanwhile.
// An exception from WaitStarted leaves Execute before anything is sent; WaitFinished
// must not throw. A QObject so that the request can hold it by QPointer, as it holds
// every component that may go first.
class IRESTRequestWaitListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void WaitStarted() = 0;
    virtual void WaitFinished() noexcept = 0;
};
