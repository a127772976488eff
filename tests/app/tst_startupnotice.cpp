// SPDX-License-Identifier: MIT

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Whether the process catches SIGTERM: main sets CloseOnSessionEnd (on Unix, CloseOnSignal)
// up right after the start-up line, so from then on whatever it had to say is said.
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// An X display number that nothing listens on: no socket file, no lock file, no abstract
// socket (Xvfb and Xorg also listen on "@/tmp/.X11-unix/X<n>").
QByteArray missingXDisplay()
{
    QFile unixSockets(QStringLiteral("/proc/net/unix"));
    const QByteArray listening = unixSockets.open(QIODevice::ReadOnly) ? unixSockets.readAll() : QByteArray();
    for (int number = 93;; ++number) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (!QFile::exists(QString::fromLatin1(socket)) && !QFile::exists(lock) && !listening.contains(socket + '\n'))
            return ':' + QByteArray::number(number);
    }
}

// The EXIT STATUS section of the manual page's source
QString exitStatusSection()
{
    QFile manual(QStringLiteral(TIEMPO_MANUAL));
    if (!manual.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(manual.readAll());
    const qsizetype start = text.indexOf(QLatin1String("\n.SH EXIT STATUS\n"));
    return start < 0 ? QString() : text.mid(start, text.indexOf(QLatin1String("\n.SH "), start + 1) - start);
}

// The program's environment in these tests: this one's, with the settings folder given
// and the service at an address where nothing answers (no press is made; were one made,
// it would go nowhere).
QProcessEnvironment childEnvironment(const QString &configHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("TIEMPO_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    return environment;
}

// Starts the built program with this environment, its two output channels kept apart.
bool startTiempo(QProcess &tiempo, const QProcessEnvironment &environment, const QStringList &arguments = {})
{
    tiempo.setProcessEnvironment(environment);
    tiempo.setProcessChannelMode(QProcess::SeparateChannels);
    tiempo.start(QStringLiteral(TIEMPO_BINARY), arguments);
    return tiempo.waitForStarted();
}

} // namespace

// The program started as a user would (a settings folder of its own): what it says on
// standard error at start-up, about the API key and about a display it cannot open.
class tst_StartupNotice : public QObject
{
    Q_OBJECT
private slots:
    void apiKeyNotice_data()
    {
        QTest::addColumn<QByteArray>("ini");    // empty: no settings file
        QTest::addColumn<QByteArray>("envKey"); // null: TIEMPO_API_KEY not set
        QTest::addColumn<bool>("noticed");

        const QByteArray withKey = "[service]\napi_key=0123456789abcdef\n";
        QTest::newRow("no key anywhere") << QByteArray() << QByteArray() << true;
        QTest::newRow("file without a key")
            << QByteArray("[service]\nbase_url=http://127.0.0.1:9\n") << QByteArray() << true;
        QTest::newRow("key in the file") << withKey << QByteArray() << false;
        QTest::newRow("key in the environment") << QByteArray() << QByteArray("0123456789abcdef") << false;
        QTest::newRow("empty environment over the file's key") << withKey << QByteArray("") << true;
    }

    void apiKeyNotice()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, envKey);
        QFETCH(bool, noticed);

        QTemporaryDir configHome;
        QVERIFY(configHome.isValid());
        const QString settingsFile = configHome.filePath(QStringLiteral("tiempo/tiempo.ini"));
        if (!ini.isEmpty()) {
            QVERIFY(QDir(configHome.path()).mkpath(QStringLiteral("tiempo")));
            QFile file(settingsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }

        QProcessEnvironment environment = childEnvironment(configHome.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("TIEMPO_API_KEY"));
        if (!envKey.isNull())
            environment.insert(QStringLiteral("TIEMPO_API_KEY"), QString::fromUtf8(envKey));

        QProcess tiempo;
        QVERIFY2(startTiempo(tiempo, environment), qPrintable(tiempo.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(tiempo.processId()) || tiempo.state() == QProcess::NotRunning, 20000);
        QVERIFY(::kill(pid_t(tiempo.processId()), SIGTERM) == 0);
        QVERIFY(tiempo.waitForFinished(20000));
        QCOMPARE(tiempo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tiempo.exitCode(), 0);

        QStringList said;
        for (const QString &line : QString::fromUtf8(tiempo.readAllStandardError()).split(u'\n')) {
            if (line.contains(QLatin1String("API key")))
                said.append(line);
        }
        if (!noticed) {
            QCOMPARE(said, QStringList());
            return;
        }
        // one line, naming both places a key may be put
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QLatin1String("tiempo: no OpenWeatherMap API key configured")),
                 qPrintable(said.first()));
        QVERIFY2(said.first().contains(QLatin1String("set TIEMPO_API_KEY")), qPrintable(said.first()));
        QVERIFY2(said.first().endsWith(QLatin1String("api_key in the [service] section of ") + settingsFile),
                 qPrintable(said.first()));
    }

    // Qt's own platform, given a display that is not there (null: the variable unset)
    void noDisplay_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QString>("named"); // what the line says was tried

        const QByteArray x = missingXDisplay();
        const QString xNamed = QStringLiteral("DISPLAY=") + QString::fromLatin1(x);
        const QByteArray none;
        QTest::newRow("neither set") << none << none << none
                                     << QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        QTest::newRow("empty DISPLAY") << QByteArray("") << none << none
                                       << QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        QTest::newRow("X display not there") << x << none << none << xNamed;
        QTest::newRow("Wayland display not there")
            << none << QByteArray("tiempo-no-compositor") << QByteArray("wayland")
            << QStringLiteral("WAYLAND_DISPLAY=tiempo-no-compositor, QT_QPA_PLATFORM=wayland");
        QTest::newRow("neither display there") << x << QByteArray("tiempo-no-compositor") << none
                                               << xNamed + QStringLiteral(", WAYLAND_DISPLAY=tiempo-no-compositor");
    }

    void noDisplay()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, platform);
        QFETCH(QString, named);

        // no key either: were the display checked after the key, its notice would come first
        QTemporaryDir configHome;
        QVERIFY(configHome.isValid());
        // a private runtime folder, so that the Wayland library looks for the socket there
        QTemporaryDir runtimeDir;
        QVERIFY(runtimeDir.isValid());
        QProcessEnvironment environment = childEnvironment(configHome.path());
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "TIEMPO_API_KEY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        if (!display.isNull())
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        if (!waylandDisplay.isNull())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(waylandDisplay));
        if (!platform.isNull())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));

        QProcess tiempo;
        QVERIFY2(startTiempo(tiempo, environment), qPrintable(tiempo.errorString()));
        if (!tiempo.waitForFinished(20000)) {
            tiempo.kill();
            tiempo.waitForFinished(20000);
            QFAIL("still running without a display");
        }
        const QString said = QString::fromLocal8Bit(tiempo.readAllStandardError());
        // an abort is a crash to QProcess
        QVERIFY2(tiempo.exitStatus() == QProcess::NormalExit, qPrintable(said));
        QCOMPARE(tiempo.exitCode(), 1);
        QCOMPARE(said, QStringLiteral("tiempo: cannot open a display (") + named
                           + QStringLiteral("): run tiempo in a graphical session, or set DISPLAY for X11 or "
                                            "WAYLAND_DISPLAY for Wayland\n"));
        // the manual page's EXIT STATUS quotes the line's beginning
        const QString start = said.left(said.indexOf(QLatin1String(" (")));
        QVERIFY2(exitStatusSection().contains(start), qPrintable(start));
    }

    // What Qt says while the application object is made still reaches standard error.
    void qtMessagesAtStartUp()
    {
        QTemporaryDir configHome;
        QVERIFY(configHome.isValid());
        QProcessEnvironment environment = childEnvironment(configHome.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TIEMPO_API_KEY"), QStringLiteral("0123456789abcdef"));

        QProcess tiempo;
        // a style Qt does not have: QApplication warns while it is made, naming it
        const QStringList unknownStyle{QStringLiteral("-style"), QStringLiteral("tiempo-no-such-style")};
        QVERIFY2(startTiempo(tiempo, environment, unknownStyle), qPrintable(tiempo.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(tiempo.processId()) || tiempo.state() == QProcess::NotRunning, 20000);
        QVERIFY(::kill(pid_t(tiempo.processId()), SIGTERM) == 0);
        QVERIFY(tiempo.waitForFinished(20000));
        QCOMPARE(tiempo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tiempo.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(tiempo.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("tiempo-no-such-style")), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(tst_StartupNotice)

#include "tst_startupnotice.moc"
