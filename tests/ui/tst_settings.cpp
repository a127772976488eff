// SPDX-License-Identifier: MIT

#include "ServiceSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The user's settings folder is a fresh one for this run, set before anything asks Qt
// for it: QSettings' own setting, which holds on every platform (an environment variable
// such as XDG_CONFIG_HOME means nothing on Windows).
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
    qint64 m_writes = 0;

    QString iniPath() const { return m_configHome + QStringLiteral("/tiempo/tiempo.ini"); }

    void writeIni(const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(m_configHome + QStringLiteral("/tiempo")));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        QVERIFY(file.flush());
        // Qt reuses a file it parsed until its size or time changes: two writes of one
        // size in the same millisecond would read as the first
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(++m_writes), QFileDevice::FileModificationTime));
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
        if (!envKey.isNull() && !qEnvironmentVariableIsSet("TIEMPO_API_KEY"))
            QSKIP("this system has no empty environment variables: setting one to nothing removes it");
        const ServiceSettings settings = ServiceSettings::Load();
        QCOMPARE(settings.BaseURL(), base);
        QCOMPARE(settings.APIKey(), key);
        QCOMPARE(settings.RequestAddress(), base + "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=" + key);
        QCOMPARE(settings.FilePath(), iniPath());
    }

    // How a value with ';', '#', ',', '\\' or '"' is written in the file, as README.md and
    // the manual page say: in double quotes, a backslash and a quote inside escaped.
    void writtenValues_data()
    {
        QTest::addColumn<QByteArray>("line"); // in [service]
        QTest::addColumn<QString>("key");

        QTest::newRow("quoted ;") << QByteArray("api_key=\"abc;def\"") << "abc;def";
        QTest::newRow("quoted #") << QByteArray("api_key=\"abc#def\"") << "abc#def";
        QTest::newRow("quoted ,") << QByteArray("api_key=\"abc,def\"") << "abc,def";
        QTest::newRow("quoted , with blanks") << QByteArray("api_key=\"abc , def\"") << "abc , def";
        QTest::newRow("quoted \\") << QByteArray("api_key=\"abc\\\\def\"") << "abc\\def";
        QTest::newRow("quoted \\\"") << QByteArray("api_key=\"abc\\\"def\"") << "abc\"def";
        QTest::newRow("quoted blanks kept") << QByteArray("api_key=\" abc \"") << " abc ";
        QTest::newRow("unquoted blanks around dropped") << QByteArray("api_key=  abc  ") << "abc";
        QTest::newRow("quoted \\t") << QByteArray("api_key=\"abc\\tdef\"") << "abc\tdef";
        QTest::newRow("quoted, blanks around") << QByteArray("api_key=  \"abc;def\"  ") << "abc;def";
        // unquoted, ';' starts a comment and '\\' escapes the next character
        QTest::newRow("unquoted ; cuts") << QByteArray("api_key=abc;def") << "abc";
        QTest::newRow("unquoted # kept") << QByteArray("api_key=abc#def") << "abc#def";
        QTest::newRow("unquoted \\ drops") << QByteArray("api_key=abc\\def") << "abcef";
        QTest::newRow("unquoted \\\\") << QByteArray("api_key=abc\\\\def") << "abc\\def";
        // unquoted, ',' makes a list, read back joined: blanks around the commas are lost
        QTest::newRow("unquoted , joined") << QByteArray("api_key=abc,def") << "abc,def";
        QTest::newRow("unquoted , blanks lost") << QByteArray("api_key=abc , def") << "abc,def";
        QTest::newRow("unquoted , alone") << QByteArray("api_key=,") << ",";
    }

    void writtenValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        writeIni("[service]\nbase_url=\"http://127.0.0.1:8080/a;b,c\"\n" + line + '\n');
        const ServiceSettings settings = ServiceSettings::Load();
        QCOMPARE(settings.APIKey(), key);
        QCOMPARE(settings.BaseURL(), QStringLiteral("http://127.0.0.1:8080/a;b,c"));
    }

    // The table of README.md's Settings section: each value as written in the file and as
    // read; the manual page lists the same pairs.
    void documentedValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");

        // without rows the test would pass unseen: one null row fails instead
        QFile readme(QStringLiteral(TIEMPO_README));
        const QString text = readme.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(readme.readAll())
                                                                                : QString();
        const qsizetype start = text.indexOf(QLatin1String("\n## Settings\n"));
        const QString section = start < 0 ? QString()
                                          : text.mid(start, text.indexOf(QLatin1String("\n## "), start + 1) - start);
        static const QRegularExpression row(QStringLiteral("^\\| `(api_key=[^`]*)` \\| `([^`]*)` \\|$"),
                                            QRegularExpression::MultilineOption);
        int rows = 0;
        for (const QRegularExpressionMatch &match : row.globalMatch(section)) {
            QTest::newRow(qPrintable(match.captured(1))) << match.captured(1).toUtf8() << match.captured(2);
            ++rows;
        }
        if (rows == 0)
            QTest::newRow("no table") << QByteArray() << QString();
    }

    void documentedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QVERIFY2(!line.isNull(), "README.md's Settings section shows no value as written and as read");
        writeIni("[service]\n" + line + '\n');
        QCOMPARE(ServiceSettings::Load().APIKey(), key);

        // in the manual page's example lines, a backslash is "\e"
        QFile manual(QStringLiteral(TIEMPO_MANUAL));
        QVERIFY(manual.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString roffLine = QString::fromUtf8(line).replace(u'\\', QLatin1String("\\e"));
        const QString roffKey = QString(key).replace(u'\\', QLatin1String("\\e"));
        const QRegularExpression example(QLatin1Char('^') + QRegularExpression::escape(roffLine) + QLatin1String(" +")
                                             + QRegularExpression::escape(roffKey) + QLatin1Char('$'),
                                         QRegularExpression::MultilineOption);
        QVERIFY2(example.match(QString::fromUtf8(manual.readAll())).hasMatch(),
                 qPrintable(QStringLiteral("the manual page has no line \"%1  %2\"").arg(roffLine, roffKey)));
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
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome.path());
    QCoreApplication app(argc, argv);
    tst_Settings test(configHome.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
