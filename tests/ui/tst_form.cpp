// SPDX-License-Identifier: MIT

#include "LoadedModules.h"
#include "ServiceSettings.h"
#include "TButton.h"
#include "TMemo.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

// Checks the main window as it first appears: its controls, accessible names, Tab order, named
// components and icon. One form is built from the loaded settings, shown once and shared by the
// test functions until cleanupTestCase deletes it, so a change one test makes to it is seen by
// those after it. Controls and components are mostly looked up by object name, which makes those
// names part of what is tested.
class tst_Form : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startsEmpty();
    void controls_data();
    void controls();
    void accessibleNames_data();
    void accessibleNames();
    void tabOrder();
    void componentsOwnedByTheForm();
    void windowIcon();

private:
    // Null until initTestCase runs. It is a plain pointer, so cleanupTestCase has to delete it;
    // deleting null does nothing.
    TForm1 *form = nullptr;
};

void tst_Form::initTestCase()
{
    form = new TForm1(ServiceSettings::Load());
    form->show();
    // A failure here keeps the test functions from running, since Qt Test skips them when
    // initTestCase fails.
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void tst_Form::cleanupTestCase()
{
    delete form;
}

void tst_Form::startsEmpty()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("B"));
    // The size is that of the client area, without the window frame.
    QCOMPARE(form->size(), QSize(578, 372));
    QVERIFY(form->Edit1->text().isEmpty());
    QVERIFY(form->Edit2->text().isEmpty());
    QVERIFY(form->Memo1->toPlainText().isEmpty());
    QVERIFY(!form->Edit1->isReadOnly());
    QVERIFY(!form->Edit2->isReadOnly());
    QVERIFY(!form->Memo1->isReadOnly());
    // resizable with the usual title-bar buttons
    QVERIFY(form->minimumSize() != form->maximumSize());
}

void tst_Form::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // Rectangles are x, y, width and height relative to the form. Edit1 starts at 200 and is 361
    // wide, so it ends at 561, 17 short of the form's width of 578.
    QTest::newRow("Button1") << "Button1" << QRect(24, 32, 81, 41) << "Iniciar";
    QTest::newRow("Edit1") << "Edit1" << QRect(200, 32, 361, 22) << "";
    QTest::newRow("Edit2") << "Edit2" << QRect(200, 80, 361, 22) << "";
    QTest::newRow("Memo1") << "Memo1" << QRect(200, 144, 361, 201) << "";
    QTest::newRow("Label1") << "Label1" << QRect(200, 8, 120, 17) << "Campo: weather";
    QTest::newRow("Label2") << "Label2" << QRect(200, 56, 265, 17) << "Campo: main";
    QTest::newRow("Label3") << "Label3" << QRect(200, 120, 265, 17) << "RESULTADO";
}

void tst_Form::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto *widget = form->findChild<QWidget *>(name);
    QVERIFY(widget);
    // findChild searches the whole tree below the form, so this is what shows the control to be a
    // direct child. The geometry is relative to that parent.
    QCOMPARE(widget->parentWidget(), form);
    QCOMPARE(widget->geometry(), geometry);
    // The text column is compared for the button and the labels only; that the edits and the memo
    // are empty is checked in startsEmpty.
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), text);
        QVERIFY(qobject_cast<TButton *>(button));
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
        QVERIFY(label->wordWrap());
        // A label that took the focus could add a stop to the cycle tabOrder expects.
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
}

void tst_Form::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");

    QTest::newRow("Edit1") << "Edit1"
                           << "Label1"
                           << "Campo: weather";
    QTest::newRow("Edit2") << "Edit2"
                           << "Label2"
                           << "Campo: main";
    QTest::newRow("Memo1") << "Memo1"
                           << "Label3"
                           << "RESULTADO";
}

void tst_Form::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, caption);

    auto *widget = form->findChild<QWidget *>(name);
    QVERIFY(widget);
    // An input has no caption of its own. Unless it is given an accessible name, Qt takes the text
    // of the label whose buddy it is, so this link supports the name compared below.
    QCOMPARE(form->findChild<QLabel *>(label)->buddy(), widget);
    // what a screen reader announces
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), caption);
}

void tst_Form::tabOrder()
{
    form->activateWindow();
    form->Button1->setFocus();
    // Activation may arrive later through the event loop, and there is no focus widget while the
    // application has no active window, hence the retrying comparison.
    QTRY_COMPARE(QApplication::focusWidget(), form->Button1);

    // Edit2 comes before Edit1, although Edit1 stands higher on the form. Ending on Button1, where
    // the focus began, shows that the cycle closes after four presses; it also requires Memo1 to
    // pass Tab on instead of inserting a tab character.
    const QList<QWidget *> expected{form->Edit2, form->Edit1, form->Memo1, form->Button1};
    for (QWidget *next : expected) {
        // The key goes to whichever widget has the focus, so each step starts where the last one
        // ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void tst_Form::componentsOwnedByTheForm()
{
    const QStringList names{"RESTClient1",        "RESTRequest1",   "RESTResponse1", "RESTResponseDataSetAdapter1",
                            "FDMemTable1",        "BindSourceDB12", "BindingsList1", "LinkControlToField4",
                            "LinkControlToField2"};
    for (const QString &name : names) {
        // Being found below the form means being in its object tree, and so being destroyed with
        // it.
        QObject *component = form->findChild<QObject *>(name);
        QVERIFY2(component, qPrintable(name));
    }
}

// The program's 64x64 icon, read from its resources.
void tst_Form::windowIcon()
{
    const QIcon icon = form->windowIcon();
    QVERIFY(!icon.isNull());
    // Exactly one size is expected; an icon with further images would fail here.
    QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(64, 64)}));

    // a reader left to detect the format loads every image plugin to ask it first
    QVERIFY2(!LoadedModules::Contains(QStringLiteral("/imageformats/")), "the icon loaded an image plugin");
}

TIEMPO_TEST_MAIN(tst_Form)
#include "tst_form.moc"
