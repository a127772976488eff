// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Made around the construction of the application object. While it exists, Qt's messages
// are kept instead of printed; a fatal one, which Qt gives when no platform plugin could
// open a display, ends the program at once with one line naming the display and exit
// code 1 instead of Qt's abort. Its destruction puts the previous message handler back
// and hands it the kept messages, in order.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard &) = delete;
    DisplayFailureGuard &operator=(const DisplayFailureGuard &) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
};
