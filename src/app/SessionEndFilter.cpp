// SPDX-License-Identifier: MIT

#include "SessionEndFilter.h"

#include "ErrorDisplay.h"

#include <QApplication>
#include <QByteArray>

#include <windows.h>

bool SessionEndFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    // what Qt's windows plugin passes for a top-level window's message; "windows_dispatcher_MSG"
    // is for the event dispatcher's message-only window, which no session message reaches
    if (eventType != QByteArrayLiteral("windows_generic_MSG"))
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    // the event dispatcher passes no result for a message that was posted, not sent
    qintptr ignored = 0;
    qintptr &answer = result ? *result : ignored;
    if (msg->message == WM_QUERYENDSESSION) {
        answer = TRUE;
        return true;
    }
    if (msg->message != WM_ENDSESSION)
        return false;
    // wParam FALSE: the end was cancelled
    if (msg->wParam && !m_closed) {
        m_closed = true;
        ErrorDisplay::Guard([] { QApplication::closeAllWindows(); });
    }
    answer = 0;
    return true;
}
