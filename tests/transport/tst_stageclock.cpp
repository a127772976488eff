// SPDX-License-Identifier: MIT

#include "StageClock.h"

#include <QTest>

#include <chrono>
#include <optional>

Q_DECLARE_METATYPE(StageClock::Stage)

namespace {

using std::chrono::milliseconds;

constexpr int none = -1; // a stage not reached yet

// A moment this many milliseconds after the GET began.
StageClock::Clock::time_point at(int ms)
{
    return StageClock::Clock::time_point() + std::chrono::hours(1) + milliseconds(ms);
}

std::optional<StageClock::Clock::time_point> reached(int ms)
{
    if (ms == none)
        return std::nullopt;
    return at(ms);
}

} // namespace

// Which limit holds at each stage of a GET, when it runs out, and how long the GET may
// wait before it must look again; every time is in milliseconds after the GET began.
class tst_StageClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data()
    {
        QTest::addColumn<int>("lookedUp");
        QTest::addColumn<int>("connected");
        QTest::addColumn<int>("requestSentAt"); // also the last activity until a piece comes
        QTest::addColumn<int>("lastPiece");
        QTest::addColumn<int>("now");
        QTest::addColumn<StageClock::Stage>("stage");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<int>("waitMs");

        using S = StageClock::Stage;
        // limits in every row: connect 300, send 500, receive 700
        QTest::newRow("looking up, time left") << none << none << none << none << 100 << S::Connecting << false << 200;
        QTest::newRow("looking up, limit reached") << none << none << none << none << 300 << S::Connecting << true << 0;
        QTest::newRow("connecting: the limit starts again after the lookup")
            << 250 << none << none << none << 400 << S::Connecting << false << 150;
        QTest::newRow("connecting, limit passed") << 250 << none << none << none << 551 << S::Connecting << true << 0;
        QTest::newRow("connected: the send limit counts from the connection")
            << 10 << 20 << none << none << 300 << S::Sending << false << 220;
        QTest::newRow("sending, limit reached") << 10 << 20 << none << none << 520 << S::Sending << true << 0;
        QTest::newRow("request sent: the receive limit counts from it")
            << 10 << 20 << 30 << none << 100 << S::Receiving << false << 630;
        QTest::newRow("every piece of the reply starts the receive limit again")
            << 10 << 20 << 30 << 900 << 1500 << S::Receiving << false << 100;
        QTest::newRow("no piece within the receive limit")
            << 10 << 20 << 30 << 900 << 1600 << S::Receiving << true << 0;
    }

    void check()
    {
        QFETCH(int, lookedUp);
        QFETCH(int, connected);
        QFETCH(int, requestSentAt);
        QFETCH(int, lastPiece);
        QFETCH(int, now);
        QFETCH(StageClock::Stage, stage);
        QFETCH(bool, expired);
        QFETCH(int, waitMs);

        StageClock::Times times;
        times.start = at(0);
        times.lookedUp = reached(lookedUp);
        times.connected = reached(connected);
        times.requestSent = requestSentAt != none;
        times.lastActivity = at(lastPiece != none ? lastPiece : requestSentAt);
        const StageClock::Next next = StageClock::Check(times, {300, 500, 700}, at(now));
        QCOMPARE(next.stage, stage);
        QCOMPARE(next.expired, expired);
        QCOMPARE(next.waitMs, waitMs);
    }

    void waitsNoLongerThanTheMost_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("no limit") << 0;
        QTest::newRow("negative: no limit") << -5;
        QTest::newRow("a limit far away") << 60000;
    }

    // the GET still looks at least once a second (a cancellation may have come)
    void waitsNoLongerThanTheMost()
    {
        QFETCH(int, limit);
        StageClock::Times times;
        times.start = at(0);
        const StageClock::Next next = StageClock::Check(times, {limit, limit, limit}, at(10));
        QVERIFY(!next.expired);
        QCOMPARE(next.waitMs, StageClock::MaxWaitMs);
    }

    void aPieceOfAMillisecondLeft()
    {
        // 299.5 ms after the start of a 300 ms limit: not passed, and the wait is never 0
        StageClock::Times times;
        times.start = at(0);
        const StageClock::Next next = StageClock::Check(times, {300, 0, 0}, at(299) + std::chrono::microseconds(500));
        QVERIFY(!next.expired);
        QCOMPARE(next.waitMs, 1);
    }
};

QTEST_GUILESS_MAIN(tst_StageClock)
#include "tst_stageclock.moc"
