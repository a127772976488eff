// SPDX-License-Identifier: MIT

#include "ErrorBoxSpy.h"
#include "Exception.h"
#include "KeyDialog.h"
#include "ServiceSettings.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

// The application object: the backstop for what escapes an event handler, and Run.
class tst_Application : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exceptionFromEventIsShown();
    void runEndsWithZeroWhenWindowCloses_data();
    void runEndsWithZeroWhenWindowCloses();
};

// An object whose event handling throws: the application's notify is the last line.
class Thrower : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw Exception("raised from an event");
        return QObject::event(event);
    }
};

void tst_Application::exceptionFromEventIsShown()
{
    Thrower thrower;
    ErrorBoxSpy box;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    QVERIFY(box.shown);
    QCOMPARE(box.text, QStringLiteral("raised from an event."));
}

void tst_Application::runEndsWithZeroWhenWindowCloses_data()
{
    QTest::addColumn<QByteArray>("envKey");  // null: no key anywhere
    QTest::addColumn<bool>("waitForDialog"); // close once the key dialog shows, or at once

    QTest::newRow("key configured") << QByteArray("k") << false;
    // before the dialog, which is asked for from the event loop, has come
    QTest::newRow("no key, closed at once") << QByteArray() << false;
    // a session's end or a signal closes the window while the dialog asks
    QTest::newRow("no key, the key dialog open") << QByteArray() << true;
}

void tst_Application::runEndsWithZeroWhenWindowCloses()
{
    QFETCH(QByteArray, envKey);
    QFETCH(bool, waitForDialog);
    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome.path());
    const QByteArray keyBefore = qgetenv("TIEMPO_API_KEY");
    if (envKey.isNull())
        qunsetenv("TIEMPO_API_KEY");
    else
        qputenv("TIEMPO_API_KEY", envKey);
    const auto restoreKey = qScopeGuard([&] { qputenv("TIEMPO_API_KEY", keyBefore); });

    Application->CreateForm(Form1, ServiceSettings::Load());
    QVERIFY(!Form1); // only recorded

    bool shownWhenRunning = false;
    QString title;
    const auto tryClose = [&] {
        const auto *dialog = Form1 ? Form1->findChild<KeyDialog *>() : nullptr;
        if (!Form1 || (waitForDialog && !(dialog && dialog->isVisible())))
            return false;
        shownWhenRunning = Form1->isVisible();
        title = Form1->windowTitle();
        Form1->close();
        return true;
    };
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (tryClose())
            closer.stop();
    });
    // posted before the window shows, so it comes before what showing the window posts
    QMetaObject::invokeMethod(
        &closer,
        [&] {
            if (!tryClose())
                closer.start(10);
        },
        Qt::QueuedConnection);
    // Not a time limit: only tells a program kept running from one that ended.
    bool hung = false;
    QTimer::singleShot(15000, [&] {
        hung = true;
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    QCOMPARE(Application->Run(), 0);
    QVERIFY(!hung);
    QVERIFY(shownWhenRunning);
    QCOMPARE(title, QStringLiteral("B"));
    QVERIFY(!Form1);
}

TIEMPO_TEST_MAIN(tst_Application)
#include "tst_application.moc"
