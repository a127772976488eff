// SPDX-License-Identifier: MIT

#pragma once

#include <QAbstractNativeEventFilter>

// Windows' end of the session (shutdown, log-off) as a close of the window. Windows sends
// every top-level window WM_QUERYENDSESSION, answered "may end" (the program keeps no
// unsaved data), then WM_ENDSESSION: with wParam TRUE every window is closed as its close
// button would, before the message returns, since the process may be ended right after;
// once, however many windows get the message. With FALSE the end was cancelled and nothing
// closes. Both are taken from Qt's windows plugin, whose own session handling would quit
// the application a second way.
class SessionEndFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool m_closed = false;
};
