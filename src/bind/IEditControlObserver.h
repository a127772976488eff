// SPDX-License-Identifier: MIT

#pragma once

// The user's actions on a bound box, reported in time for the link to act.
class IEditControlObserver
{
public:
    virtual ~IEditControlObserver() = default;
    // The user is changing the text (typing, Backspace, Delete, cut, paste).
    // Returning false refuses the change.
    virtual bool EditChanging() = 0;
    virtual void EnterPressed() = 0;
    virtual void EscapePressed() = 0;
    virtual void FocusLeaving() = 0;
};
