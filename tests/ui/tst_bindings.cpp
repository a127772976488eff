// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "LineEditControl.h"
#include "TBindSourceDB.h"
#include "TBindingsList.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TLinkControlToField.h"
#include "TRESTResponse.h"
#include "TRESTResponseDataSetAdapter.h"
#include "TiempoTest.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

// A null QString in a row stands for a null field value; "" is an empty text.
using Row = QStringList;
using Rows = QList<Row>;

namespace {

// The member carries this text as a JSON string, so jsonString escapes its quotes on the way in
// and the box must show it again character for character.
const QString Weather = QStringLiteral(R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])");
// The trailing zero of 291.150 would be lost if the text were parsed as a number and written out
// again, so comparing with it also shows that the text passes through untouched.
const QString Main = QStringLiteral(R"({"temp":291.150,"humidity":40})");
// Differs from every field value used below, so a box that still shows it has not been filled by a
// link.
const QString Typed = QStringLiteral("typed before");

// A JSON string whose value is text exactly.
QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // The added backslash comes first; the character itself is then appended by the else
        // branch, since both codes lie above 0x20. The text a"b becomes "a\"b" with its outer
        // quotes.
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// A reply of one object per row (an array of them for more than one row), a member per
// field, each value a JSON string or, for a null QString, null.
QString replyOf(const QStringList &fields, const Rows &rows)
{
    // Each row needs at least as many values as there are fields, because values are taken by
    // field index; a longer row's extra values are ignored.
    QStringList objects;
    for (const Row &row : rows) {
        QStringList members;
        // isNull and not isEmpty makes the choice here, so "" is sent as an empty JSON string and
        // only a null QString becomes null.
        for (qsizetype i = 0; i < fields.size(); ++i)
            members << jsonString(fields[i]) + u':' + (row[i].isNull() ? QStringLiteral("null") : jsonString(row[i]));
        objects << u'{' + members.join(u',') + u'}';
    }
    // One row gives {"a":"1"} and two give [{"a":"1"},{"a":"2"}]. An empty list would give [], but
    // reopen handles that case before it gets here.
    return rows.size() == 1 ? objects.first() : u'[' + objects.join(u',') + u']';
}

} // namespace

// Tests the chain from a stored reply through the table and the binding source to two line edits,
// and the way back. The numbers cross over: LinkControlToField4 binds "main" to Edit2,
// LinkControlToField2 binds "weather" to Edit1. Many expectations below depend on link 4 being
// served first.
class tst_Bindings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before and cleanup after every data row, so each row starts with new
    // widgets and a closed table.
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void closing_data();
    void closing();
    void boxSettings_data();
    void boxSettings();
    void followsTheTable();
    void writeBack_data();
    void writeBack();
    void writeBackKeepsTheCaret();
    void escapeShowsTheWrittenText();
    void nextOpeningReplacesTypedText();
    void typingWithoutRowsIsDropped();
    void tableDestroyedWhileLinked();
    void boxDestroyedWhileFocused();
    void boxesDestroyedBeforeTheLinks();
    void componentFreedWhileLinked_data();
    void componentFreedWhileLinked();

private:
    // Loads a reply with these fields and rows as the request stores one, so that the
    // adapter rebuilds the table; returns the message of the EDatabaseError that leaves
    // the store, or "". No reply makes an open table without rows: for no rows the table
    // is opened directly.
    QString reopen(const QStringList &fields, const Rows &rows);
    // One row with both bound fields present, so both links should become active and the returned
    // message should be empty.
    QString reopenWithBoth() { return reopen({"coord", "weather", "main", "cod"}, {{"{}", Weather, Main, "200"}}); }
    void typeInto(QLineEdit *edit, const QString &text);

    // Owns the two boxes and the button through Qt parentage. The plain pointers below dangle once
    // it is reset, or once a test deletes a box itself.
    std::unique_ptr<QWidget> window;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *other = nullptr;
    // what the form owns, in the form's order of creation
    std::unique_ptr<QObject> form;
    // These plain pointers own nothing: the form is the parent of the components, and the bindings
    // list is the parent of the two links. A test may delete one early, because a QObject leaves
    // its parent's list of children when it dies.
    TRESTResponse *RESTResponse1 = nullptr;
    TRESTResponseDataSetAdapter *RESTResponseDataSetAdapter1 = nullptr;
    TFDMemTable *FDMemTable1 = nullptr;
    TBindSourceDB *BindSourceDB12 = nullptr;
    TBindingsList *BindingsList1 = nullptr;
    TLinkControlToField *LinkControlToField4 = nullptr;
    TLinkControlToField *LinkControlToField2 = nullptr;
    QStringList fillOrder; // names of the boxes as their text changes
};

void tst_Bindings::init()
{
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    Edit1 = new QLineEdit;
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit;
    Edit2->setObjectName("Edit2");
    other = new QPushButton("other");
    // The layout belongs to the window, so adding a widget also makes the window its parent and
    // owner.
    layout->addWidget(Edit1);
    layout->addWidget(Edit2);
    layout->addWidget(other);
    window->show();
    window->activateWindow();
    // A widget has keyboard focus only while its window is active, and the tests rely on focus for
    // typing and for writing back.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    form = std::make_unique<QObject>();
    RESTResponse1 = new TRESTResponse(form.get());
    RESTResponseDataSetAdapter1 = new TRESTResponseDataSetAdapter(form.get());
    FDMemTable1 = new TFDMemTable(form.get());
    FDMemTable1->setObjectName("FDMemTable1");
    BindSourceDB12 = new TBindSourceDB(form.get());
    BindingsList1 = new TBindingsList(form.get());
    // the links are the bindings list's, as on the form
    LinkControlToField4 = new TLinkControlToField(BindingsList1);
    // Link 4 comes before link 2 both here and in the wiring below. The tests expect Edit2 to
    // change before Edit1, so keep this order when changing the set-up.
    LinkControlToField2 = new TLinkControlToField(BindingsList1);
    // each adapter lives as long as its box, as on the form
    auto *control1 = new LineEditControl(Edit1, Edit1);
    auto *control2 = new LineEditControl(Edit2, Edit2);

    // The wiring is done while the table is still closed, so no link is active and the boxes keep
    // their own text and settings until a test opens the table.
    RESTResponseDataSetAdapter1->SetResponse(RESTResponse1);
    RESTResponseDataSetAdapter1->SetDataset(FDMemTable1);
    BindSourceDB12->SetDataSet(FDMemTable1);
    LinkControlToField4->SetDataSource(BindSourceDB12);
    LinkControlToField4->SetFieldName("main");
    LinkControlToField4->SetControl(control2);
    LinkControlToField2->SetDataSource(BindSourceDB12);
    LinkControlToField2->SetFieldName("weather");
    LinkControlToField2->SetControl(control1);

    fillOrder.clear();
    // textChanged is emitted only when the text really differs, so a box filled with what it
    // already shows leaves no entry. Typing adds entries too, which is why tests clear the list
    // before the step they measure.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { fillOrder << "Edit1"; });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { fillOrder << "Edit2"; });
}

void tst_Bindings::cleanup()
{
    // The components go first, while the boxes they are bound to still exist;
    // boxesDestroyedBeforeTheLinks covers the opposite order. Resetting a pointer that a test has
    // already emptied does nothing.
    form.reset();
    window.reset();
}

// Both ways end with the table opened anew: without rows it is closed, given its fields and opened
// by hand; with rows the stored reply drives the adapter set up in init.
QString tst_Bindings::reopen(const QStringList &fields, const Rows &rows)
{
    try {
        if (rows.isEmpty()) {
            FDMemTable1->Close();
            std::vector<TFDMemTable::FieldDef> defs;
            for (const QString &name : fields)
                defs.push_back({name, TRESTResponseDataSetAdapter::StringFieldSize});
            FDMemTable1->SetFieldDefs(std::move(defs));
            FDMemTable1->Open();
            return {};
        }
        TRESTResponse::Values values;
        values.StatusCode = 200;
        values.StatusText = QStringLiteral("OK");
        values.ContentType = QStringLiteral("application/json");
        values.Content = replyOf(fields, rows);
        // Kept in step with Content, so the response holds the same reply as text and as bytes.
        values.RawBytes = values.Content.toUtf8();
        RESTResponse1->BeginUpdate();
        RESTResponse1->Store(std::move(values));
        RESTResponse1->EndUpdate();
    } catch (const EDatabaseError &error) {
        // Only database errors become a return value; any other exception goes on to the calling
        // test. An error does not mean the table is closed: opening() expects it to be open even
        // in the rows where a link failed.
        return error.message();
    }
    return {};
}

void tst_Bindings::typeInto(QLineEdit *edit, const QString &text)
{
    // Selecting everything first makes the typed text replace the old content. The keys arrive one
    // at a time, so a link sees each character as a separate change.
    edit->setFocus(Qt::OtherFocusReason);
    // A failure here ends only this helper; the test is marked as failed, but its caller carries
    // on.
    QVERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void tst_Bindings::opening_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("order");

    const QStringList both = {"coord", "weather", "main", "visibility", "cod"};
    // 254 + 1 = 255 characters, exactly the limit a linked box gets. The different last character
    // makes a text cut at the end easy to notice.
    const QString longText = QString(254, u'x') + u']';
    // Holds an accented letter, U+0001, a tab, and a backslash followed by a slash. Those last two
    // must arrive as two characters: unescaping twice would turn them into a single slash.
    const QString unusual = QStringLiteral("[{\"d\":\"cielo \u00e9\u0001\tclaro \\/\"}]");

    QTest::newRow("both members") << both << Rows{{"{}", Weather, Main, "10000", "200"}} << Weather << Main << ""
                                  << QStringList{"Edit2", "Edit1"};
    // A null field shows as an empty text, and its link still counts as active.
    QTest::newRow("null main") << both << Rows{{"{}", Weather, QString(), "10000", "200"}} << Weather << ""
                               << "" << QStringList{"Edit2", "Edit1"};
    QTest::newRow("empty weather") << both << Rows{{"{}", "", Main, "10000", "200"}} << "" << Main << ""
                                   << QStringList{"Edit2", "Edit1"};
    // Having no rows still links both boxes: the text typed before is cleared, so both appear in
    // the order.
    QTest::newRow("open without rows") << both << Rows{} << ""
                                       << ""
                                       << "" << QStringList{"Edit2", "Edit1"};
    // Field names match without regard to case. "MAIN" also comes before "Weather" here, unlike in
    // the other rows, yet the boxes fill in the same order, so that order follows the links and
    // not the fields.
    QTest::newRow("names in other case") << QStringList{"MAIN", "Weather"} << Rows{{Main, Weather}} << Weather << Main
                                         << "" << QStringList{"Edit2", "Edit1"};
    QTest::newRow("second row ignored") << both
                                        << Rows{{"{}", "first", "first", "1", "2"},
                                                {"{}", "second", "second", "1", "2"}}
                                        << "first"
                                        << "first"
                                        << "" << QStringList{"Edit2", "Edit1"};
    QTest::newRow("255 characters") << both << Rows{{"{}", longText, Main, "1", "2"}} << longText << Main << ""
                                    << QStringList{"Edit2", "Edit1"};
    QTest::newRow("control and non-ASCII characters")
        << both << Rows{{"{}", unusual, Main, "1", "2"}} << unusual << Main << "" << QStringList{"Edit2", "Edit1"};
    // Link 4 is tried first and fails on "main", so link 2 is not reached: Edit1 keeps its typed
    // text although "weather" is in the reply.
    QTest::newRow("without main") << QStringList{"coord", "weather", "cod"} << Rows{{"{}", Weather, "200"}} << Typed
                                  << Typed << "FDMemTable1: Field 'main' not found" << QStringList{};
    // Here link 4 succeeds before link 2 fails, and its box stays filled: the error does not undo
    // a link already made.
    QTest::newRow("without weather") << QStringList{"coord", "main", "cod"} << Rows{{"{}", Main, "200"}} << Typed
                                     << Main << "FDMemTable1: Field 'weather' not found" << QStringList{"Edit2"};
    // With both fields absent the message names "main", the field of the link tried first.
    QTest::newRow("without both") << QStringList{"cod"} << Rows{{"200"}} << Typed << Typed
                                  << "FDMemTable1: Field 'main' not found" << QStringList{};
}

// The first opening, after the user typed into both boxes while nothing was linked.
void tst_Bindings::opening()
{
    QFETCH(QStringList, fields);
    QFETCH(Rows, rows);
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);
    QFETCH(QString, error);
    QFETCH(QStringList, order);

    typeInto(Edit1, Typed);
    typeInto(Edit2, Typed);
    // Takes the focus out of both boxes, so neither is being edited when the table opens.
    other->setFocus(Qt::OtherFocusReason);
    QVERIFY(!FDMemTable1->Active());
    QVERIFY(!LinkControlToField2->Active());
    // Drops the entries made by the typing above, leaving only the changes caused by the opening.
    fillOrder.clear();

    QCOMPARE(reopen(fields, rows), error);

    QCOMPARE(Edit1->text(), edit1);
    QCOMPARE(Edit2->text(), edit2);
    QCOMPARE(fillOrder, order);
    // The expected order also tells which links should be active: every value in the table differs
    // from the typed text, so each linked box changes and each unlinked one does not.
    QCOMPARE(LinkControlToField4->Active(), order.contains("Edit2"));
    QCOMPARE(LinkControlToField2->Active(), order.contains("Edit1"));
    // an unlinked box is left as the user had it
    QCOMPARE(Edit1->maxLength(), LinkControlToField2->Active() ? 255 : 32767);
    // 32767 is the default limit of a QLineEdit, so seeing it means that the link has left the box
    // alone.
    QCOMPARE(Edit2->maxLength(), LinkControlToField4->Active() ? 255 : 32767);
    // Setting a text normally leaves the caret at its end; a linked box must have it at the start,
    // so that a long value is shown from its beginning.
    if (LinkControlToField2->Active())
        QCOMPARE(Edit1->cursorPosition(), 0);
    // Checked in the failing rows too: a missing field stops the linking but leaves the table
    // open.
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Browse);
}

void tst_Bindings::closing_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");

    QTest::newRow("both linked") << QStringList{"weather", "main"} << ""
                                 << "";
    // Only "main" exists, so closing empties Edit2, while Edit1, which was not linked, keeps its
    // typed text.
    QTest::newRow("weather failed") << QStringList{"main"} << Typed << "";
    QTest::newRow("both failed") << QStringList{"cod"} << Typed << Typed;
}

void tst_Bindings::closing()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);

    Edit1->setText(Typed);
    Edit2->setText(Typed);
    // Builds one row with "value" for every field. The returned message is not compared, because
    // two of the data rows are meant to fail here.
    reopen(fields, {Row(fields.size(), "value")});

    FDMemTable1->Close();
    QCOMPARE(Edit1->text(), edit1);
    QCOMPARE(Edit2->text(), edit2);
    QVERIFY(!LinkControlToField4->Active());
    QVERIFY(!LinkControlToField2->Active());

    // typing into an unlinked box goes nowhere
    typeInto(Edit1, "free");
    QCOMPARE(Edit1->text(), QStringLiteral("free"));
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Inactive);

    // the next opening tries again
    QCOMPARE(reopenWithBoth(), QString());
    QCOMPARE(Edit1->text(), Weather);
    QCOMPARE(Edit2->text(), Main);
}

void tst_Bindings::boxSettings_data()
{
    QTest::addColumn<int>("ownMaxLength");
    QTest::addColumn<int>("ownAlignment");
    QTest::addColumn<bool>("ownReadOnly");

    QTest::newRow("defaults") << 32767 << int(Qt::AlignLeading | Qt::AlignVCenter) << false;
    QTest::newRow("short, right, read-only") << 10 << int(Qt::AlignRight | Qt::AlignVCenter) << true;
    // 300 lies above the field's 255 where 10 lies below it, so a link must both lower and raise a
    // box's limit. The top placement differs from the default, which shows whether the vertical
    // part is kept.
    QTest::newRow("longer than the field, centred") << 300 << int(Qt::AlignHCenter | Qt::AlignTop) << false;
}

void tst_Bindings::boxSettings()
{
    QFETCH(int, ownMaxLength);
    QFETCH(int, ownAlignment);
    QFETCH(bool, ownReadOnly);

    // The box's own settings must be in place before the opening, because these are the values
    // that the closing has to bring back.
    Edit1->setMaxLength(ownMaxLength);
    Edit1->setAlignment(Qt::Alignment(ownAlignment));
    Edit1->setReadOnly(ownReadOnly);
    // Exactly as long as the field allows. In the row with an own limit of 10 the text fits only
    // if the limit is raised before the text is set, as a line edit cuts what exceeds its current
    // limit.
    const QString full(255, u'w');
    QCOMPARE(reopen({"weather", "main"}, {{full, Main}}), QString());

    QCOMPARE(Edit1->text(), full);
    QCOMPARE(Edit1->maxLength(), 255);
    // the field asks for the leading edge; the vertical placement stays the box's own
    QCOMPARE(int(Edit1->alignment()), int(Qt::AlignLeading) | (ownAlignment & Qt::AlignVertical_Mask));
    // the table's fields can be modified, so the box keeps its own flag
    QCOMPARE(Edit1->isReadOnly(), ownReadOnly);

    // a full box takes no more
    Edit1->setFocus(Qt::OtherFocusReason);
    // Moves the caret to the end without selecting; with a selection the typed keys would replace
    // text instead of meeting the limit.
    Edit1->end(false);
    QTest::keyClicks(Edit1, "zz");
    QCOMPARE(Edit1->text(), full);

    FDMemTable1->Close();
    QCOMPARE(Edit1->text(), QString());
    QCOMPARE(Edit1->maxLength(), ownMaxLength);
    QCOMPARE(int(Edit1->alignment()), ownAlignment);
    QCOMPARE(Edit1->isReadOnly(), ownReadOnly);
    if (!ownReadOnly) {
        // With the default limit, 300 typed characters must all stay, which the field's 255 would
        // prevent. With an own limit of 300, 305 are typed and 300 stay.
        typeInto(Edit1, QString(ownMaxLength == 32767 ? 300 : ownMaxLength + 5, u'k'));
        QCOMPARE(Edit1->text().size(), ownMaxLength == 32767 ? 300 : ownMaxLength);
    }
}

// Moving to another row, a changed field and an edit posted by moving all reach the boxes.
void tst_Bindings::followsTheTable()
{
    QCOMPARE(reopen({"weather", "main"}, {{"w1", "m1"}, {"w2", QString()}, {"w3", "m3"}}), QString());
    QCOMPARE(Edit1->text(), QStringLiteral("w1"));
    QCOMPARE(Edit2->text(), QStringLiteral("m1"));

    // The second row has a null "main", so moving there must clear Edit2 and not leave "m1"
    // standing.
    FDMemTable1->Next();
    QCOMPARE(Edit1->text(), QStringLiteral("w2"));
    QCOMPARE(Edit2->text(), QString());

    FDMemTable1->Next();
    QCOMPARE(Edit1->text(), QStringLiteral("w3"));

    FDMemTable1->Edit();
    // The box follows as soon as the field is set, before anything is posted, and the other box is
    // not disturbed.
    FDMemTable1->FieldByName("main")->SetAsString("changed");
    QCOMPARE(Edit2->text(), QStringLiteral("changed"));
    QCOMPARE(Edit1->text(), QStringLiteral("w3"));

    // Leaving the row posts the edit. Returning to the third row with two steps shows that
    // "changed" was kept in the table and not only in the box.
    FDMemTable1->First();
    QCOMPARE(Edit1->text(), QStringLiteral("w1"));
    QCOMPARE(Edit2->text(), QStringLiteral("m1"));
    FDMemTable1->Next();
    FDMemTable1->Next();
    QCOMPARE(Edit2->text(), QStringLiteral("changed"));

    FDMemTable1->Append();
    QCOMPARE(Edit1->text(), QString());
    FDMemTable1->FieldByName("weather")->SetAsString("new row");
    QCOMPARE(Edit1->text(), QStringLiteral("new row"));
    FDMemTable1->Post();
    QCOMPARE(Edit1->text(), QStringLiteral("new row"));
    // Three rows came with the reply, so the appended one is number 4 and is still the current row
    // after posting.
    QCOMPARE(FDMemTable1->RecNo(), 4);
}

// The ways a user can finish or leave an edit. In writeBack all but OtherWindow and Escape put the
// typed text into the field.
enum class Action { Enter, KeypadEnter, Tab, ClickElsewhere, OtherWindow, Escape };
Q_DECLARE_METATYPE(Action)

void tst_Bindings::writeBack_data()
{
    QTest::addColumn<Action>("action");
    // The four columns from here on are expectations after the action: what the field holds, what
    // the box shows, whether the link still has an unwritten change, and whether the whole text is
    // selected.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("allSelected");

    QTest::newRow("Enter") << Action::Enter << "typed"
                           << "typed" << false << false;
    QTest::newRow("keypad Enter") << Action::KeypadEnter << "typed"
                                  << "typed" << false << false;
    QTest::newRow("Tab to the next box") << Action::Tab << "typed"
                                         << "typed" << false << false;
    QTest::newRow("click on another control") << Action::ClickElsewhere << "typed"
                                              << "typed" << false << false;
    // the focus stays with the box inside its window
    QTest::newRow("another window activated") << Action::OtherWindow << Weather << "typed" << true << false;
    // Escape takes the field's value back into the box and selects it, so the next key replaces
    // it. The row still stays in edit mode.
    QTest::newRow("Escape") << Action::Escape << Weather << Weather << false << true;
}

void tst_Bindings::writeBack()
{
    QFETCH(Action, action);
    QFETCH(QString, field);
    QFETCH(QString, box);
    QFETCH(bool, modified);
    QFETCH(bool, allSelected);

    QCOMPARE(reopenWithBoth(), QString());
    // Fetched after the opening, since storing a reply rebuilds the table.
    TField *weather = FDMemTable1->FieldByName("weather");

    typeInto(Edit1, "typed");
    // the row went into edit mode, but nothing is written while typing
    QCOMPARE(Edit1->text(), QStringLiteral("typed"));
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Edit);
    QVERIFY(LinkControlToField2->Modified());
    QCOMPARE(weather->AsString(), Weather);

    // Declared outside the switch so that it lives until the checks are done; closing it earlier
    // could make the first window active again before they run.
    QWidget otherWindow;
    switch (action) {
    case Action::Enter: QTest::keyClick(Edit1, Qt::Key_Return); break;
    case Action::KeypadEnter: QTest::keyClick(Edit1, Qt::Key_Enter, Qt::KeypadModifier); break;
    case Action::Tab:
        QTest::keyClick(Edit1, Qt::Key_Tab);
        QVERIFY(Edit2->hasFocus());
        break;
    case Action::ClickElsewhere:
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(other->hasFocus());
        break;
    case Action::OtherWindow:
        otherWindow.show();
        otherWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
        // The box has lost the keyboard focus but remains the focus widget of its own window, so
        // this does not count as leaving it and the change stays unwritten.
        QVERIFY(!Edit1->hasFocus());
        break;
    case Action::Escape: QTest::keyClick(Edit1, Qt::Key_Escape); break;
    }

    QCOMPARE(weather->AsString(), field);
    QCOMPARE(Edit1->text(), box);
    QCOMPARE(LinkControlToField2->Modified(), modified);
    QCOMPARE(Edit1->hasSelectedText() && Edit1->selectedText() == Edit1->text(), allSelected);
    // the links never post: the row stays in edit mode, the other box untouched
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Edit);
    QCOMPARE(Edit2->text(), Main);
    QCOMPARE(FDMemTable1->FieldByName("main")->AsString(), Main);
}

// Writing the text back does not load it into the box again.
void tst_Bindings::writeBackKeepsTheCaret()
{
    QCOMPARE(reopenWithBoth(), QString());
    typeInto(Edit2, "abcdef");
    QTest::keyClick(Edit2, Qt::Key_Left);
    QTest::keyClick(Edit2, Qt::Key_Left);
    QTest::keyClick(Edit2, Qt::Key_Return);

    QCOMPARE(FDMemTable1->FieldByName("main")->AsString(), QStringLiteral("abcdef"));
    // Two steps left from the end of six characters gives 4. Loading the text again would move the
    // caret.
    QCOMPARE(Edit2->cursorPosition(), 4);
    // Setting a line edit's text clears its undo history, so this also shows that the text was not
    // set again.
    QVERIFY(Edit2->isUndoAvailable());
}

void tst_Bindings::escapeShowsTheWrittenText()
{
    QCOMPARE(reopenWithBoth(), QString());
    typeInto(Edit1, "typed");
    QTest::keyClick(Edit1, Qt::Key_Return);
    // The caret is still at the end after Return, so these keys extend the text already written
    // instead of replacing it.
    QTest::keyClicks(Edit1, " more");
    QCOMPARE(Edit1->text(), QStringLiteral("typed more"));
    QVERIFY(LinkControlToField2->Modified());

    QTest::keyClick(Edit1, Qt::Key_Escape);
    // Escape goes back to what the field holds now, which is the text written by Return and not
    // the value from the reply.
    QCOMPARE(Edit1->text(), QStringLiteral("typed"));
    QCOMPARE(Edit1->selectedText(), QStringLiteral("typed"));
    QVERIFY(!LinkControlToField2->Modified());

    // after Escape, leaving the box writes nothing more
    QTest::keyClick(Edit1, Qt::Key_Tab);
    QCOMPARE(FDMemTable1->FieldByName("weather")->AsString(), QStringLiteral("typed"));
}

void tst_Bindings::nextOpeningReplacesTypedText()
{
    QCOMPARE(reopenWithBoth(), QString());
    typeInto(Edit1, "written");
    QTest::keyClick(Edit1, Qt::Key_Return);
    // Moves the focus to Edit2 and leaves its change unwritten, so the reply below arrives in the
    // middle of an edit.
    typeInto(Edit2, "half typed");

    fillOrder.clear();
    QCOMPARE(reopen({"main", "weather"}, {{"{\"temp\":1}", "[2]"}}), QString());
    // the closing empties both boxes first, then the opening fills main and weather
    QCOMPARE(fillOrder, (QStringList{"Edit2", "Edit1", "Edit2", "Edit1"}));
    QCOMPARE(Edit1->text(), QStringLiteral("[2]"));
    QCOMPARE(Edit2->text(), QStringLiteral("{\"temp\":1}"));
    QVERIFY(!LinkControlToField4->Modified());
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Browse);

    // a reply table without "main" leaves both boxes empty after the closing
    QCOMPARE(reopen({"weather"}, {{"[3]"}}), QStringLiteral("FDMemTable1: Field 'main' not found"));
    // Unlike a failed first opening, nothing typed survives here: both boxes were linked before,
    // so the closing emptied them.
    QCOMPARE(Edit1->text(), QString());
    QCOMPARE(Edit2->text(), QString());
}

// An open table without rows has no row to edit: the typed change is dropped.
void tst_Bindings::typingWithoutRowsIsDropped()
{
    QCOMPARE(reopen({"weather", "main"}, {}), QString());
    QVERIFY(LinkControlToField2->Active());

    typeInto(Edit1, "abc");
    // Each key is dropped as it arrives, so the box is empty again and there is no change left to
    // write.
    QCOMPARE(Edit1->text(), QString());
    QVERIFY(!LinkControlToField2->Modified());
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Browse);
    QTest::keyClick(Edit1, Qt::Key_Return);
    QTest::keyClick(Edit1, Qt::Key_Tab);
    // Neither Return nor leaving the box may add a row to make room for the text.
    QCOMPARE(FDMemTable1->RecordCount(), 0);
}

void tst_Bindings::tableDestroyedWhileLinked()
{
    // 20 differs from both the field's 255 and the default 32767, so the check after the deletion
    // can only pass if the box's own limit was restored.
    Edit1->setMaxLength(20);
    QCOMPARE(reopen({"weather", "main"}, {{"w", "m"}}), QString());
    typeInto(Edit1, "typed");

    delete FDMemTable1;
    FDMemTable1 = nullptr;
    QCOMPARE(BindSourceDB12->DataSet(), nullptr);
    QVERIFY(!LinkControlToField2->Active());
    QCOMPARE(Edit1->maxLength(), 20);
    // nothing is left to write into
    QTest::keyClick(Edit1, Qt::Key_Return);
    // Nothing is compared after these keys: they pass if the link and the box cope with input once
    // the table is gone.
    QTest::keyClicks(Edit1, "x");
    QTest::keyClick(Edit1, Qt::Key_Tab);
}

void tst_Bindings::boxDestroyedWhileFocused()
{
    QCOMPARE(reopenWithBoth(), QString());
    typeInto(Edit1, "typed");
    QVERIFY(LinkControlToField2->Modified());

    // the dying box loses the focus, but is no longer a line edit to read from
    delete Edit1;
    Edit1 = nullptr;
    // The unwritten text is lost with the box; the field keeps the value from the reply.
    QCOMPARE(FDMemTable1->FieldByName("weather")->AsString(), Weather);
    QCOMPARE(LinkControlToField2->Control(), nullptr);

    // the link may still be told of the table; its box is gone
    FDMemTable1->FieldByName("weather")->SetAsString("later");
    // Closing must still reach the other link, whose box is alive, although this one has no box
    // any more.
    FDMemTable1->Close();
    QCOMPARE(Edit2->text(), QString());
}

// The form frees its widgets before its data components.
void tst_Bindings::boxesDestroyedBeforeTheLinks()
{
    QCOMPARE(reopenWithBoth(), QString());
    typeInto(Edit2, "typed");
    window.reset();
    QCOMPARE(LinkControlToField4->Control(), nullptr);
    QCOMPARE(LinkControlToField2->Control(), nullptr);
    // A link stays active without its box, because it depends on the table being open; the field
    // change below therefore reaches links that have nothing to show it in.
    QVERIFY(LinkControlToField4->Active());

    FDMemTable1->FieldByName("main")->SetAsString("later");
    form.reset();
}

void tst_Bindings::componentFreedWhileLinked_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<bool>("linked1"); // whether Edit1 is still bound afterwards
    QTest::addColumn<bool>("linked2");

    QTest::newRow("binding source") << "BindSourceDB12" << false << false;
    QTest::newRow("one link") << "LinkControlToField4" << true << false;
    QTest::newRow("bindings list with its links") << "BindingsList1" << false << false;
}

// A bound box whose source or link goes keeps its text and gets its own settings back;
// the next reply reaches only the boxes still bound.
void tst_Bindings::componentFreedWhileLinked()
{
    QFETCH(QString, component);
    QFETCH(bool, linked1);
    QFETCH(bool, linked2);

    QCOMPARE(reopenWithBoth(), QString());
    // Deleting the bindings list also deletes this link and leaves the plain member dangling; the
    // QPointer becomes null instead, and the checks below use it to skip that row.
    const QPointer<TLinkControlToField> link2 = LinkControlToField2;
    const QHash<QString, QObject *> components{{"BindSourceDB12", BindSourceDB12},
                                               {"LinkControlToField4", LinkControlToField4},
                                               {"BindingsList1", BindingsList1}};
    // The name must match a key above: an unknown one gives a null pointer, and deleting that does
    // nothing, so the checks would see both boxes still bound.
    delete components.value(component);

    QCOMPARE(Edit1->text(), Weather);
    QCOMPARE(Edit2->text(), Main);
    QCOMPARE(Edit1->maxLength(), linked1 ? 255 : 32767);
    QCOMPARE(Edit2->maxLength(), linked2 ? 255 : 32767);
    // The link outlives the deletion in the other two rows. It is inactive and without a source
    // when the source was freed, and still working when only link 4 was.
    if (link2) {
        QCOMPARE(link2->Active(), linked1);
        QCOMPARE(link2->DataSource() != nullptr, linked1);
    }

    // The reply must load without an error even when no link is left to follow the table.
    QCOMPARE(reopen({"main", "weather"}, {{"{\"temp\":1}", "[2]"}}), QString());
    QCOMPARE(Edit1->text(), linked1 ? QStringLiteral("[2]") : Weather);
    QCOMPARE(Edit2->text(), linked2 ? QStringLiteral("{\"temp\":1}") : Main);

    // typing into a box that is no longer bound goes nowhere
    typeInto(Edit2, "free");
    QTest::keyClick(Edit2, Qt::Key_Return);
    QCOMPARE(Edit2->text(), QStringLiteral("free"));
    QCOMPARE(FDMemTable1->FieldByName("main")->AsString(), QStringLiteral("{\"temp\":1}"));
    // Edit2 is unbound in all three rows, so typing there must not put the row into edit mode
    // either.
    QCOMPARE(FDMemTable1->GetState(), TFDMemTable::State::Browse);
}

TIEMPO_TEST_MAIN(tst_Bindings)
#include "tst_bindings.moc"
