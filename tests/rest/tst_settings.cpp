// SPDX-License-Identifier: MIT

#include "ServiceSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The settings file lives under XDG_CONFIG_HOME, pointed at a fresh folder for this run
// before anything asks Qt for the configuration folder.
class tst_Settings : public QObject
{
    Q_OBJECT

public:
    explicit tst_Settings(QString configHome)
        : m_configHome(std::move(configHome))
    {
    }

private:
    QString m_configHome;

    QString iniPath() const { return m_configHome + QStringLiteral("/tiempo/tiempo.ini"); }

    void writeIni(const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(m_configHome + QStringLiteral("/tiempo")));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(iniPath());
        qunsetenv("TIEMPO_BASE_URL");
        qunsetenv("TIEMPO_API_KEY");
    }

    void defaults()
    {
        const ServiceSettings settings = ServiceSettings::Load();
        QCOMPARE(settings.BaseURL(), QStringLiteral("https://api.openweathermap.org"));
        QCOMPARE(settings.APIKey(), QString());
        QCOMPARE(settings.RequestAddress(),
                 QStringLiteral("https://api.openweathermap.org/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID="));
        QCOMPARE(settings.FilePath(), iniPath()); // named also when it is not there
        QVERIFY(!QFile::exists(iniPath()));       // reading writes nothing
    }

    void sources_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("envBase"); // null: not set
        QTest::addColumn<QByteArray>("envKey");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");

        const QByteArray file = "[service]\nbase_url=http://127.0.0.1:8080\napi_key=fromfile0123\n";
        QTest::newRow("file") << file << QByteArray() << QByteArray() << "http://127.0.0.1:8080"
                              << "fromfile0123";
        QTest::newRow("environment wins")
            << file << QByteArray("http://10.1.1.1") << QByteArray("fromenv") << "http://10.1.1.1"
            << "fromenv";
        QTest::newRow("empty key in the environment")
            << file << QByteArray() << QByteArray("") << "http://127.0.0.1:8080"
            << "";
        QTest::newRow("environment only") << QByteArray() << QByteArray("http://h") << QByteArray("k") << "http://h"
                                          << "k";
        QTest::newRow("key with a comma") << QByteArray("[service]\napi_key=a,b\n") << QByteArray() << QByteArray()
                                          << "https://api.openweathermap.org"
                                          << "a,b";
        QTest::newRow("trailing slash of the base")
            << QByteArray("[service]\nbase_url=http://h/\n") << QByteArray() << QByteArray() << "http://h"
            << "";
        QTest::newRow("other keys ignored") << QByteArray("[other]\nbase_url=http://x\napi_key=y\n") << QByteArray()
                                            << QByteArray() << "https://api.openweathermap.org"
                                            << "";
    }

    void sources()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, envBase);
        QFETCH(QByteArray, envKey);
        QFETCH(QString, base);
        QFETCH(QString, key);
        if (!ini.isEmpty())
            writeIni(ini);
        if (!envBase.isNull())
            qputenv("TIEMPO_BASE_URL", envBase);
        if (!envKey.isNull())
            qputenv("TIEMPO_API_KEY", envKey);
        const ServiceSettings settings = ServiceSettings::Load();
        QCOMPARE(settings.BaseURL(), base);
        QCOMPARE(settings.APIKey(), key);
        QCOMPARE(settings.RequestAddress(), base + "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=" + key);
        QCOMPARE(settings.FilePath(), iniPath());
    }

    // Qt would also read <config>/tiempo.ini, the organisation-wide file beside the folder
    void onlyTheProgramsOwnFile()
    {
        const QString organisationFile = m_configHome + QStringLiteral("/tiempo.ini");
        QFile file(organisationFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[service]\nbase_url=http://127.0.0.1:1\napi_key=elsewhere\n");
        file.close();
        const ServiceSettings settings = ServiceSettings::Load();
        QFile::remove(organisationFile);
        QCOMPARE(settings.BaseURL(), QStringLiteral("https://api.openweathermap.org"));
        QCOMPARE(settings.APIKey(), QString());
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QCoreApplication app(argc, argv);
    tst_Settings test(configHome.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
