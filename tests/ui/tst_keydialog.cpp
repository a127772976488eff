// SPDX-License-Identifier: MIT

#include "ErrorBoxSpy.h"
#include "HttpHelpers.h"
#include "HttpTestServer.h"
#include "KeyDialog.h"
#include "SaveObstacle.h"
#include "ServiceSettings.h"
#include "TestHelpers.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include "TButton.h"
#include "TMemo.h"
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// The window as the program makes it, with settings read as it reads them: the dialog
// that asks for an API key when none is configured, what it says, its keys, and what
// Save and Cancel leave behind, in the file and for the next press.
class tst_KeyDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void shownOnlyWithoutKey_data();
    void shownOnlyWithoutKey();
    void texts();
    void accessibleNames_data();
    void accessibleNames();
    void saveNeedsAKey_data();
    void saveNeedsAKey();
    void showTogglesTheEcho();
    void tabOrder();
    void savedKeyIsUsedByTheNextPress();
    void savedAsTyped();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void failedSaveKeepsTheDialog_data();
    void failedSaveKeepsTheDialog();

private:
    QString folderPath() const { return m_configHome->path() + QStringLiteral("/tiempo"); }
    QString iniPath() const { return folderPath() + QStringLiteral("/tiempo.ini"); }
    void writeIni(const QByteArray &text);
    // Makes and shows the window as the program does, then waits for its dialog.
    void showWithoutKey();
    KeyDialog *dialog() const { return m_form->findChild<KeyDialog *>(); }
    template<typename Widget>
    Widget *part(const char *name) const
    {
        return dialog()->findChild<Widget *>(QLatin1String(name));
    }
    void press() { QTest::mouseClick(m_form->Button1, Qt::LeftButton); }

    std::unique_ptr<QTemporaryDir> m_configHome;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<TForm1> m_form;
};

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray requestLineFor(const QString &key)
{
    return "GET /data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=" + key.toUtf8() + " HTTP/1.1\r\n";
}

} // namespace

void tst_KeyDialog::init()
{
    // a settings folder of each test's own, which no other test has read (Qt keeps what it
    // read of a file by its name)
    m_configHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_configHome->isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_configHome->path());
    qunsetenv("TIEMPO_API_KEY");
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->start());
    qputenv("TIEMPO_BASE_URL", m_server->url().toUtf8());
}

void tst_KeyDialog::cleanup()
{
    m_form.reset();
    m_server.reset();
    QFile::setPermissions(folderPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_configHome.reset();
}

void tst_KeyDialog::writeIni(const QByteArray &text)
{
    QVERIFY(QDir().mkpath(folderPath()));
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

void tst_KeyDialog::showWithoutKey()
{
    m_form = std::make_unique<TForm1>(ServiceSettings::Load());
    m_form->show();
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(dialog()));
}

void tst_KeyDialog::shownOnlyWithoutKey_data()
{
    QTest::addColumn<QByteArray>("ini");    // empty: no settings file
    QTest::addColumn<QByteArray>("envKey"); // null: TIEMPO_API_KEY not set
    QTest::addColumn<bool>("shown");

    const QByteArray none;
    QTest::newRow("no key anywhere") << none << none << true;
    QTest::newRow("file without a key") << QByteArray("[other]\napi_key=elsewhere\n") << none << true;
    QTest::newRow("empty key in the file") << QByteArray("[service]\napi_key=\n") << none << true;
    QTest::newRow("key in the file") << QByteArray("[service]\napi_key=fromfile\n") << none << false;
    QTest::newRow("key in the environment") << none << QByteArray("fromenv") << false;
    // the variable would win over a key saved to the file
    QTest::newRow("environment set to nothing") << none << QByteArray("") << false;
    QTest::newRow("environment over a file without a key")
        << QByteArray("[service]\napi_key=\n") << QByteArray("fromenv") << false;
}

void tst_KeyDialog::shownOnlyWithoutKey()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, envKey);
    QFETCH(bool, shown);
    if (!ini.isEmpty())
        writeIni(ini);
    if (!envKey.isNull())
        qputenv("TIEMPO_API_KEY", envKey);
    if (!envKey.isNull() && !qEnvironmentVariableIsSet("TIEMPO_API_KEY"))
        QSKIP("this system has no empty environment variables: setting one to nothing removes it");

    m_form = std::make_unique<TForm1>(ServiceSettings::Load());
    QVERIFY(!dialog());
    m_form->show();
    // not while the window is being shown: from the event loop, once it is up
    QVERIFY(!dialog());
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCoreApplication::processEvents();
    if (!shown) {
        QVERIFY(!dialog());
        return;
    }
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QVERIFY(m_form->isVisible());
    QCOMPARE(dialog()->parentWidget(), m_form.get());
    QCOMPARE(dialog()->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog()->windowTitle(), QStringLiteral("OpenWeatherMap API key"));
    // once only
    m_form->hide();
    m_form->show();
    QCoreApplication::processEvents();
    QCOMPARE(m_form->findChildren<KeyDialog *>().size(), 1);
}

void tst_KeyDialog::texts()
{
    showWithoutKey();
    QStringList paragraphs;
    // plain text holds no link, and no label would open one
    for (const QLabel *label : dialog()->findChildren<QLabel *>()) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        paragraphs.append(label->text());
    }
    const QString text = paragraphs.join(u'\n');
    QVERIFY2(text.contains(QLatin1String("needs an API key with every request")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("\"API keys\" page of an OpenWeatherMap account")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(iniPath())), qPrintable(text));
    // the address as text to select, which opens nothing by itself
    const auto *address = part<QLabel>("address");
    QVERIFY(address);
    QCOMPARE(address->text(), QStringLiteral("https://home.openweathermap.org/api_keys"));
    QCOMPARE(KeyDialog::KeysPage(), address->text());
    QVERIFY(address->textInteractionFlags() & Qt::TextSelectableByMouse);

    QCOMPARE(part<QLineEdit>("key")->echoMode(), QLineEdit::Password);
    QVERIFY(part<QLineEdit>("key")->text().isEmpty());
    QVERIFY(!part<QCheckBox>("show")->isChecked());
    QVERIFY(part<QPushButton>("save")->isDefault());
}

void tst_KeyDialog::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("key") << "key"
                         << "API key";
    QTest::newRow("show") << "show"
                          << "Show the API key";
    QTest::newRow("save") << "save"
                          << "Save";
    QTest::newRow("cancel") << "cancel"
                            << "Cancel";
}

void tst_KeyDialog::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    showWithoutKey();
    auto *widget = part<QWidget>(qPrintable(name));
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    if (name == QLatin1String("key")) {
        // its label names it too, and Alt+A reaches it
        QLabel *label = nullptr;
        for (QLabel *each : dialog()->findChildren<QLabel *>()) {
            if (each->buddy() == widget)
                label = each;
        }
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("&API key:"));
        // what the field holds is never read out unless shown
        QVERIFY(accessible->state().passwordEdit);
    }
}

void tst_KeyDialog::saveNeedsAKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << "   " << false;
    QTest::newRow("a tab") << "\t" << false;
    QTest::newRow("a key") << "k" << true;
    QTest::newRow("a key among blanks") << " k " << true;
}

void tst_KeyDialog::saveNeedsAKey()
{
    QFETCH(QString, key);
    QFETCH(bool, enabled);
    showWithoutKey();
    auto *field = part<QLineEdit>("key");
    field->setText(QStringLiteral("x"));
    field->setText(key);
    QCOMPARE(part<QPushButton>("save")->isEnabled(), enabled);
    if (enabled)
        return;
    // Return does not save a blank key, nor closes the dialog
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(dialog() && dialog()->isVisible());
    QVERIFY(!QFileInfo::exists(folderPath()));
}

void tst_KeyDialog::showTogglesTheEcho()
{
    showWithoutKey();
    auto *field = part<QLineEdit>("key");
    auto *show = part<QCheckBox>("show");
    QTest::keyClicks(field, "s3cret");
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(show->isChecked());
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QTest::keyClick(show, Qt::Key_Space);
    QVERIFY(!show->isChecked());
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(field->text(), QStringLiteral("s3cret"));
}

void tst_KeyDialog::tabOrder()
{
    showWithoutKey();
    auto *field = part<QLineEdit>("key");
    // the field has the focus when the dialog opens
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Save takes the focus only once it can save
    QTest::keyClicks(field, "k3y");

    const QList<QWidget *> expected{part<QCheckBox>("show"), part<QPushButton>("save"), part<QPushButton>("cancel"),
                                    field};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

// The key goes into the file, and the window's next press sends it.
void tst_KeyDialog::savedKeyIsUsedByTheNextPress()
{
    showWithoutKey();
    QTest::keyClicks(part<QLineEdit>("key"), "0123456789abcdef");
    QTest::keyClick(part<QLineEdit>("key"), Qt::Key_Return);
    QTRY_VERIFY(!dialog());
    QCOMPARE(ServiceSettings::Load().APIKey(), QStringLiteral("0123456789abcdef"));

    m_server->enqueue(jsonReply(readTestData("worked_example.json")));
    ErrorBoxSpy box;
    press();
    QVERIFY(!box.shown);
    QCOMPARE(m_form->Memo1->Lines(), workedExampleLines());
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY2(m_server->requests().at(0).startsWith(requestLineFor(QStringLiteral("0123456789abcdef"))),
             m_server->requests().at(0).constData());
}

// What is typed is saved, blanks and all, by the file's own rules.
void tst_KeyDialog::savedAsTyped()
{
    writeIni("[service]\nretries=3\n");
    showWithoutKey();
    const QString key = QStringLiteral(" a;b,c\\d\"e ");
    QTest::keyClicks(part<QLineEdit>("key"), key);
    QTest::mouseClick(part<QPushButton>("save"), Qt::LeftButton);
    QTRY_VERIFY(!dialog());
    QCOMPARE(ServiceSettings::Load().APIKey(), key);
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("service/retries")).toString(),
             QStringLiteral("3"));
}

void tst_KeyDialog::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("ini"); // empty: no settings file

    const QByteArray withoutKey = "[service]\n; no key yet\napi_key=\n";
    for (const char *how : {"Cancel", "Escape", "close"}) {
        QTest::addRow("%s, no file", how) << QString::fromLatin1(how) << QByteArray();
        QTest::addRow("%s, a file without a key", how) << QString::fromLatin1(how) << withoutKey;
    }
}

void tst_KeyDialog::cancelChangesNothing()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, ini);
    if (!ini.isEmpty())
        writeIni(ini);
    showWithoutKey();
    QTest::keyClicks(part<QLineEdit>("key"), "typed but not saved");
    if (how == QLatin1String("Cancel"))
        QTest::mouseClick(part<QPushButton>("cancel"), Qt::LeftButton);
    else if (how == QLatin1String("Escape"))
        QTest::keyClick(part<QLineEdit>("key"), Qt::Key_Escape);
    else
        QVERIFY(dialog()->close());
    QTRY_VERIFY(!dialog());

    if (ini.isEmpty())
        QVERIFY(!QFileInfo::exists(folderPath()));
    else
        QCOMPARE(contentsOf(iniPath()), ini);
    // the window works as it did: without a key
    m_server->enqueue(jsonReply(readTestData("worked_example.json")));
    press();
    QCOMPARE(m_form->Memo1->Lines(), workedExampleLines());
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY2(m_server->requests().at(0).startsWith(requestLineFor(QString())), m_server->requests().at(0).constData());
}

void tst_KeyDialog::failedSaveKeepsTheDialog_data()
{
    QTest::addColumn<SaveObstacle::Kind>("obstacle");

    QTest::newRow("a folder where the file goes") << SaveObstacle::Kind::FolderForTheFile;
    QTest::newRow("a folder that is not writable") << SaveObstacle::Kind::ReadOnlyFolder;
    QTest::newRow("a full disk") << SaveObstacle::Kind::FullDisk;
}

// The error box says where and why; the file is as it was, and the dialog still holds the
// key, so that Save, once the obstacle is gone, saves it.
void tst_KeyDialog::failedSaveKeepsTheDialog()
{
    QFETCH(SaveObstacle::Kind, obstacle);
    if (const auto why = SaveObstacle::Unavailable(obstacle))
        QSKIP(qPrintable(*why));
    // larger than a full disk takes
    const QByteArray before = "[service]\napi_key=\n[other]\nfill=" + QByteArray(2000, 'x') + '\n';
    showWithoutKey();
    SaveObstacle inTheWay;
    QVERIFY(inTheWay.Put(obstacle, iniPath(), before));
    const QByteArray contentsBefore = contentsOf(iniPath());
    auto *field = part<QLineEdit>("key");
    QTest::keyClicks(field, "k3y");

    ErrorBoxSpy box;
    QTest::mouseClick(part<QPushButton>("save"), Qt::LeftButton);
    inTheWay.Lift();
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Error"));
    const QString said = QStringLiteral("Cannot save the API key to ") + QDir::toNativeSeparators(iniPath())
                         + QStringLiteral(": ") + inTheWay.Reason();
    QVERIFY2(box.text.startsWith(said), qPrintable(box.text));
    QVERIFY(dialog() && dialog()->isVisible());
    QCOMPARE(field->text(), QStringLiteral("k3y"));
    QCOMPARE(contentsOf(iniPath()), contentsBefore);
    QCOMPARE(contentsBefore.isEmpty(), obstacle == SaveObstacle::Kind::FolderForTheFile);

    // the obstacle gone, the same key is saved
    if (obstacle == SaveObstacle::Kind::FolderForTheFile)
        QVERIFY(QDir().rmdir(iniPath()));
    ErrorBoxSpy none;
    QTest::mouseClick(part<QPushButton>("save"), Qt::LeftButton);
    QVERIFY(!none.shown);
    QTRY_VERIFY(!dialog());
    QCOMPARE(ServiceSettings::Load().APIKey(), QStringLiteral("k3y"));
}

TIEMPO_TEST_MAIN(tst_KeyDialog)
#include "tst_keydialog.moc"
