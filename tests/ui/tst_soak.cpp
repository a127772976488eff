// SPDX-License-Identifier: MIT

#include "ErrorBoxSpy.h"
#include "HttpTestServer.h"
#include "ServiceSettings.h"
#include "TestHelpers.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include "TButton.h"
#include "TMemo.h"
#include "TRESTClient.h"
#include "TRESTRequest.h"
#include "TRESTResponse.h"

#include <QCoreApplication>
#include <QFile>
#include <QPixmapCache>
#include <QRegularExpression>

#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TIEMPO_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TIEMPO_SANITIZER_HEAP 1
#endif
#ifdef TIEMPO_SANITIZER_HEAP
// the sanitizers' allocator statistics; gcc ships the function but not its header
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// A thousand presses of "Iniciar" in a row in the real window, against a loopback
// server that takes turns with a good reply, a 503 and a page that is not JSON: the
// window keeps working, the results area holds exactly the good presses' lines, and
// memory does not grow with the presses.
class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void thousandPresses();

private:
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TForm1> form;
};

namespace {

constexpr int presses = 1000;
// Measured from press 100 to the last (the results area gains 1 800 lines): VmRSS 2 028 to
// 2 140 KiB in RelWithDebInfo and Release builds, the heap 1 515 to 1 516 KiB under
// AddressSanitizer. Allowed: twice the largest, rounded up to the MiB.
constexpr qint64 allowedGrowthKiB = 5 * 1024;
// a leak of 10 KiB a press fails on its own, whatever the results area gains
static_assert(allowedGrowthKiB < 10 * (presses - 100));

const QStringList workedLines = workedExampleLines();

// Resident set size of this process in KiB, from /proc/self/status.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    static const QRegularExpression vmRss(QStringLiteral("^VmRSS:\\s+(\\d+)\\s+kB"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = vmRss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// What the growth is judged by: the resident set size, except under the sanitizers, whose
// allocators keep freed blocks resident (AddressSanitizer's quarantine, up to 256 MB;
// ThreadSanitizer's, some 30 MB over these presses with Debian 13's GCC); there the heap
// in use.
qint64 judgedKiB()
{
#ifdef TIEMPO_SANITIZER_HEAP
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return residentKiB();
#endif
}

QtMessageHandler testHandler = nullptr;

// The offscreen platform says this for every error box; it would bury everything else.
void dropSizeHintNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    testHandler(type, context, message);
}

} // namespace

void tst_Soak::initTestCase()
{
    testHandler = qInstallMessageHandler(dropSizeHintNotes);
    // Qt 6.8 caches the error box's pixmaps under a new key each time, up to the pixmap
    // cache's 10 MiB: bounded, and Qt's own; held small, it leaves the program's growth to see
    QPixmapCache::setCacheLimit(1024);
    server = std::make_unique<HttpTestServer>();
    QVERIFY(server->start());
    qputenv("TIEMPO_BASE_URL", server->url().toUtf8());
    qputenv("TIEMPO_API_KEY", "k3y");
    form = std::make_unique<TForm1>(ServiceSettings::Load());
    // a reply that never comes should fail one press quickly, not stall the run
    form->RESTRequest1->SetConnectTimeout(2000);
    form->RESTRequest1->SetReadTimeout(2000);
    form->RESTRequest1->SetSendTimeout(2000);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void tst_Soak::cleanupTestCase()
{
    qInstallMessageHandler(testHandler);
    form.reset();
    server.reset();
}

void tst_Soak::thousandPresses()
{
    const QByteArray good = HttpTestServer::reply(200, "OK", readTestData(QStringLiteral("worked_example.json")),
                                                  {"Content-Type: application/json; charset=utf-8"});
    const QByteArray unavailable = HttpTestServer::reply(503, "Service Unavailable", QByteArray(),
                                                         {"Content-Type: application/json; charset=utf-8"});
    const QByteArray page = HttpTestServer::reply(200, "OK", "<html><body>busy</body></html>",
                                                  {"Content-Type: text/html"});
    struct Turn {
        const QByteArray &reply;
        QString box; // empty: no box expected
    };
    const Turn turns[] = {
        {good, QString()},
        {unavailable, QStringLiteral("HTTP/1.1 503 Service Unavailable.")},
        {page, QStringLiteral("Response content is not valid JSON.")},
    };

    int goodPresses = 0;
    qint64 residentAt100 = -1;
    qint64 judgedAt100 = -1;
    qsizetype linesAt100 = 0;
    for (int press = 1; press <= presses; ++press) {
        const Turn &turn = turns[(press - 1) % 3];
        server->enqueue(turn.reply);
        ErrorBoxSpy box;
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // back in the event loop between presses, as the program would be
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (turn.box.isEmpty()) {
            ++goodPresses;
            QVERIFY2(!box.shown, qPrintable(QStringLiteral("press %1: %2").arg(press).arg(box.text)));
        } else {
            QVERIFY2(box.shown, qPrintable(QStringLiteral("press %1: no error box").arg(press)));
            QCOMPARE(box.text, turn.box);
        }
        if (press == 100) {
            residentAt100 = residentKiB();
            judgedAt100 = judgedKiB();
            linesAt100 = form->Memo1->Lines().size();
        }
    }
    const qint64 residentAtEnd = residentKiB();
    const qint64 judgedAtEnd = judgedKiB();

    QCOMPARE(server->requests().size(), presses);
    const QStringList lines = form->Memo1->Lines();
    QCOMPARE(lines.size(), goodPresses * int(workedLines.size()));
    for (qsizetype at = 0; at < lines.size(); at += workedLines.size())
        QCOMPARE(lines.mid(at, workedLines.size()), workedLines);

    // the window still works
    server->enqueue(good);
    ErrorBoxSpy none;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QVERIFY(!none.shown);
    QCOMPARE(form->Memo1->Lines().size(), lines.size() + workedLines.size());
    QCOMPARE(form->Memo1->Lines().mid(lines.size()), workedLines);

    qInfo("VmRSS after press 100: %lld KiB, after press %d: %lld KiB, growth %lld KiB "
          "(the results area gained %lld lines meanwhile)",
          residentAt100, presses, residentAtEnd, residentAtEnd - residentAt100, qint64(lines.size() - linesAt100));
#ifdef TIEMPO_SANITIZER_HEAP
    qInfo("heap in use after press 100: %lld KiB, after press %d: %lld KiB, growth %lld KiB", judgedAt100, presses,
          judgedAtEnd, judgedAtEnd - judgedAt100);
#endif
    QVERIFY(residentAt100 > 0 && residentAtEnd > 0);
    QVERIFY2(judgedAtEnd - judgedAt100 < allowedGrowthKiB,
             qPrintable(QStringLiteral("memory grew by %1 KiB").arg(judgedAtEnd - judgedAt100)));
}

TIEMPO_TEST_MAIN(tst_Soak)
#include "tst_soak.moc"
