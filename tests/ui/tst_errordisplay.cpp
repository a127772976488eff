// SPDX-License-Identifier: MIT

#include "EAbort.h"
#include "ErrorBoxSpy.h"
#include "ErrorDisplay.h"
#include "Exception.h"
#include "TiempoTest.h"

#include <QPushButton>
#include <functional>
#include <stdexcept>

// Feeds thrown exceptions to ErrorDisplay and checks both the text it derives and the message box
// it raises. The data functions build exceptions with capture and nested; the test functions pass
// them to ExceptionText or rethrow them inside Guard. An ErrorBoxSpy is created before each
// guarded call, and its fields are read afterwards. The declaration here lets an exception pointer
// travel through a test data column.
Q_DECLARE_METATYPE(std::exception_ptr)

// The error box: its text for an exception chain, its look, and the window working on
// after it.
class tst_ErrorDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exceptionText_data();
    void exceptionText();
    void abortIsSilent();
    void errorBox_data();
    void errorBox();
    void windowWorksAfterError();
};

namespace {

// Turns a throw into a value that outlives the handler, so that a data row can hold it. The result
// is null when thrower returns normally.
std::exception_ptr capture(const std::function<void()> &thrower)
{
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Recursion builds the chain: for {"a", "b"}, raise(0) calls raise(1), which throws
// Exception("b"), and the handler in raise(0) throws ERESTException("a") around it. The list must
// hold at least one message, since the recursion stops only at the last index.
std::exception_ptr nested(const QStringList &messages)
{
    // messages run from the outermost to the innermost exception
    std::function<void(int)> raise = [&](int i) {
        if (i == messages.size() - 1)
            throw Exception(messages[i]);
        try {
            raise(i + 1);
        } catch (...) {
            // throw_with_nested attaches the exception being handled at that moment, so it has to
            // run inside the catch block.
            std::throw_with_nested(ERESTException(messages[i]));
        }
    };
    return capture([&] { raise(0); });
}

} // namespace

void tst_ErrorDisplay::exceptionText_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("expected");

    // A full stop is added after a final letter, digit, colon or question mark. The other endings
    // in these rows, and the empty text, stay as they are.
    QTest::newRow("ends in a letter") << QStringList{"Something failed"} << "Something failed.";
    QTest::newRow("ends in a full stop") << QStringList{"Done."} << "Done.";
    QTest::newRow("ends in a digit") << QStringList{"HTTP/1.1 503"} << "HTTP/1.1 503.";
    QTest::newRow("ends in a colon") << QStringList{"Reason:"} << "Reason:.";
    QTest::newRow("ends in a question mark") << QStringList{"Why?"} << "Why?.";
    QTest::newRow("ends in an exclamation mark") << QStringList{"Stop!"} << "Stop!";
    QTest::newRow("ends in a parenthesis") << QStringList{"(x)"} << "(x)";
    QTest::newRow("ends in a comma") << QStringList{"a,"} << "a,";
    QTest::newRow("ends in a blank") << QStringList{"a "} << "a ";
    QTest::newRow("empty") << QStringList{""} << "";
    // Only the innermost message is shown, so an outer text that repeats it does not say it twice.
    QTest::newRow("inner wins") << QStringList{"Request failed: Error sending data: (7) Couldn't connect to server",
                                               "Error sending data: (7) Couldn't connect to server"}
                                << "Error sending data: (7) Couldn't connect to server.";
    QTest::newRow("innermost of three wins") << QStringList{"outer", "middle", "inner"} << "inner.";
    // With an empty innermost message the whole chain is expected, outermost first and joined by
    // CR LF. The empty last piece leaves the trailing line break, and no full stop follows it.
    QTest::newRow("empty inner keeps the chain") << QStringList{"outer", ""} << "outer\r\n";
    QTest::newRow("empty outer") << QStringList{"", "inner"} << "inner.";
    QTest::newRow("empty innermost") << QStringList{"outer", "middle", ""} << "outer\r\nmiddle\r\n";
}

void tst_ErrorDisplay::exceptionText()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, expected);

    const std::optional<QString> text = ErrorDisplay::ExceptionText(nested(chain));
    // QVERIFY returns from the function on failure, so an empty optional is not dereferenced
    // below.
    QVERIFY(text.has_value());
    QCOMPARE(*text, expected);
}

void tst_ErrorDisplay::abortIsSilent()
{
    // An abort gives no text at all, which differs from the empty string an exception with an
    // empty message gives.
    QVERIFY(!ErrorDisplay::ExceptionText(capture([] { throw EAbort(QStringLiteral("quiet")); })));

    ErrorBoxSpy box;
    ErrorDisplay::Guard([] { throw EAbort(); });
    // Gives a box that was queued rather than opened at once the chance to appear before the
    // check.
    QCoreApplication::processEvents();
    QVERIFY(!box.shown);
}

void tst_ErrorDisplay::errorBox_data()
{
    QTest::addColumn<std::exception_ptr>("exception");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << capture([] { throw Exception("Field missing"); }) << "Field missing.";
    QTest::newRow("full stop") << capture([] { throw Exception("Already here."); }) << "Already here.";
    QTest::newRow("nested") << nested({"outer: inner", "inner"}) << "inner.";
    // An empty message still raises a box, as errorBox requires one for every row; only an abort
    // is silent.
    QTest::newRow("empty") << capture([] { throw Exception(); }) << "";
    QTest::newRow("standard exception") << capture([] { throw std::runtime_error("bad"); }) << "bad.";
    QTest::newRow("markup stays text") << capture([] { throw Exception("<b>x</b>"); }) << "<b>x</b>.";
}

void tst_ErrorDisplay::errorBox()
{
    QFETCH(std::exception_ptr, exception);
    QFETCH(QString, text);

    ErrorBoxSpy box;
    // rethrow_exception needs a non-null pointer, which holds because every row's thrower does
    // throw.
    ErrorDisplay::Guard([&] { std::rethrow_exception(exception); });

    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.okIsDefault);
    QCOMPARE(box.format, Qt::PlainText);
}

void tst_ErrorDisplay::windowWorksAfterError()
{
    QWidget window;
    auto *button = new QPushButton("go", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ErrorDisplay::Guard([&] {
            // The count rises before the throw, so press 1 fails and press 2 runs through. Guard
            // sits inside the slot because Qt does not support exceptions passing out of one.
            if (++clicks == 1)
                throw Exception("first press fails");
        });
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    ErrorBoxSpy box;
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(box.shown);
    QCOMPARE(box.text, QStringLiteral("first press fails."));

    // A second spy, because the first has already recorded a box and could not show that this
    // press raised none.
    ErrorBoxSpy second;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QVERIFY(!second.shown);
    QVERIFY(window.isVisible());
}

TIEMPO_TEST_MAIN(tst_ErrorDisplay)
#include "tst_errordisplay.moc"
