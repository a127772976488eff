// SPDX-License-Identifier: MIT

#include "CloseOnSignal.h"

#include <QTest>
#include <QWidget>

#include <csignal>
#include <vector>

namespace {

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
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void closesEveryWindow()
    {
        QFETCH(int, number);
        QWidget first;
        QWidget second;
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        const CloseOnSignal closer;
        QVERIFY(!handledByDefault(number));
        QCOMPARE(std::raise(number), 0);
        QTRY_VERIFY(!first.isVisible() && !second.isVisible());
        // a second signal is not asked politely again
        QVERIFY(handledByDefault(number));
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
