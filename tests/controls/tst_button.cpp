// SPDX-License-Identifier: MIT

#include "TButton.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <utility>

// The keys that click the window's button, and the ones that do not; a key held down or
// repeated; a screen reader's press followed by another activation before its click, also
// while that click's work runs; what a screen reader sees.
class tst_Button : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonKeys_data();
    void buttonKeys();
    void heldAndRepeatedKeys_data();
    void heldAndRepeatedKeys();
    void activationWhileAPressIsPending_data();
    void activationWhileAPressIsPending();
    void activationWhileAClickWorks_data();
    void activationWhileAClickWorks();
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

// One key event as a display server reports it: "P" a press, "R" a release, "F" (focus
// leaves the button and comes back) with no key; flagged as a repeat or not; its time.
struct KeyStep {
    char what;
    bool repeat;
    quint64 at;
};
using KeySteps = QList<KeyStep>;

void sendKeyStep(QWidget *button, int key, const KeyStep &step)
{
    if (step.what == 'F') {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(button, &out);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(button, &in);
        return;
    }
    QKeyEvent event(step.what == 'P' ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, QString(),
                    step.repeat);
    event.setTimestamp(step.at);
    QApplication::sendEvent(button, &event);
}

// Drops the user's mouse and key events while a click's work runs its own event loop, as
// the window does while a press waits for its reply.
class DropInputWhileWorking : public QObject
{
public:
    bool working = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (working)
                return true;
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

Q_DECLARE_METATYPE(KeySteps)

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

void tst_Button::heldAndRepeatedKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<KeySteps>("steps");
    QTest::addColumn<int>("clicks");

    const QList<QPair<const char *, int>> keys{{"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}};
    for (const auto &[keyName, key] : keys) {
        QTest::addRow("%s tapped", keyName) << key << KeySteps{{'P', false, 10}, {'R', false, 90}} << 1;
        QTest::addRow("%s tapped twice quickly", keyName)
            << key << KeySteps{{'P', false, 10}, {'R', false, 50}, {'P', false, 80}, {'R', false, 120}} << 2;
        // Wayland, Windows, and X11 when the toolkit sees the pair whole
        QTest::addRow("%s held, repeats flagged", keyName)
            << key << KeySteps{{'P', false, 10}, {'R', true, 500}, {'P', true, 500},
                               {'R', true, 530}, {'P', true, 530}, {'R', false, 900}}
            << 1;
        // X11 when the repeat's press has not arrived yet as its release is read
        QTest::addRow("%s held, repeats unflagged, each a release and a press at one time", keyName)
            << key << KeySteps{{'P', false, 10},  {'R', false, 500}, {'P', false, 500},
                               {'R', false, 530}, {'P', false, 530}, {'R', false, 900}}
            << 1;
        // X11 with detectable auto-repeat: presses without releases
        QTest::addRow("%s held, repeated presses unflagged", keyName)
            << key << KeySteps{{'P', false, 10}, {'P', false, 500}, {'P', false, 530}, {'R', false, 900}} << 1;
        QTest::addRow("%s held, repeated presses flagged", keyName)
            << key << KeySteps{{'P', false, 10}, {'P', true, 500}, {'P', true, 530}, {'R', false, 900}} << 1;
        QTest::addRow("%s held, then tapped", keyName)
            << key << KeySteps{{'P', false, 10},  {'R', false, 500},  {'P', false, 500},
                               {'R', false, 900}, {'P', false, 1000}, {'R', false, 1050}}
            << 2;
        // the release came while the focus was elsewhere
        QTest::addRow("%s pressed, focus away and back, pressed again", keyName)
            << key << KeySteps{{'P', false, 10}, {'F', false, 0}, {'P', false, 2000}, {'R', false, 2050}} << 2;
    }
}

// However a display server reports a key held down, one activation is one click; every
// activation after a release is one.
void tst_Button::heldAndRepeatedKeys()
{
    QFETCH(int, key);
    QFETCH(KeySteps, steps);
    QFETCH(int, clicks);

    QWidget window;
    auto *button = new TButton(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy spy(button, &QPushButton::clicked);

    for (const KeyStep &step : std::as_const(steps))
        sendKeyStep(button, key, step);
    QCOMPARE(spy.count(), clicks);
    QVERIFY(!button->isDown());

    // a key held on one and tapped on another: each its own
    const int other = key == Qt::Key_Space ? Qt::Key_Return : Qt::Key_Space;
    sendKeyStep(button, key, {'P', false, 5000});
    sendKeyStep(button, other, {'P', false, 5100});
    sendKeyStep(button, other, {'R', false, 5150});
    sendKeyStep(button, key, {'P', true, 5600});
    sendKeyStep(button, key, {'R', false, 5700});
    QCOMPARE(spy.count(), clicks + 2);
}

void tst_Button::activationWhileAPressIsPending_data()
{
    QTest::addColumn<QString>("activation");
    // when the pending press clicks: "within" the activation's handling, or "after" it,
    // from the event loop, as for a screen reader, whose call must return at once; a
    // shortcut's key events reach the button through an event loop QTest runs, so there
    // only the order is seen
    QTest::addColumn<QString>("firstClick");
    // QAbstractButton::animateClick folds a second press into the first: one click
    QTest::newRow("a second screen reader's press") << "screen reader"
                                                    << "after";
    QTest::newRow("Return") << "Return"
                            << "within";
    QTest::newRow("Space") << "Space"
                           << "within";
    QTest::newRow("Select") << "Select"
                            << "within";
    QTest::newRow("a mouse click") << "mouse"
                                   << "within";
    QTest::newRow("the button's shortcut") << "shortcut"
                                           << "";
}

// A screen reader presses the button and another activation starts before that press's
// click: the press clicks first, then the activation is one of its own.
void tst_Button::activationWhileAPressIsPending()
{
    QFETCH(QString, activation);
    QFETCH(QString, firstClick);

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
    if (firstClick == QLatin1String("within"))
        QCOMPARE(recorded.names.mid(0, 4), once + QStringList{"pressed"});
    else if (firstClick == QLatin1String("after"))
        QCOMPARE(recorded.names, QStringList{"pressed"});
    QTRY_COMPARE(recorded.names, once + once);
    QVERIFY(!button->isDown());
}

void tst_Button::activationWhileAClickWorks_data()
{
    QTest::addColumn<QString>("activation");
    QTest::newRow("a second screen reader's press") << "screen reader";
    QTest::newRow("a mouse click") << "mouse";
    QTest::newRow("Select") << "Select";
    QTest::newRow("Return") << "Return";
    // the other way round: the screen reader's press comes while the button is held down
    QTest::newRow("a mouse button held, then a screen reader's press") << "mouse held";
    QTest::newRow("Select held, then a screen reader's press") << "Select held";
}

// As above, while the first press's click does work that runs its own event loop and drops
// the user's input meanwhile (the window's request): a screen reader's call returns before
// that work, the activation's own events that come during it are not needed for its click,
// and the button is never left down. A screen reader's press while a mouse button or Select
// holds the button down clicks after that activation's click.
void tst_Button::activationWhileAClickWorks()
{
    QFETCH(QString, activation);

    QWidget window;
    auto *button = new TButton(&window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), button);
    QAccessibleActionInterface *actions = actionsOf(button);
    QVERIFY(actions);
    DropInputWhileWorking dropper;
    qApp->installEventFilter(&dropper);
    auto cleanup = qScopeGuard([&] { qApp->removeEventFilter(&dropper); });

    int clicks = 0;
    bool ending = false; // the activation's last event, sent while the first click works
    connect(button, &QPushButton::clicked, &window, [&] {
        ++clicks;
        const QScopedValueRollback working(dropper.working, true);
        QEventLoop loop;
        QTimer::singleShot(20, &loop, [&] {
            if (activation == QLatin1String("mouse") && !std::exchange(ending, true))
                QTest::mouseRelease(button, Qt::LeftButton);
            else if (activation == QLatin1String("Select") && !std::exchange(ending, true))
                QTest::keyRelease(button, Qt::Key_Select);
        });
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    });

    if (activation.endsWith(QLatin1String(" held"))) {
        const bool mouse = activation.startsWith(QLatin1String("mouse"));
        if (mouse)
            QTest::mousePress(button, Qt::LeftButton);
        else
            QTest::keyPress(button, Qt::Key_Select);
        QVERIFY(button->isDown());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicks, 0);
        if (mouse)
            QTest::mouseRelease(button, Qt::LeftButton);
        else
            QTest::keyRelease(button, Qt::Key_Select);
        // the held activation's click first, then the screen reader's
        QCOMPARE(clicks, 1);
    } else {
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicks, 0);
        if (activation == QLatin1String("screen reader")) {
            actions->doAction(QAccessibleActionInterface::pressAction());
            // the call came back before any click's work
            QCOMPARE(clicks, 0);
        } else if (activation == QLatin1String("mouse")) {
            QTest::mousePress(button, Qt::LeftButton);
        } else if (activation == QLatin1String("Select")) {
            QTest::keyPress(button, Qt::Key_Select);
        } else {
            QTest::keyPress(button, Qt::Key_Return);
            QTest::keyRelease(button, Qt::Key_Return);
        }
    }

    QTRY_COMPARE(clicks, 2);
    QTRY_VERIFY(!button->isDown());
    QVERIFY(!QAccessible::queryAccessibleInterface(button)->state().pressed);
    // an event left over from the activation clicks nothing more
    QTest::qWait(250);
    QCOMPARE(clicks, 2);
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
