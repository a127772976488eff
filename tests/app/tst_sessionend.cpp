// SPDX-License-Identifier: MIT

#include "CloseOnSessionEnd.h"
#include "SessionEndFilter.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QTest>
#include <QWidget>

#include <windows.h>

namespace {

// Qt's windows plugin hands its native event filters a top-level window's messages as this
const QByteArray TopLevelMessage = QByteArrayLiteral("windows_generic_MSG");

// A window that counts the close events it gets.
class CountingWindow : public QWidget
{
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// The message as Windows sends it at a log-off; offscreen windows have no handle of their own.
MSG sessionMessage(UINT message, WPARAM wParam)
{
    MSG msg = {};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = LPARAM(ENDSESSION_LOGOFF);
    return msg;
}

// What the filter answers a message; -1 when it lets it pass.
qintptr answer(QAbstractNativeEventFilter &filter, UINT message, WPARAM wParam)
{
    MSG msg = sessionMessage(message, wParam);
    qintptr result = -1;
    return filter.nativeEventFilter(TopLevelMessage, &msg, &result) ? result : -1;
}

} // namespace

// Windows' end of the session (shutdown, log-off): the query answered, the window closed
// once, nothing closed when the end is cancelled.
class tst_SessionEnd : public QObject
{
    Q_OBJECT
private slots:
    void queryIsAnsweredMayEnd()
    {
        CountingWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SessionEndFilter filter;
        QCOMPARE(answer(filter, WM_QUERYENDSESSION, 0), qintptr(TRUE));
        QCOMPARE(window.closes, 0);
        QVERIFY(window.isVisible());
    }

    // each top-level window gets the message; the first one closes them all
    void endClosesEveryWindowOnce()
    {
        CountingWindow first;
        CountingWindow second;
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        SessionEndFilter filter;
        QCOMPARE(answer(filter, WM_QUERYENDSESSION, 0), qintptr(TRUE));
        QCOMPARE(answer(filter, WM_ENDSESSION, TRUE), qintptr(0));
        QVERIFY(!first.isVisible());
        QVERIFY(!second.isVisible());
        QCOMPARE(first.closes, 1);
        QCOMPARE(second.closes, 1);
        // a window shown since (a box the close brought up) is not closed by the next copies
        second.show();
        QCOMPARE(answer(filter, WM_ENDSESSION, TRUE), qintptr(0));
        QCOMPARE(answer(filter, WM_ENDSESSION, TRUE), qintptr(0));
        QVERIFY(second.isVisible());
        QCOMPARE(first.closes, 1);
        QCOMPARE(second.closes, 1);
    }

    // another program refused, or the user cancelled: the session goes on
    void cancelledEndClosesNothing()
    {
        CountingWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SessionEndFilter filter;
        QCOMPARE(answer(filter, WM_QUERYENDSESSION, 0), qintptr(TRUE));
        QCOMPARE(answer(filter, WM_ENDSESSION, FALSE), qintptr(0));
        QVERIFY(window.isVisible());
        QCOMPARE(window.closes, 0);
        // the next end that is not cancelled still closes
        QCOMPARE(answer(filter, WM_QUERYENDSESSION, 0), qintptr(TRUE));
        QCOMPARE(answer(filter, WM_ENDSESSION, TRUE), qintptr(0));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.closes, 1);
    }

    void otherMessagesPass()
    {
        SessionEndFilter filter;
        QCOMPARE(answer(filter, WM_CLOSE, 0), qintptr(-1));
        QCOMPARE(answer(filter, WM_ACTIVATEAPP, TRUE), qintptr(-1));
        // the event dispatcher's own window gets no session message
        MSG msg = sessionMessage(WM_QUERYENDSESSION, 0);
        qintptr result = -1;
        QVERIFY(!filter.nativeEventFilter(QByteArrayLiteral("windows_dispatcher_MSG"), &msg, &result));
        QCOMPARE(result, qintptr(-1));
    }

    // a message posted, not sent, comes from the event dispatcher with no result to fill
    void postedMessageHasNoResult()
    {
        SessionEndFilter filter;
        MSG msg = sessionMessage(WM_QUERYENDSESSION, 0);
        QVERIFY(filter.nativeEventFilter(TopLevelMessage, &msg, nullptr));
    }

    // the way Qt's windows plugin asks, before its own handling of the message
    void installedWhileItExists()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QVERIFY(dispatcher);
        CountingWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MSG query = sessionMessage(WM_QUERYENDSESSION, 0);
        qintptr result = -1;
        {
            const CloseOnSessionEnd closer;
            QVERIFY(dispatcher->filterNativeEvent(TopLevelMessage, &query, &result));
            QCOMPARE(result, qintptr(TRUE));
        }
        result = -1;
        QVERIFY(!dispatcher->filterNativeEvent(TopLevelMessage, &query, &result));
        QVERIFY(window.isVisible());

        const CloseOnSessionEnd closer;
        MSG end = sessionMessage(WM_ENDSESSION, TRUE);
        QVERIFY(dispatcher->filterNativeEvent(TopLevelMessage, &end, &result));
        QCOMPARE(result, qintptr(0));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.closes, 1);
    }
};

QTEST_MAIN(tst_SessionEnd)
#include "tst_sessionend.moc"
