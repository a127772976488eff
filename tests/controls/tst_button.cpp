// SPDX-License-Identifier: MIT

#include "TButton.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <chrono>

// The keys that click the window's button, and the ones that do not; a screen reader's
// press followed by another activation before its click; what a screen reader sees.
class tst_Button : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonKeys_data();
    void buttonKeys();
    void activationWhileAPressIsPending_data();
    void activationWhileAPressIsPending();
    void accessibleInterface_data();
    void accessibleInterface();
};

namespace {

// The button's pressed, released and clicked, in the order they came.
class SignalRecorder : public QObject
{
public:
    explicit SignalRecorder(QAbstractButton *button)
    {
        connect(button, &QAbstractButton::pressed, this, [this] { names.append(QStringLiteral("pressed")); });
        connect(button, &QAbstractButton::released, this, [this] { names.append(QStringLiteral("released")); });
        connect(button, &QAbstractButton::clicked, this, [this] { names.append(QStringLiteral("clicked")); });
    }
    QStringList names;
};

QAccessibleActionInterface *actionsOf(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->actionInterface() : nullptr;
}

} // namespace

void tst_Button::buttonKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("clicks");

    const QList<QPair<const char *, int>> keys{{"Return", Qt::Key_Return},
                                               {"Enter", Qt::Key_Enter},
                                               {"Space", Qt::Key_Space}};
    for (const auto &[keyName, key] : keys) {
        QTest::addRow("%s", keyName) << key << Qt::KeyboardModifiers() << true;
        QTest::addRow("Shift+%s", keyName) << key << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::addRow("Ctrl+%s", keyName) << key << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::addRow("Alt+%s", keyName) << key << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    }
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
}

void tst_Button::buttonKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, clicks);

    // a bare button: the form's own would send a request
    QWidget window;
    auto *button = new TButton(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    button->setFocus();
    QSignalSpy spy(button, &QPushButton::clicked);

    QTest::keyClick(button, Qt::Key(key), modifiers);
    QCOMPARE(spy.count(), clicks ? 1 : 0);
}

void tst_Button::activationWhileAPressIsPending_data()
{
    QTest::addColumn<QString>("activation");
    // QAbstractButton::animateClick folds a second press into the first: one click
    QTest::newRow("a second screen reader's press") << "screen reader";
    QTest::newRow("Return") << "Return";
    QTest::newRow("Space") << "Space";
    QTest::newRow("Select") << "Select";
    QTest::newRow("a mouse click") << "mouse";
    QTest::newRow("the button's shortcut") << "shortcut";
}

// A screen reader presses the button and another activation starts before that press's
// click: the press clicks first, then the activation is one of its own.
void tst_Button::activationWhileAPressIsPending()
{
    QFETCH(QString, activation);

    QWidget window;
    auto *button = new TButton(&window);
    button->setText(QStringLiteral("&Iniciar"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), button);
    QCOMPARE(button->AnimateClickDelay(), std::chrono::milliseconds(100));
    SignalRecorder recorded(button);
    QAccessibleActionInterface *actions = actionsOf(button);
    QVERIFY(actions);

    actions->doAction(QAccessibleActionInterface::pressAction());
    // the press has not clicked yet
    QVERIFY(button->isDown());
    QCOMPARE(recorded.names, QStringList{"pressed"});

    if (activation == QLatin1String("screen reader"))
        actions->doAction(QAccessibleActionInterface::pressAction());
    else if (activation == QLatin1String("Return"))
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    else if (activation == QLatin1String("Space"))
        QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    else if (activation == QLatin1String("Select"))
        QTest::keyClick(window.windowHandle(), Qt::Key_Select);
    else if (activation == QLatin1String("mouse"))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QTest::keyClick(window.windowHandle(), Qt::Key_I, Qt::AltModifier);

    const QStringList once{"pressed", "released", "clicked"};
    QCOMPARE(recorded.names.mid(0, 4), once + QStringList{"pressed"});
    QTRY_COMPARE(recorded.names, once + once);
    QVERIFY(!button->isDown());
}

void tst_Button::accessibleInterface_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "Iniciar"
                           << "" << false << false << true << "Iniciar";
    QTest::newRow("mnemonic") << "&Iniciar"
                              << "" << false << false << true << "Iniciar";
    QTest::newRow("ampersand") << "Fr&&o"
                               << "" << false << false << true << "Fr&o";
    QTest::newRow("accessible name") << "&Iniciar"
                                     << "Empezar" << false << false << true << "Empezar";
    QTest::newRow("default") << "&Iniciar"
                             << "" << true << false << true << "Iniciar";
    QTest::newRow("down") << "Iniciar"
                          << "" << false << true << true << "Iniciar";
    QTest::newRow("disabled") << "Iniciar"
                              << "" << false << false << false << "Iniciar";
}

// What a screen reader reads of the button is what Qt shows of its own push button set up
// alike, and the button offers its press.
void tst_Button::accessibleInterface()
{
    QFETCH(QString, text);
    QFETCH(QString, accessibleName);
    QFETCH(bool, isDefault);
    QFETCH(bool, down);
    QFETCH(bool, enabled);
    QFETCH(QString, name);

    QWidget window;
    auto *ours = new TButton(&window);
    auto *qts = new QPushButton(&window);
    for (QPushButton *button : {static_cast<QPushButton *>(ours), qts}) {
        button->setText(text);
        button->setAccessibleName(accessibleName);
        button->setDefault(isDefault);
        button->setDown(down);
        button->setEnabled(enabled);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(ours);
    QAccessibleInterface *expected = QAccessible::queryAccessibleInterface(qts);
    QVERIFY(accessible && accessible->actionInterface());
    QVERIFY(expected && expected->actionInterface());

    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), enabled);

    QCOMPARE(accessible->role(), expected->role());
    for (const QAccessible::Text t :
         {QAccessible::Name, QAccessible::Description, QAccessible::Accelerator, QAccessible::Help, QAccessible::Value})
        QCOMPARE(accessible->text(t), expected->text(t));
    const QAccessible::State state = accessible->state();
    const QAccessible::State expectedState = expected->state();
    QCOMPARE(state.pressed, expectedState.pressed);
    QCOMPARE(state.defaultButton, expectedState.defaultButton);
    QCOMPARE(state.disabled, expectedState.disabled);
    QCOMPARE(state.focusable, expectedState.focusable);
    QCOMPARE(state.checkable, expectedState.checkable);
    QCOMPARE(state.hasPopup, expectedState.hasPopup);
    const QStringList actionNames = accessible->actionInterface()->actionNames();
    QCOMPARE(actionNames, expected->actionInterface()->actionNames());
    for (const QString &action : actionNames)
        QCOMPARE(accessible->actionInterface()->keyBindingsForAction(action),
                 expected->actionInterface()->keyBindingsForAction(action));
}

QTEST_MAIN(tst_Button)
#include "tst_button.moc"
