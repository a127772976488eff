// SPDX-License-Identifier: MIT

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Whether the process catches SIGTERM: main sets CloseOnSignal up right after the
// start-up line, so from then on whatever it had to say is said.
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

} // namespace

// The program started as a user would (offscreen, a settings folder of its own), then
// closed by SIGTERM: what it says on standard error about the API key.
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

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
        // no press is made; were one made, it would go nowhere
        environment.insert(QStringLiteral("TIEMPO_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("TIEMPO_API_KEY"));
        if (!envKey.isNull())
            environment.insert(QStringLiteral("TIEMPO_API_KEY"), QString::fromUtf8(envKey));

        QProcess tiempo;
        tiempo.setProcessEnvironment(environment);
        tiempo.setProcessChannelMode(QProcess::SeparateChannels);
        tiempo.start(QStringLiteral(TIEMPO_BINARY), QStringList());
        QVERIFY2(tiempo.waitForStarted(), qPrintable(tiempo.errorString()));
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
};

QTEST_GUILESS_MAIN(tst_StartupNotice)

#include "tst_startupnotice.moc"
