// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "HttpExchange.h"
#include "HttpHelpers.h"
#include "HttpTestServer.h"
#include "HttpTransport.h"
#include "LoadedModules.h"
#include "Loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <thread>

namespace {

// Whether the transport module is loaded into this process now.
bool moduleMapped()
{
    return LoadedModules::Contains(QStringLiteral("tiempo-transport"));
}

// One exchange of address on a thread of its own, as a press runs it.
QString exchangeOnAThread(const QString &address)
{
    QString outcome;
    std::thread worker([&] {
        try {
            HttpExchange::Options options;
            options.address = address;
            HttpExchange exchange(options);
            const HttpExchange::Reply reply = exchange.Run();
            outcome = QStringLiteral("reply: %1 %2").arg(reply.status).arg(reply.text);
        } catch (const Exception &failure) {
            outcome = QStringLiteral("failure: ") + failure.message();
        }
    });
    worker.join();
    return outcome;
}

void printExchange(const QString &address)
{
    const QString outcome = exchangeOnAThread(address);
    std::printf("mapped after: %d\n%s\n", int(moduleMapped()), qPrintable(outcome));
    std::fflush(stdout);
}

// The child: one exchange, with the module neither linked nor loaded before; with
// again, a second one once a line comes on standard input. Prints what a test reads back.
int runChild(int argc, char *argv[], const QString &address, bool again)
{
    QCoreApplication app(argc, argv);
    std::printf("mapped before: %d\n", int(moduleMapped()));
    printExchange(address);
    if (again) {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
        printExchange(address);
    }
    return 0;
}

} // namespace

// The program's transport, loaded as a module by the first exchange on the thread that
// runs it, libcurl set up there; a module that is missing, broken or without its entry
// point, or a libcurl that cannot be set up, fails that exchange with a message that says
// so, and a module then put in its place serves the next one. Each case runs this program
// again as a child, from where the case puts it.
class tst_TransportLoading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loading_data()
    {
        QTest::addColumn<QString>("module"); // "built", "missing", "broken" or "no entry"
        QTest::addColumn<bool>("failingSetUp");
        QTest::addColumn<QString>("expected"); // %1: the module's path in the child, %2: the loader's words for it
        QTest::addColumn<bool>("thenBuilt");   // the built module then put in place for a second exchange
        const QString cannotLoad = QStringLiteral("failure: Cannot load the network layer: ");
        const QString noEntry = cannotLoad + QStringLiteral("%1 has no entry point ") + HttpTransport::EntryName;
        QTest::newRow("in place") << "built" << false << R"(reply: 200 {"a":1})" << false;
        QTest::newRow("missing") << "missing" << false << cannotLoad + "%2" << false;
        QTest::newRow("broken") << "broken" << false << cannotLoad + "%2" << false;
        QTest::newRow("no entry point") << "no entry" << false << noEntry << false;
        QTest::newRow("missing, then put in place") << "missing" << false << cannotLoad + "%2" << true;
        QTest::newRow("broken, then put in place") << "broken" << false << cannotLoad + "%2" << true;
        QTest::newRow("no entry point, then put in place") << "no entry" << false << noEntry << true;
        QTest::newRow("libcurl cannot be set up")
            << "built" << true << "failure: Cannot set up libcurl: (2) " + curlText(2) << false;
    }

    void loading()
    {
        QFETCH(QString, module);
        QFETCH(bool, failingSetUp);
        QFETCH(QString, expected);
        QFETCH(bool, thenBuilt);
#ifndef TIEMPO_FAILING_CURL_INIT
        if (failingSetUp)
            QSKIP("no library can be put ahead of libcurl here: LD_PRELOAD is the Unix dynamic linker's");
#endif
        HttpTestServer server;
        QVERIFY(server.start());
        server.enqueue(jsonReply(R"({"a":1})"));

        // the child runs from a folder of its own, with the module where the program would have it
        QTemporaryDir root;
        const QString programDir = root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(programDir));
        const QString program = programDir + u'/' + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        const QString builtModule = HttpTransport::ModulePath();
        const QString childModule = QDir::cleanPath(programDir + u'/' + QStringLiteral(TIEMPO_TRANSPORT_MODULE));
        QVERIFY(QDir().mkpath(QFileInfo(childModule).path()));
        if (module == QLatin1String("built")) {
            QVERIFY(QFile::copy(builtModule, childModule));
        } else if (module == QLatin1String("no entry")) {
            QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/" TIEMPO_NO_ENTRY_MODULE),
                                childModule));
        } else if (module == QLatin1String("broken")) {
            QFile broken(childModule);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not a module\n");
        }

        // the loader's own words for a module that does not load, as QLibrary gives them here
        QString loaderWords;
        if (module == QLatin1String("missing") || module == QLatin1String("broken")) {
            QLibrary same(childModule);
            QVERIFY(!same.load());
            loaderWords = same.errorString();
        }

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef TIEMPO_FAILING_CURL_INIT
        if (failingSetUp) {
            // a sanitizer build insists on its run-time coming first; the preloaded library does not care
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TIEMPO_FAILING_CURL_INIT));
            environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                                   + QStringLiteral(":verify_asan_link_order=0"));
        }
#endif
        child.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--child"), server.url(QStringLiteral("/data"))};
        if (thenBuilt)
            arguments.append(QStringLiteral("--again"));
        child.start(program, arguments);
        QByteArray output;
        if (thenBuilt) {
            // the first exchange's lines, then the built module where the failing one was
            while (output.count('\n') < 3 && child.waitForReadyRead(30000))
                output += child.readAllStandardOutput();
            QCOMPARE(output.count('\n'), 3);
            QFile::remove(childModule);
            QVERIFY(QFile::copy(builtModule, childModule));
            child.write("\n");
        }
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        output += child.readAllStandardOutput();

        // a text stream's line ends, which are two characters on Windows
        const QStringList lines =
            QString::fromUtf8(output).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("mapped before: 0"));
        QCOMPARE(lines.value(1), QStringLiteral("mapped after: %1").arg(module == QLatin1String("built") ? 1 : 0));
        QCOMPARE(lines.value(2), QString(expected)
                                     .replace(QLatin1String("%1"), QDir::toNativeSeparators(childModule))
                                     .replace(QLatin1String("%2"), loaderWords));
        if (thenBuilt) {
            QCOMPARE(lines.value(3), QStringLiteral("mapped after: 1"));
            QCOMPARE(lines.value(4), QStringLiteral(R"(reply: 200 {"a":1})"));
        }
        QCOMPARE(server.requests().size(), (module == QLatin1String("built") && !failingSetUp) || thenBuilt ? 1 : 0);
    }

private:
    static QString curlText(int code)
    {
        const QString error = libcurlError("x", code);
        return error.mid(error.indexOf(QLatin1String(") ")) + 2);
    }
};

int main(int argc, char *argv[])
{
    if ((argc == 3 || (argc == 4 && qstrcmp(argv[3], "--again") == 0)) && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), argc == 4);
    bypassProxies();
    QCoreApplication app(argc, argv);
    tst_TransportLoading tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_transportloading.moc"
