// SPDX-License-Identifier: MIT

#include "SaveObstacle.h"
#include "ServiceSettings.h"
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// The user's settings folder is a fresh one for this run, set before anything asks Qt
// for it: QSettings' own setting, which holds on every platform (an environment variable
// such as XDG_CONFIG_HOME means nothing on Windows).
class tst_Settings : public QObject
{
    Q_OBJECT

public:
    // configHome must be the folder main gave to QSettings::setPath. With another one, iniPath()
    // would name a file that Load never reads.
    explicit tst_Settings(QString configHome)
        : m_configHome(std::move(configHome))
    {
    }

private:
    QString m_configHome;
    // Seconds since the epoch given to the settings file as its modification time: the first write
    // is dated 1, the next 2. It is raised before use and not reset between tests, so no two
    // writes share a time.
    qint64 m_writes = 0;

    // Where the program is expected to keep its settings; defaults and sources compare FilePath()
    // with it.
    QString iniPath() const { return m_configHome + QStringLiteral("/tiempo/tiempo.ini"); }

    // A QVERIFY that fails here records the failure and leaves this helper only; the calling test
    // runs on.
    void writeIni(const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(m_configHome + QStringLiteral("/tiempo")));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Flushed before the time is set: data still buffered would reach the disk at close and
        // replace that time with the current one.
        QVERIFY(file.flush());
        // Qt reuses a file it parsed until its size or time changes: two writes of one
        // size in the same millisecond would read as the first
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(++m_writes), QFileDevice::FileModificationTime));
    }

    // After a save, so that Load reads the file again (see writeIni).
    void touchIni()
    {
        // ReadWrite keeps what the save wrote, where WriteOnly alone would empty the file. The
        // file has to be open for setFileTime to work.
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(++m_writes), QFileDevice::FileModificationTime));
    }

    QString folderPath() const { return m_configHome + QStringLiteral("/tiempo"); }

    // Every file and folder under the settings folder's parent, relative to it.
    QStringList entries() const
    {
        QStringList found;
        // Hidden and system entries count too, so a temporary or lock file with a leading dot
        // would be noticed.
        QDirIterator it(m_configHome, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(m_configHome).relativeFilePath(it.next()));
        // QDirIterator promises no order; sorted lists can be compared with QCOMPARE.
        found.sort();
        return found;
    }

    // The settings that contents hold as QSettings reads them, from a file of their own
    // (a new name each time: Qt keeps what it parsed of a file by its name).
    static QVariantMap settingsIn(const QByteArray &contents)
    {
        QTemporaryFile file;
        // QVERIFY ends in a plain return, which a function with a result cannot use, so a failure
        // here stops the whole run.
        if (!file.open() || file.write(contents) != contents.size() || !file.flush())
            qFatal("cannot write a temporary file");
        // Closing leaves the file on disk; it is removed when the object goes, after the values
        // have been read.
        file.close();
        const QSettings settings(file.fileName(), QSettings::IniFormat);
        QVariantMap values;
        // Keys come with their group, as in "service/api_key", while those of [General] have none,
        // as in "top".
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

    // Gives an empty array for a missing file, for a folder and for an empty file alike.
    // saveFailures counts on this when something else stands at the path.
    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so a file or
    // variable from one row cannot reach the next. The folder itself may stay.
    void init()
    {
        QFile::remove(iniPath());
        QFile::remove(folderPath()); // saveFailures leaves a file there
        qunsetenv("TIEMPO_BASE_URL");
        qunsetenv("TIEMPO_API_KEY");
    }

    void defaults()
    {
        const ServiceSettings settings = ServiceSettings::Load();
        QCOMPARE(settings.BaseURL(), QStringLiteral("https://api.openweathermap.org"));
        QCOMPARE(settings.APIKey(), QString());
        QVERIFY(settings.AsksForAPIKey());
        // Without a key the address still ends in "APPID=", with nothing after it.
        QCOMPARE(settings.RequestAddress(),
                 QStringLiteral("https://api.openweathermap.org/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID="));
        QCOMPARE(settings.FilePath(), iniPath()); // named also when it is not there
        QVERIFY(!QFile::exists(iniPath()));       // reading writes nothing
    }

    // The base address's one clean-up, whatever it came from.
    void baseAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("base");
        QTest::newRow("unchanged") << "https://api.openweathermap.org"
                                   << "https://api.openweathermap.org";
        // More than white space is trimmed: the control characters 0x01 and 0x7f go as well.
        QTest::newRow("blanks and controls at both ends") << " \t\r\nhttp://host/x\x01 \x7f"
                                                          << "http://host/x";
        QTest::newRow("blanks inside stay") << "  http://host/a b  "
                                            << "http://host/a b";
        QTest::newRow("no scheme") << "api.openweathermap.org/data"
                                   << "http://api.openweathermap.org/data";
        // A colon alone does not make a scheme, or "localhost" would be taken for one and nothing
        // put in front.
        QTest::newRow("host and port, no scheme") << "localhost:8080"
                                                  << "http://localhost:8080";
        QTest::newRow("not a scheme") << "1http://host"
                                      << "http://1http://host";
        QTest::newRow("every trailing slash removed") << "http://host/path// "
                                                      << "http://host/path";
        // Only the slash goes; the capitals of scheme and host stay as given.
        QTest::newRow("trailing slash of the host") << "HTTPS://Host/"
                                                    << "HTTPS://Host";
        QTest::newRow("empty") << "   "
                               << "https://api.openweathermap.org";
        // Nothing is left once the slashes are gone, so the default address is used, not a scheme
        // without a host.
        QTest::newRow("slashes only") << "//"
                                      << "https://api.openweathermap.org";
    }

    void baseAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, base);
        const ServiceSettings settings(given, QStringLiteral("k"));
        QCOMPARE(settings.BaseURL(), base);
        // The base has no slash at its end and the path begins with one, so exactly one joins
        // them.
        QCOMPARE(settings.RequestAddress(), base + "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=k");
    }

    void sources_data()
    {
        // Empty means that no file is written, which is not the same as a file without keys.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("envBase"); // null: not set
        QTest::addColumn<QByteArray>("envKey");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("asks"); // for a key, at start-up

        const QByteArray file = "[service]\nbase_url=http://127.0.0.1:8080\napi_key=fromfile0123\n";
        QTest::newRow("file") << file << QByteArray() << QByteArray() << "http://127.0.0.1:8080"
                              << "fromfile0123" << false;
        // Both variables replace the file's values; "fromfile0123" must not show anywhere.
        QTest::newRow("environment wins")
            << file << QByteArray("http://10.1.1.1") << QByteArray("fromenv") << "http://10.1.1.1"
            << "fromenv" << false;
        // a key saved to the file would not be used
        QTest::newRow("empty key in the environment")
            << file << QByteArray() << QByteArray("") << "http://127.0.0.1:8080"
            << "" << false;
        // A file is not needed: the two variables are enough, and with a key present there is
        // nothing to ask for.
        QTest::newRow("environment only") << QByteArray() << QByteArray("http://h") << QByteArray("k") << "http://h"
                                          << "k" << false;
        // QSettings reads an unquoted comma as a list separator, so the key arrives as the list
        // "a", "b" and has to be joined again to "a,b".
        QTest::newRow("key with a comma") << QByteArray("[service]\napi_key=a,b\n") << QByteArray() << QByteArray()
                                          << "https://api.openweathermap.org"
                                          << "a,b" << false;
        QTest::newRow("trailing slash of the base")
            << QByteArray("[service]\nbase_url=http://h/\n") << QByteArray() << QByteArray() << "http://h"
            << "" << true;
        // Keys of the same names in another group do not count, so the defaults hold and the key
        // is asked for.
        QTest::newRow("other keys ignored") << QByteArray("[other]\nbase_url=http://x\napi_key=y\n") << QByteArray()
                                            << QByteArray() << "https://api.openweathermap.org"
                                            << "" << true;
        // An empty key in the file counts as none and is asked for, unlike an empty one in the
        // environment, which stops the question.
        QTest::newRow("empty key in the file")
            << QByteArray("[service]\napi_key=\n") << QByteArray() << QByteArray() << "https://api.openweathermap.org"
            << "" << true;
        // A base address from the environment has no say in whether the key is asked for.
        QTest::newRow("environment base, no key")
            << QByteArray() << QByteArray("http://h") << QByteArray() << "http://h"
            << "" << true;
    }

    void sources()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, envBase);
        QFETCH(QByteArray, envKey);
        QFETCH(QString, base);
        QFETCH(QString, key);
        QFETCH(bool, asks);
        if (!ini.isEmpty())
            writeIni(ini);
        // isNull, not isEmpty: QByteArray("") is empty but not null, and the row with an empty key
        // needs its variable set to nothing rather than left unset.
        if (!envBase.isNull())
            qputenv("TIEMPO_BASE_URL", envBase);
        if (!envKey.isNull())
            qputenv("TIEMPO_API_KEY", envKey);
        // Where the variable vanished, the row would test an unset key instead and expect the
        // wrong answer to AsksForAPIKey().
        if (!envKey.isNull() && !qEnvironmentVariableIsSet("TIEMPO_API_KEY"))
            QSKIP("this system has no empty environment variables: setting one to nothing removes it");
        // Load comes after the file and the variables are in place, as it is the call that reads
        // them.
        const ServiceSettings settings = ServiceSettings::Load();
        QCOMPARE(settings.BaseURL(), base);
        QCOMPARE(settings.APIKey(), key);
        QCOMPARE(settings.RequestAddress(), base + "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=" + key);
        QCOMPARE(settings.FilePath(), iniPath());
        QCOMPARE(settings.AsksForAPIKey(), asks);
    }

    // How a value with ';', '#', ',', '\\' or '"' is written in the file, as README.md and
    // the manual page say: in double quotes, a backslash and a quote inside escaped.
    void writtenValues_data()
    {
        // The rows are C++ literals, so a backslash in the file is written twice here:
        // "abc\\\\def" stands for abc\\def in the file, which reads as abc\def.
        QTest::addColumn<QByteArray>("line"); // in [service]
        QTest::addColumn<QString>("key");

        QTest::newRow("quoted ;") << QByteArray("api_key=\"abc;def\"") << "abc;def";
        QTest::newRow("quoted #") << QByteArray("api_key=\"abc#def\"") << "abc#def";
        QTest::newRow("quoted ,") << QByteArray("api_key=\"abc,def\"") << "abc,def";
        QTest::newRow("quoted , with blanks") << QByteArray("api_key=\"abc , def\"") << "abc , def";
        QTest::newRow("quoted \\") << QByteArray("api_key=\"abc\\\\def\"") << "abc\\def";
        QTest::newRow("quoted \\\"") << QByteArray("api_key=\"abc\\\"def\"") << "abc\"def";
        // Quotes protect the blanks inside them; the next row shows the same blanks lost without
        // quotes.
        QTest::newRow("quoted blanks kept") << QByteArray("api_key=\" abc \"") << " abc ";
        QTest::newRow("unquoted blanks around dropped") << QByteArray("api_key=  abc  ") << "abc";
        QTest::newRow("quoted \\t") << QByteArray("api_key=\"abc\\tdef\"") << "abc\tdef";
        QTest::newRow("quoted, blanks around") << QByteArray("api_key=  \"abc;def\"  ") << "abc;def";
        // unquoted, ';' starts a comment and '\\' escapes the next character
        QTest::newRow("unquoted ; cuts") << QByteArray("api_key=abc;def") << "abc";
        QTest::newRow("unquoted # kept") << QByteArray("api_key=abc#def") << "abc#def";
        // The file holds abc\def. "\d" is no known escape, so both its characters are dropped and
        // "abc" and "ef" remain.
        QTest::newRow("unquoted \\ drops") << QByteArray("api_key=abc\\def") << "abcef";
        QTest::newRow("unquoted \\\\") << QByteArray("api_key=abc\\\\def") << "abc\\def";
        // unquoted, ',' makes a list, read back joined: blanks around the commas are lost
        QTest::newRow("unquoted , joined") << QByteArray("api_key=abc,def") << "abc,def";
        QTest::newRow("unquoted , blanks lost") << QByteArray("api_key=abc , def") << "abc,def";
        // A lone comma is a list of two empty strings; joined with a comma they give "," again.
        QTest::newRow("unquoted , alone") << QByteArray("api_key=,") << ",";
    }

    void writtenValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        // The base address stands in the file with every row, so a key line that is cut or oddly
        // escaped is also shown to leave its neighbour alone. Its own ';' and ',' are covered by
        // the quotes.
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
        // A README that cannot be read gives an empty text, which ends in the "no table" row
        // below.
        const QString text = readme.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(readme.readAll())
                                                                                : QString();
        // The line break in front makes sure that a heading is found, not the same words within a
        // line.
        const qsizetype start = text.indexOf(QLatin1String("\n## Settings\n"));
        // The section runs up to the next heading of the same level. The search starts one
        // character on, or it would find this heading again and give an empty section.
        const QString section = start < 0 ? QString()
                                          : text.mid(start, text.indexOf(QLatin1String("\n## "), start + 1) - start);
        // Matches a table row of two code spans: the first capture is the line for the file, the
        // second the value as read. The table's heading and rule do not match, as they hold no
        // "api_key=" in backquotes. MultilineOption lets ^ and $ stand for the ends of each line.
        static const QRegularExpression row(QStringLiteral("^\\| `(api_key=[^`]*)` \\| `([^`]*)` \\|$"),
                                            QRegularExpression::MultilineOption);
        int rows = 0;
        for (const QRegularExpressionMatch &match : row.globalMatch(section)) {
            // The line itself names the row, so a failure shows which line of the table is wrong.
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
        // A row taken from the table begins with "api_key=" and is never null; null comes only
        // from the "no table" row.
        QVERIFY2(!line.isNull(), "README.md's Settings section shows no value as written and as read");
        writeIni("[service]\n" + line + '\n');
        QCOMPARE(ServiceSettings::Load().APIKey(), key);

        // in the manual page's example lines, a backslash is "\e"
        QFile manual(QStringLiteral(TIEMPO_MANUAL));
        QVERIFY(manual.open(QIODevice::ReadOnly | QIODevice::Text));
        // Each backslash is replaced on its own: a\\b in the file is a\e\eb in the manual page's
        // source.
        const QString roffLine = QString::fromUtf8(line).replace(u'\\', QLatin1String("\\e"));
        const QString roffKey = QString(key).replace(u'\\', QLatin1String("\\e"));
        // Escaping makes quotes, backslashes and other signs of the values plain text in the
        // pattern. Between the two values any number of blanks above zero will do, so the page may
        // line up its columns.
        const QRegularExpression example(QLatin1Char('^') + QRegularExpression::escape(roffLine) + QLatin1String(" +")
                                             + QRegularExpression::escape(roffKey) + QLatin1Char('$'),
                                         QRegularExpression::MultilineOption);
        QVERIFY2(example.match(QString::fromUtf8(manual.readAll())).hasMatch(),
                 qPrintable(QStringLiteral("the manual page has no line \"%1  %2\"").arg(roffLine, roffKey)));
    }

    // A saved key reads back as saved, whatever it holds.
    void savedKeys_data()
    {
        // Most rows hold something that the file format gives a meaning to, so a key written as it
        // stands would come back changed.
        QTest::addColumn<QString>("key");

        QTest::newRow("plain") << "0123456789abcdef0123456789abcdef";
        QTest::newRow(";") << "abc;def";
        QTest::newRow(",") << "abc,def";
        QTest::newRow(", with blanks") << "abc , def";
        QTest::newRow("\\") << "abc\\def";
        // Written within quotes and not escaped, this backslash would take the closing quote with
        // it.
        QTest::newRow("\\ last") << "abc\\";
        QTest::newRow("\"") << "abc\"def";
        // These quotes belong to the key and must not be taken for the ones that enclose a value
        // in the file.
        QTest::newRow("in quotes") << "\"abc\"";
        QTest::newRow("blanks around") << " abc ";
        QTest::newRow("tab first") << "\tabc";
        QTest::newRow("#") << "abc#def";
        QTest::newRow("=") << "abc=def";
        // QSettings marks values of special types with a leading '@', as in "@ByteArray(...)", so
        // a text that begins with one needs escaping.
        QTest::newRow("@ first") << "@abc";
        QTest::newRow("a section header") << "[service]";
        // Eight plain characters, backslashes included; they must not come back as a tab, an "A"
        // and a null character.
        QTest::newRow("escapes as text") << "\\t\\x41\\0";
        QTest::newRow("not ASCII") << QStringLiteral("cl\u00e9-\u00f1-\u65e5\u672c");
        QTest::newRow("all of them") << " a;b,c\\d\"e#f=g ";
    }

    void savedKeys()
    {
        QFETCH(QString, key);
        ServiceSettings settings = ServiceSettings::Load();
        QVERIFY(settings.AsksForAPIKey());
        settings.SaveAPIKey(key);
        // The save also changes the object in memory, so the running program needs no second Load.
        QCOMPARE(settings.APIKey(), key);
        QVERIFY(!settings.AsksForAPIKey());

        touchIni();
        // A second object, so that the key can only have come from the file and not from the one
        // that saved it.
        const ServiceSettings next = ServiceSettings::Load();
        QCOMPARE(next.APIKey(), key);
        QVERIFY(!next.AsksForAPIKey());
        QCOMPARE(next.RequestAddress(), settings.RequestAddress());
    }

    // Every other setting of the file reads as it did, and nothing else is left beside it.
    void saveKeepsTheRest()
    {
        // One key of each kind that a careless rewrite would spoil: one without a group, quoted
        // text, a list, a second api_key in another group, and a key with a backslash, which
        // QSettings reads as "other/sub/key".
        const QByteArray before = "[General]\ntop=1\n\n"
                                  "[service]\nbase_url=\"http://127.0.0.1:8080/a;b\"\napi_key=\nretries=3\n\n"
                                  "[other]\nlist=a , b\nquoted=\" x \"\napi_key=elsewhere\nsub\\key=\\\\\n";
        writeIni(before);
        ServiceSettings settings = ServiceSettings::Load();
        QVERIFY(settings.AsksForAPIKey());
        settings.SaveAPIKey(QStringLiteral("k;1"));

        // Values are compared, not bytes: a save may order or quote the lines differently as long
        // as they read the same.
        QVariantMap expected = settingsIn(before);
        // Guards the comparison below: a key that failed to parse would be missing from both maps
        // and its loss would pass unseen.
        QCOMPARE(expected.size(), 8);
        expected.insert(QStringLiteral("service/api_key"), QStringLiteral("k;1"));
        // Read through a file of another name, so what Qt keeps of the settings file cannot hide a
        // change.
        QCOMPARE(settingsIn(contentsOf(iniPath())), expected);
        touchIni();
        QCOMPARE(ServiceSettings::Load().BaseURL(), QStringLiteral("http://127.0.0.1:8080/a;b"));
        // The exact list shows that the save leaves no temporary or lock file behind.
        QCOMPARE(entries(), QStringList({"tiempo", "tiempo/tiempo.ini"}));
    }

    // On Unix the file is its owner's alone, and so is the folder when the save makes it.
    // Windows has no such modes: the file is as private as %APPDATA%, the user's own folder.
    void savePrivately_data()
    {
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<bool>("fileThere");
        // The folder's mode after the save, in octal. A folder already there keeps 0755, which is
        // 0777 less the umask 022; one made by the save gets 0700.
        QTest::addColumn<int>("folderMode");

        QTest::newRow("nothing there") << false << false << 0700;
        QTest::newRow("a folder open to all") << true << false << 0755;
        QTest::newRow("a file readable by all") << true << true << 0755;
    }

    void savePrivately()
    {
#ifdef Q_OS_UNIX
        QFETCH(bool, folderThere);
        QFETCH(bool, fileThere);
        QFETCH(int, folderMode);

        // the mode a file is made with by default: left to it, the file would be readable by all
        const mode_t umaskBefore = umask(022);
        // Earlier tests may have left the folder, and the first row needs it gone so that the save
        // has to make it.
        QVERIFY(QDir(folderPath()).removeRecursively());
        if (folderThere)
            QVERIFY(QDir().mkpath(folderPath()));
        if (fileThere)
            writeIni("[service]\nbase_url=http://h\n");
        // Makes sure the row starts as described, with the folder there or not, before the save.
        QCOMPARE(folderThere, QFileInfo::exists(folderPath()));
        ServiceSettings settings = ServiceSettings::Load();
        settings.SaveAPIKey(QStringLiteral("secret"));
        // The umask belongs to the whole process. It is put back before the comparisons, since one
        // that fails leaves the function at once.
        umask(umaskBefore);

        // The mask drops the file type and keeps the permission bits. A failed stat gives -1,
        // which equals no mode.
        const auto modeOf = [](const QString &path) {
            struct stat status = {};
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
        };
        QCOMPARE(modeOf(iniPath()), 0600);
        QCOMPARE(modeOf(folderPath()), folderMode);
#else
        QSKIP("file modes are Unix's: on Windows the file is as private as %APPDATA%, the user's own folder");
#endif
    }

    // A save that fails says where and why, and changes nothing: the settings, the file,
    // the folder.
    void saveFailures_data()
    {
        QTest::addColumn<SaveObstacle::Kind>("obstacle");

        QTest::newRow("a folder where the file goes") << SaveObstacle::Kind::FolderForTheFile;
        QTest::newRow("a file where the folder goes") << SaveObstacle::Kind::FileForTheFolder;
        QTest::newRow("a folder that is not writable") << SaveObstacle::Kind::ReadOnlyFolder;
        QTest::newRow("a full disk") << SaveObstacle::Kind::FullDisk;
    }

    void saveFailures()
    {
        QFETCH(SaveObstacle::Kind, obstacle);
        // Not every obstacle can be set up everywhere; the row is then skipped with the reason.
        if (const auto why = SaveObstacle::Unavailable(obstacle))
            QSKIP(qPrintable(*why));

        QVERIFY(QDir(folderPath()).removeRecursively());
        // larger than a full disk takes
        const QByteArray before = "[service]\nbase_url=http://127.0.0.1:8080\n[other]\nfill=" + QByteArray(2000, 'x')
                                  + '\n';
        SaveObstacle inTheWay;
        // The obstacle comes before the two snapshots, so they show the state that the failed save
        // has to leave as it was.
        QVERIFY(inTheWay.Put(obstacle, iniPath(), before));
        const QStringList entriesBefore = entries();
        const QByteArray contentsBefore = contentsOf(iniPath());

        // Load has to manage with the obstacle in the way too, and finds no key in any of the
        // rows.
        ServiceSettings settings = ServiceSettings::Load();
        QVERIFY(settings.AsksForAPIKey());
        const QString message = errorOf([&settings] { settings.SaveAPIKey(QStringLiteral("k3y")); });
        // Lifted before the comparisons, because a failing one returns at once and would leave the
        // obstacle in place for the tests after it.
        inTheWay.Lift();

        QCOMPARE(message, QStringLiteral("Cannot save the API key to ") + QDir::toNativeSeparators(iniPath())
                              + QStringLiteral(": ") + inTheWay.Reason());
        // The object must not hold a key that never reached the file; otherwise it would stop
        // asking for one.
        QCOMPARE(settings.APIKey(), QString());
        QVERIFY(settings.AsksForAPIKey());
        QCOMPARE(entries(), entriesBefore);
        QCOMPARE(contentsOf(iniPath()), contentsBefore);
        // Keeps the comparison above from passing on two empty arrays. A folder at the file's
        // path, or a file at the folder's, leaves nothing to read there; with the other two
        // obstacles the text in before must have been found.
        QCOMPARE(contentsBefore.isEmpty(),
                 obstacle != SaveObstacle::Kind::ReadOnlyFolder && obstacle != SaveObstacle::Kind::FullDisk);
    }

    // Qt would also read <config>/tiempo.ini, the organisation-wide file beside the folder
    void onlyTheProgramsOwnFile()
    {
        const QString organisationFile = m_configHome + QStringLiteral("/tiempo.ini");
        QFile file(organisationFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[service]\nbase_url=http://127.0.0.1:1\napi_key=elsewhere\n");
        // Closing writes out the buffered text; before that, Load could find the file empty and
        // the test would prove nothing.
        file.close();
        const ServiceSettings settings = ServiceSettings::Load();
        // Removed before the comparisons so that a failure cannot leave it behind: init does not
        // delete it, and saveKeepsTheRest would find it among its entries.
        QFile::remove(organisationFile);
        QCOMPARE(settings.BaseURL(), QStringLiteral("https://api.openweathermap.org"));
        QCOMPARE(settings.APIKey(), QString());
    }
};

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last: the folder is deleted only after the tests and the
    // application object are gone.
    QTemporaryDir configHome;
    // Must come before the first QSettings object is made, as those that exist already are not
    // affected. Without it the tests would read and delete the user's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome.path());
    QCoreApplication app(argc, argv);
    tst_Settings test(configHome.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
