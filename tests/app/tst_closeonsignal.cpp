#include "CloseOnSignal.h"

#include <QTest>
#include <QWidget>

#include <csignal>

namespace {

bool handledByDefault(int number)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler == SIG_DFL;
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

    void defaultsAgainWhenGone()
    {
        {
            const CloseOnSignal closer;
        }
        for (const int number : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(handledByDefault(number));
    }
};

QTEST_MAIN(tst_CloseOnSignal)
#include "tst_closeonsignal.moc"
