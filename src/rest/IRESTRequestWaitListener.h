#pragma once

// Told by TRESTRequest::Execute, synchronously on the calling thread, when it starts
// waiting for its exchange and when that wait is over, however it ended; lets the
// window show that it is busy. An exception from WaitStarted leaves Execute before
// anything is sent; WaitFinished must not throw.
class IRESTRequestWaitListener
{
public:
    virtual ~IRESTRequestWaitListener() = default;
    virtual void WaitStarted() = 0;
    virtual void WaitFinished() noexcept = 0;
};
