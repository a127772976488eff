// SPDX-License-Identifier: MIT

#include "EAbort.h"
#include "ErrorBoxSpy.h"
#include "FormHelpers.h"
#include "HttpHelpers.h"
#include "HttpTestServer.h"
#include "ServiceSettings.h"
#include "SilentListener.h"
#include "StalledLookup.h"
#include "StuckListener.h"
#include "TestHelpers.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include "LocalLoopWait.h"
#include "TButton.h"
#include "TMemo.h"
#include "TRESTClient.h"
#include "TRESTRequest.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// A press of "Iniciar" in the real window against a loopback server that stalls. While
// the press waits, the window repaints, shows the busy cursor and takes no input, and
// nothing of that input comes back afterwards; closing the window ends the program at
// once, whatever stage the exchange is in.
class tst_PressResponsive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void aliveWhileWaiting_data();
    void aliveWhileWaiting();
    void secondPressWhileWaiting();
    void accessiblePressWhileWaiting_data();
    void accessiblePressWhileWaiting();
    void pressAfterTheWait_data();
    void pressAfterTheWait();
    void closeEndsTheProgram_data();
    void closeEndsTheProgram();
    void closeBeforeThePress();
    void closeWithTheReply_data();
    void closeWithTheReply();
    void mixedActivations_data();
    void mixedActivations();

private:
    void onePressMore(const QStringList &linesBefore);

    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TForm1> form;
};

namespace {

const QStringList workedLines = workedExampleLines();
const QString workedMain = QStringLiteral(R"({"temp":291.150,"humidity":40})");
const QString weatherPath = QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=");

bool busyCursorShown()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::BusyCursor;
}

// Actions run one after the other from the event loop, and so also from inside a
// press's wait, each once its condition holds; conditions are looked at every few
// milliseconds. A step that does not come within 10 s stops the run: stuckAt tells
// which, and giveUp runs (to end the press some other way).
class Steps
{
public:
    explicit Steps(std::function<void()> giveUp = {})
        : m_giveUp(std::move(giveUp))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    }

    Steps &then(std::function<bool()> when, std::function<void()> action)
    {
        m_steps.append({std::move(when), std::move(action)});
        return *this;
    }
    Steps &then(std::function<void()> action)
    {
        return then([] { return true; }, std::move(action));
    }

    void start()
    {
        m_clock.start();
        m_timer.start(5);
    }
    bool finished() const { return m_next == m_steps.size(); }
    qsizetype stuckAt = -1;

private:
    void poll()
    {
        if (finished()) {
            m_timer.stop();
            return;
        }
        if (m_clock.elapsed() > 10000) {
            m_timer.stop();
            stuckAt = m_next;
            if (m_giveUp)
                m_giveUp();
            return;
        }
        const auto &[when, action] = m_steps.at(m_next);
        if (!when())
            return;
        ++m_next;
        m_clock.restart();
        action();
    }

    QList<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    qsizetype m_next = 0;
    std::function<void()> m_giveUp;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// Counts the paint events that reach one widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Notes every message box that is shown, however briefly, and closes it.
class BoxWatcher : public QObject
{
public:
    BoxWatcher() { qApp->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                texts.append(box->text());
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Input as the window system delivers it: to the window, at a point in it.
QPoint centreInWindow(QWidget *widget)
{
    return widget->mapTo(widget->window(), widget->rect().center());
}

void clickAt(QWidget *widget)
{
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, centreInWindow(widget));
}

void typeIntoWindow(QWidget *window, const QByteArray &text)
{
    for (const char c : text)
        QTest::keyClick(window->windowHandle(), c);
}

void wheelDownOver(QWidget *widget)
{
    const QPoint at = centreInWindow(widget);
    QWheelEvent wheel(at, widget->window()->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget->window()->windowHandle(), &wheel);
}

// One more press of "Iniciar", as the keyboard or a screen reader makes it (the focus
// stays where it is), posted behind whatever was posted before: what a wait held back
// and let go afterwards comes first. Queue its reply first: with exactly one more request
// and six more lines it shows nothing else came. Empty once that press has ended, else
// why it did not count: one that begins while another press waits is dropped.
QString pressOnceMore(TForm1 &form)
{
    QObject context;
    QString failure;
    bool ended = false;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            if (LocalLoopWait::IsRunning()) {
                failure = QStringLiteral("another press was still waiting when it began");
            } else {
                form.Button1->click();
            }
            ended = true;
        },
        Qt::QueuedConnection);
    if (!QTest::qWaitFor([&] { return ended; }, 10000))
        return QStringLiteral("it did not end within 10 s");
    return failure;
}

} // namespace

// One more press (pressOnceMore) after what came before, which left linesBefore: it is one
// request more and its six lines, and no box. A press or input held back and posted again
// would come first and show here.
void tst_PressResponsive::onePressMore(const QStringList &linesBefore)
{
    const qsizetype requestsBefore = server->requests().size();
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    ErrorBoxSpy spy;
    const QString notCounted = pressOnceMore(*form);
    QVERIFY2(notCounted.isEmpty(), qPrintable(notCounted));
    QVERIFY(!spy.shown);
    QCOMPARE(server->requests().size(), requestsBefore + 1);
    QCOMPARE(form->Memo1->Lines(), linesBefore + workedLines);
}

void tst_PressResponsive::init()
{
    server = std::make_unique<HttpTestServer>();
    QVERIFY(server->start());
    form = showFormFor(*server);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void tst_PressResponsive::cleanup()
{
    StalledLookup::Release();
    form.reset();
    server.reset();
}

void tst_PressResponsive::aliveWhileWaiting_data()
{
    QTest::addColumn<QByteArray>("reply"); // sent once the checks during the wait are done
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<QString>("box"); // empty: none

    QTest::newRow("good reply") << jsonReply(readTestData("worked_example.json")) << workedLines << workedMain << "";
    QTest::newRow("503") << jsonReply(QByteArray(), 503, "Service Unavailable") << QStringList() << ""
                         << "HTTP/1.1 503 Service Unavailable.";
    QTest::newRow("closes without a reply")
        << QByteArray() << QStringList() << "" << libcurlError("Error receiving data", 52);
}

void tst_PressResponsive::aliveWhileWaiting()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    QFETCH(QString, edit2);
    QFETCH(QString, box);

    // lines enough to scroll, and the wheel scrolling them as long as no press runs
    QStringList filler;
    for (int i = 0; i < 60; ++i)
        filler.append(QStringLiteral("filler %1").arg(i));
    for (const QString &line : std::as_const(filler))
        form->Memo1->AppendLine(line);
    QScrollBar *scroll = form->Memo1->verticalScrollBar();
    scroll->setValue(0);
    wheelDownOver(form->Memo1);
    QVERIFY(scroll->value() > 0);
    scroll->setValue(0);

    // the keyboard's focus in a field, so that typing would land there
    form->Edit2->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->Edit2);

    HttpTestServer::Script script = HttpTestServer::Script().waitForRelease();
    if (!reply.isEmpty())
        script.send(reply);
    server->enqueue(script);

    PaintCounter painted(form->Label1);
    QSignalSpy pressed(form->Button1, &QPushButton::pressed); // the press below is one
    qsizetype pressesBefore = 0;
    struct {
        bool busy = false;
        bool stillBusy = false;
        QWidget *focus = nullptr;
        int buttonPresses = -1;
        QString edit1;
        QString edit2;
        QStringList memo;
        int scrolled = -1;
        qsizetype requests = -1;
    } during;
    Steps steps([&] { server->release(); });
    steps
        .then([&] { return server->requests().size() == 1; },
              [&] {
                  during.busy = busyCursorShown();
                  painted.paints = 0;
                  form->Label1->update();
              })
        .then([&] { return painted.paints > 0; },
              [&] {
                  // what a user would do to the waiting window
                  pressesBefore = pressed.count();
                  clickAt(form->Button1);
                  clickAt(form->Edit1);
                  typeIntoWindow(form.get(), "typed");
                  clickAt(form->Memo1);
                  typeIntoWindow(form.get(), "more");
                  wheelDownOver(form->Memo1);
              })
        .then([&] {
            during.stillBusy = busyCursorShown();
            during.focus = QApplication::focusWidget();
            during.buttonPresses = int(pressed.count() - pressesBefore);
            during.edit1 = form->Edit1->text();
            during.edit2 = form->Edit2->text();
            during.memo = form->Memo1->Lines();
            during.scrolled = scroll->value();
            during.requests = server->requests().size();
            server->release();
        });
    steps.start();

    {
        ErrorBoxSpy spy;
        // as the keyboard or a screen reader presses it: the focus stays in the field
        form->Button1->click();

        QVERIFY2(steps.finished(), qPrintable(QStringLiteral("stuck at step %1").arg(steps.stuckAt)));
        QVERIFY(during.busy);
        QVERIFY(during.stillBusy);
        QCOMPARE(during.focus, form->Edit2);
        QCOMPARE(during.buttonPresses, 0);
        QCOMPARE(during.edit1, QString());
        QCOMPARE(during.edit2, QString());
        QCOMPARE(during.memo, filler);
        QCOMPARE(during.scrolled, 0);
        QCOMPARE(during.requests, 1);

        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(spy.shown, !box.isEmpty());
        QCOMPARE(spy.text, box);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(pressed.count(), pressesBefore);
        // the window's focus (an error box takes the keyboard, not the window's focus widget)
        QCOMPARE(form->focusWidget(), form->Edit2);
        QCOMPARE(form->Edit2->text(), edit2);
        QCOMPARE(form->Memo1->Lines(), filler + lines);
    }

    // input held back during the wait and posted again after it would come before one more press
    QCOMPARE(server->requests().size(), 1);
    onePressMore(filler + lines);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(pressed.count(), pressesBefore + 1);
    QCOMPARE(form->focusWidget(), form->Edit2);
    QCOMPARE(form->Edit2->text(), workedMain);
}

void tst_PressResponsive::secondPressWhileWaiting()
{
    server->enqueue(HttpTestServer::Script().waitForRelease().send(jsonReply(readTestData("worked_example.json"))));
    QString secondExecute;
    Steps steps([&] { server->release(); });
    steps.then([&] { return server->requests().size() == 1; },
               [&] {
                   // a press that is no input event (a screen reader's action, say)
                   form->Button1->click();
                   try {
                       form->RESTRequest1->Execute();
                       secondExecute = QStringLiteral("returned");
                   } catch (const EAbort &) {
                       secondExecute = QStringLiteral("EAbort");
                   } catch (...) {
                       secondExecute = QStringLiteral("other");
                   }
                   server->release();
               });
    steps.start();

    ErrorBoxSpy spy;
    form->Button1->click();

    QVERIFY2(steps.finished(), qPrintable(QStringLiteral("stuck at step %1").arg(steps.stuckAt)));
    QCOMPARE(secondExecute, QStringLiteral("EAbort"));
    QVERIFY(!spy.shown);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(form->Memo1->Lines(), workedLines);

    // a second press put off until after the wait (posted) would come before one more press
    onePressMore(workedLines);
    QVERIFY(!spy.shown);
}

void tst_PressResponsive::accessiblePressWhileWaiting_data()
{
    QTest::addColumn<int>("replyAfterMs"); // after the screen reader's press
    // Qt's accessible press clicks from a 100 ms timer
    QTest::newRow("its click comes during the wait") << 400;
    QTest::newRow("its click comes after the reply") << 0;
}

// A screen reader presses the button while a press waits: that press is dropped whole,
// like a click on the waiting window, whenever its click comes.
void tst_PressResponsive::accessiblePressWhileWaiting()
{
    QFETCH(int, replyAfterMs);
    server->enqueue(HttpTestServer::Script().waitForRelease().send(jsonReply(readTestData("worked_example.json"))));
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(form->Button1);
    QVERIFY(button && button->actionInterface());
    Steps steps([&] { server->release(); });
    steps.then([&] { return server->requests().size() == 1; },
               [&] {
                   button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                   QTimer::singleShot(replyAfterMs, [&] { server->release(); });
               });
    steps.start();

    ErrorBoxSpy spy;
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // the first press's own click and its lines, and the second press's click: the button
    // is up again once that has come
    QTRY_VERIFY(steps.finished() && !form->Memo1->Lines().isEmpty() && !form->Button1->isDown());

    QVERIFY(!spy.shown);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(form->Memo1->Lines(), workedLines);

    // a press its click had started (posted) would come before one more press
    onePressMore(workedLines);
    QVERIFY(!spy.shown);
}

void tst_PressResponsive::pressAfterTheWait_data()
{
    QTest::addColumn<QString>("press"); // made after the wait, before the dropped press clicks
    QTest::newRow("a screen reader's press") << "screen reader";
    QTest::newRow("Return on the button") << "Return";
    QTest::newRow("Space on the button") << "Space";
    QTest::newRow("a click on the button") << "click";
}

// A screen reader presses the button while a press waits, and the wait ends before that
// press's click comes; then another press begins. The one made during the wait is
// dropped whole, the one made after it is a press: two requests, twelve lines.
void tst_PressResponsive::pressAfterTheWait()
{
    QFETCH(QString, press);
    const QByteArray reply = jsonReply(readTestData("worked_example.json"));
    server->enqueue(HttpTestServer::Script().waitForRelease().send(reply));
    // the reply for a second press
    server->enqueue(reply);
    // a screen reader's press clicks this late: time enough to press again before
    form->Button1->SetAnimateClickDelay(std::chrono::seconds(2));
    form->Button1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(form->Button1);
    QVERIFY(button && button->actionInterface());

    bool droppedPressPending = false;
    Steps steps([&] { server->release(); });
    steps
        .then([&] { return server->requests().size() == 1; },
              [&] {
                  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                  server->release();
              })
        .then([&] { return form->Memo1->Lines() == workedLines; },
              [&] {
                  // the press made during the wait has not clicked yet
                  droppedPressPending = form->Button1->isDown();
                  if (press == QLatin1String("screen reader"))
                      button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                  else if (press == QLatin1String("Return"))
                      QTest::keyClick(form->windowHandle(), Qt::Key_Return);
                  else if (press == QLatin1String("Space"))
                      QTest::keyClick(form->windowHandle(), Qt::Key_Space);
                  else
                      clickAt(form->Button1);
              });
    steps.start();

    ErrorBoxSpy spy;
    form->Button1->click();
    // the presses' clicks, and with them the second press's lines
    QTRY_VERIFY_WITH_TIMEOUT(steps.finished() && !form->Button1->isDown() && form->Memo1->Lines().size() >= 12, 20000);

    QVERIFY2(steps.finished(), qPrintable(QStringLiteral("stuck at step %1").arg(steps.stuckAt)));
    QVERIFY(droppedPressPending);
    QVERIFY(!spy.shown);
    QCOMPARE(server->requests().size(), 2);
    QCOMPARE(form->Memo1->Lines(), workedLines + workedLines);

    // a third press, which must not come, would if posted come before one more press
    onePressMore(workedLines + workedLines);
    QVERIFY(!spy.shown);
}

void tst_PressResponsive::closeEndsTheProgram_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("looking up the name") << "lookup";
    QTest::newRow("connecting") << "connecting";
    QTest::newRow("sending") << "sending";
    QTest::newRow("waiting for the status line") << "status line";
    QTest::newRow("body a byte at a time") << "body";
}

// The window closed in the middle of a press, under the application's own Run, as the
// program runs: the press ends quietly at once, its connection closed, and Run returns 0.
void tst_PressResponsive::closeEndsTheProgram()
{
    QFETCH(QString, stage);
    if (stage == QLatin1String("lookup"))
        TIEMPO_NEEDS_STALLED_LOOKUP();
    SilentListener silent;
    if (stage == QLatin1String("sending") && !silent.holdsSenders()) {
#ifdef Q_OS_WIN
        QSKIP("no small segment size can be offered here, so the request never waits in sending");
#else
        QFAIL("the silent port refused TCP_MAXSEG, so the request would never wait in sending");
#endif
    }
    form.reset(); // Run makes the window here

    const QByteArray body = readTestData("worked_example.json");
    const QByteArray whole = jsonReply(body);
    const qsizetype head = whole.size() - body.size();
    StuckListener stuck;
    // a request far larger than what the silent port takes in before it stops the sender
    const QString hugeKey(900000, u'k');
    QString address;
    QElapsedTimer sincePress;
    std::function<bool()> closeNow;
    if (stage == QLatin1String("lookup")) {
        address = QStringLiteral("http://%1").arg(StalledLookup::HostName()) + weatherPath + "k3y";
        const int lookupsBefore = StalledLookup::Started();
        closeNow = [lookupsBefore] { return StalledLookup::Started() > lookupsBefore; };
    } else if (stage == QLatin1String("connecting")) {
        address = QStringLiteral("http://127.0.0.1:%1").arg(stuck.port()) + weatherPath + "k3y";
        // nothing tells this stage from outside; it lasts the whole connect time-out
        closeNow = [&] { return sincePress.elapsed() > 300; };
    } else if (stage == QLatin1String("sending")) {
        address = QStringLiteral("http://127.0.0.1:%1").arg(silent.port()) + weatherPath + hugeKey;
        closeNow = [&] { return silent.accept() && sincePress.elapsed() > 300; };
    } else if (stage == QLatin1String("status line")) {
        address = server->url(weatherPath + "k3y");
        server->enqueue(HttpTestServer::Script().hold());
        closeNow = [&] { return server->requests().size() == 1; };
    } else {
        address = server->url(weatherPath + "k3y");
        server->enqueue(trickled(whole, head));
        closeNow = [&] { return server->bytesSent() > head + 2; };
    }

    BoxWatcher boxes;
    bool pressStarted = false;
    bool pressEnded = false;
    bool busyAfterPress = true;
    QStringList linesAtQuit{"not seen"};
    QObject context;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context, [&] {
        if (Form1)
            linesAtQuit = Form1->Memo1->Lines();
    });
    QTimer::singleShot(0, &context, [&] {
        if (!Form1)
            return;
        Form1->RESTClient1->SetBaseURL(address);
        // a press the close failed to end would end in an error box after these
        Form1->RESTRequest1->SetConnectTimeout(30000);
        Form1->RESTRequest1->SetReadTimeout(30000);
        Form1->RESTRequest1->SetSendTimeout(30000);
        pressStarted = true;
        sincePress.start();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        pressEnded = true;
        busyAfterPress = busyCursorShown();
    });
    QElapsedTimer sinceClose;
    Steps steps;
    steps.then([&] { return pressStarted && closeNow(); },
               [&] {
                   sinceClose.start();
                   Form1->close();
               });
    steps.start();

    Application->CreateForm(Form1, ServiceSettings::Load());
    QCOMPARE(Application->Run(), 0);

    QVERIFY2(steps.finished(), qPrintable(QStringLiteral("stuck at step %1").arg(steps.stuckAt)));
    // at once, whatever the stage: a name lookup still running is left behind. The bound
    // only tells that from a hang until the 30 s time-outs, with room for a loaded machine.
    QVERIFY2(sinceClose.elapsed() < 15000, qPrintable(QString::number(sinceClose.elapsed())));
    QVERIFY(pressEnded);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'|')));
    QCOMPARE(linesAtQuit, QStringList());
    QVERIFY(!busyAfterPress);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!Form1);

    // the connection was closed, in the stage it was in
    if (stage == QLatin1String("sending")) {
        const qint64 received = silent.drainUntilClosed();
        QVERIFY2(received >= 0 && received < hugeKey.size(), qPrintable(QString::number(received)));
    } else {
        verifyHungUpIn(*server, stage, head, whole.size());
    }
}

namespace {

// Runs the program as main does, with the window made by Run, until it ends; started
// runs from the event loop once the window is up. A run that is still going after 20 s
// lost its close: it is ended with code 99.
int runProgram(const std::function<void()> &started)
{
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        if (Form1)
            started();
    });
    QTimer::singleShot(20000, &context, [] { QCoreApplication::exit(99); });
    Application->CreateForm(Form1, ServiceSettings::Load());
    return Application->Run();
}

} // namespace

// A press that comes after the window began closing (a click in the same batch as the
// close, a key a screen reader hands back late) sends nothing and shows nothing: the
// close ends the program.
void tst_PressResponsive::closeBeforeThePress()
{
    form.reset();
    server->enqueue(jsonReply(readTestData("worked_example.json")));
    BoxWatcher boxes;
    bool pressEnded = false;
    const int result = runProgram([&] {
        Form1->RESTClient1->SetBaseURL(server->url(weatherPath + "k3y"));
        Form1->close();
        Form1->Button1->click();
        pressEnded = true;
    });

    QCOMPARE(result, 0);
    QVERIFY(pressEnded);
    QCOMPARE(server->requests().size(), 0);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'|')));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void tst_PressResponsive::closeWithTheReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("good reply") << jsonReply(readTestData("worked_example.json"));
    QTest::newRow("503") << jsonReply(QByteArray(), 503, "Service Unavailable");
}

// The window closes in the same pass of the event loop as the reply comes back: the
// close wins, the press ends quietly (no box, no lines) and so does the program.
void tst_PressResponsive::closeWithTheReply()
{
    QFETCH(QByteArray, reply);
    form.reset();
    // held open after the reply: the server notes when the client closes it, and how much
    // of the reply had gone out by then
    server->enqueue(HttpTestServer::Script().waitForRelease().send(reply).hold());
    BoxWatcher boxes;
    QStringList linesAtQuit{"not seen"};
    QObject context;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context, [&] {
        if (Form1)
            linesAtQuit = Form1->Memo1->Lines();
    });
    std::thread afterTheExchange;
    std::promise<void> exchangeEnded;
    bool exchangeEndedBeforeClose = false;
    bool hungUpBeforeClose = false;
    QList<qsizetype> hangUpsAtClose;
    bool waitingAtClose = false;
    Steps steps;
    steps.then([&] { return server->requests().size() == 1; },
               [&] {
                   // An empty run of the waits' worker, which serves one run at a time: it
                   // ends only once the exchange, which sent the request above, has returned,
                   // and with it has told the press's loop to end.
                   afterTheExchange = std::thread([&exchangeEnded] {
                       LocalLoopWait::Run([] {}, [] {});
                       exchangeEnded.set_value();
                   });
                   server->release();
                   // Blocking, not handling events: the loop's end and the close below come
                   // in this same pass of it.
                   exchangeEndedBeforeClose = exchangeEnded.get_future().wait_for(std::chrono::seconds(10))
                                              == std::future_status::ready;
                   hungUpBeforeClose = server->waitForHangUps(1, 10000);
                   hangUpsAtClose = server->hangUps();
                   waitingAtClose = LocalLoopWait::IsRunning();
                   Form1->close();
               });
    const int result = runProgram([&] {
        Form1->RESTClient1->SetBaseURL(server->url(weatherPath + "k3y"));
        steps.start();
        Form1->Button1->click();
    });
    // cannot block for long: the press, and with it the exchange, ended before Run returned
    if (afterTheExchange.joinable())
        afterTheExchange.join();

    QCOMPARE(result, 0);
    QVERIFY2(steps.finished(), qPrintable(QStringLiteral("stuck at step %1").arg(steps.stuckAt)));
    // the exchange had its whole reply and returned, the press still waiting, before the close
    QVERIFY(exchangeEndedBeforeClose);
    QVERIFY(hungUpBeforeClose);
    QCOMPARE(hangUpsAtClose, QList<qsizetype>({reply.size()}));
    QVERIFY(waitingAtClose);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'|')));
    QCOMPARE(linesAtQuit, QStringList());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void tst_PressResponsive::mixedActivations_data()
{
    QTest::addColumn<QString>("mix");
    // the mouse's release comes while the first press waits, and is dropped with the input
    QTest::newRow("a screen reader's press, then a mouse click before its click") << "then mouse";
    QTest::newRow("a mouse button held, then a screen reader's press") << "mouse held";
    QTest::newRow("a screen reader's press twice") << "screen reader twice";
    // the key's release comes while its press waits, and still reaches the button
    QTest::newRow("Return, released while its press waits, then Return again") << "Return twice";
}

// Two activations of the button close together, by a screen reader and a mouse, are two
// presses, one after the other: the second once the first has ended. A screen reader's
// call returns at once, and the button is not left down.
void tst_PressResponsive::mixedActivations()
{
    QFETCH(QString, mix);
    const QByteArray reply = jsonReply(readTestData("worked_example.json"));
    server->enqueue(HttpTestServer::Script().waitForRelease().send(reply));
    server->enqueue(reply);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(form->Button1);
    QVERIFY(accessible && accessible->actionInterface());
    const auto pressByScreenReader = [&] {
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    const QPoint centre = form->Button1->rect().center();

    Steps steps([&] { server->release(); });
    steps.then([&] { return server->requests().size() == 1; },
               [&] {
                   if (mix == QLatin1String("then mouse"))
                       QTest::mouseRelease(form->Button1, Qt::LeftButton, {}, centre);
                   else if (mix == QLatin1String("Return twice"))
                       QTest::keyRelease(form->windowHandle(), Qt::Key_Return);
                   server->release();
               });
    steps.start();

    ErrorBoxSpy spy;
    if (mix == QLatin1String("then mouse")) {
        pressByScreenReader();
        QTest::mousePress(form->Button1, Qt::LeftButton, {}, centre);
    } else if (mix == QLatin1String("mouse held")) {
        QTest::mousePress(form->Button1, Qt::LeftButton, {}, centre);
        pressByScreenReader();
        QCOMPARE(server->requests().size(), 0);
        QTest::mouseRelease(form->Button1, Qt::LeftButton, {}, centre);
    } else if (mix == QLatin1String("Return twice")) {
        form->Button1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        QTest::keyPress(form->windowHandle(), Qt::Key_Return);
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    } else {
        pressByScreenReader();
        pressByScreenReader();
        // both calls came back before either press began
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(form->Memo1->Lines().isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(form->Memo1->Lines().size() >= 12 && !form->Button1->isDown(), 15000);

    QVERIFY2(steps.finished(), qPrintable(QStringLiteral("stuck at step %1").arg(steps.stuckAt)));
    QVERIFY(!spy.shown);
    QCOMPARE(server->requests().size(), 2);
    QCOMPARE(form->Memo1->Lines(), workedLines + workedLines);
    QVERIFY(!accessible->state().pressed);

    // a third press, which must not come, would if posted come before one more press
    onePressMore(workedLines + workedLines);
}

TIEMPO_TEST_MAIN(tst_PressResponsive)
#include "tst_pressresponsive.moc"
