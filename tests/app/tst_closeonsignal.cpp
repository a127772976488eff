// SPDX-License-Identifier: MIT

#include "CloseOnSignal.h"

#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <vector>

namespace {

// A window that notes, when asked to close, whether a signal was still unread then.
class PeekingWindow : public QWidget
{
public:
    qintptr socket = -1;
    bool unreadWhenAsked = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        char byte = 0;
        if (::recv(int(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
            unreadWhenAsked = true;
        QWidget::closeEvent(event);
    }
};

bool handledByDefault(int number)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

using Handler = void (*)(int);

std::vector<Handler> handlers()
{
    std::vector<Handler> found;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current = {};
        ::sigaction(number, nullptr, &current);
        found.push_back(current.sa_handler);
    }
    return found;
}

} // namespace

class tst_CloseOnSignal : public QObject
{
    Q_OBJECT
private slots:
    void closesEveryWindow_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        // all raised before the event loop reads any of them
        QTest::newRow("all three at once") << QList<int>{SIGTERM, SIGINT, SIGHUP};
    }

    void closesEveryWindow()
    {
        QFETCH(QList<int>, numbers);
        PeekingWindow first;
        PeekingWindow second;
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        const CloseOnSignal closer;
        const QSocketNotifier *notifier = closer.findChild<QSocketNotifier *>();
        QVERIFY(notifier); // on the end the closer reads the signals from
        first.socket = second.socket = notifier->socket();
        for (const int number : numbers) {
            QVERIFY(!handledByDefault(number));
            QCOMPARE(std::raise(number), 0);
        }
        QTRY_VERIFY(!first.isVisible() && !second.isVisible());
        // every signal was read before the windows were asked, so none is left to ask again
        QVERIFY(!first.unreadWhenAsked);
        QVERIFY(!second.unreadWhenAsked);
        // a second signal is not asked politely again
        for (const int number : numbers)
            QVERIFY(handledByDefault(number));
        // a signal read once closes nothing more: a window shown after it stays
        QWidget later;
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QCoreApplication::processEvents();
        QVERIFY(later.isVisible());
    }

    // QTest's own crash handlers stand for whatever the program had before
    void restoresWhatWasBeforeWhenGone()
    {
        const std::vector<Handler> before = handlers();
        {
            const CloseOnSignal closer;
            QVERIFY(handlers() != before);
        }
        QVERIFY(handlers() == before);
    }

    // as under nohup: the user asked for the program to outlive the terminal
    void ignoredStaysIgnored()
    {
        std::signal(SIGHUP, SIG_IGN);
        {
            const CloseOnSignal closer;
            struct sigaction current = {};
            ::sigaction(SIGHUP, nullptr, &current);
            QVERIFY(current.sa_handler == SIG_IGN);
            QVERIFY(!handledByDefault(SIGTERM));
        }
        struct sigaction current = {};
        ::sigaction(SIGHUP, nullptr, &current);
        QVERIFY(current.sa_handler == SIG_IGN);
        std::signal(SIGHUP, SIG_DFL);
    }
};

QTEST_MAIN(tst_CloseOnSignal)
#include "tst_closeonsignal.moc"
