// SPDX-License-Identifier: MIT

#include "TButton.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// The keys that click the window's button, and the ones that do not.
class tst_Button : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonKeys_data();
    void buttonKeys();
};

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

QTEST_MAIN(tst_Button)
#include "tst_button.moc"
