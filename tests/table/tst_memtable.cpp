// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "RecordingObserver.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TableHelpers.h"
#include "TestHelpers.h"

#include <QTest>

namespace {

// Runs a script of table operations, e.g. "open", "set:a=x", "null:b", "next".
void run(TFDMemTable &table, const QStringList &script)
{
    // An exception from the table leaves the loop and reaches the caller, which the error tests
    // rely on. An unknown step fails the test and ends this function, but not its caller.
    for (const QString &step : script) {
        const QString op = step.section(u':', 0, 0);
        // Takes everything after the first colon, so a text may hold colons itself. "set:a=x"
        // gives op "set" and arg "a=x"; "set:a=" sets an empty text, whereas "null:a" clears the
        // field.
        const QString arg = step.section(u':', 1);
        if (op == u"open")
            table.Open();
        else if (op == u"close")
            table.Close();
        else if (op == u"append")
            table.Append();
        else if (op == u"post")
            table.Post();
        else if (op == u"edit")
            table.Edit();
        else if (op == u"first")
            table.First();
        else if (op == u"next")
            table.Next();
        else if (op == u"disable")
            table.DisableControls();
        else if (op == u"enable")
            table.EnableControls();
        else if (op == u"set")
            table.FieldByName(arg.section(u'=', 0, 0))->SetAsString(arg.section(u'=', 1));
        else if (op == u"null")
            table.FieldByName(arg)->Clear();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

// The current row as "a|b" with "~" for null.
QString currentRow(const TFDMemTable &table)
{
    return currentTexts(table).join(u'|');
}

} // namespace

// Each test makes its own table, so nothing carries over from one data row to the next. Most run a
// script through run(); the others call the table directly where a check must come between two
// steps.
class tst_MemTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notifications_data();
    void notifications();
    void rows_data();
    void rows();
    void errors_data();
    void errors();
    void canEdit_data();
    void canEdit();
    void fieldsFoundWithoutRegardToCase();
    void fieldFoundAfterReopening_data();
    void fieldFoundAfterReopening();
    void textCutToFieldSize_data();
    void textCutToFieldSize();
    void cutKeepsWholeCharacters_data();
    void cutKeepsWholeCharacters();
    void closeCancelsPendingEdit();
    void textsKeptThroughManyEdits_data();
    void textsKeptThroughManyEdits();
    void fieldsLiveThroughTheCloseNotice();
    void observerMayRemoveItselfWhileTold();
    void failingObserverLeavesControlsEnabled();
};

// Each row pairs a script with the exact list of notices expected, so a missing, extra or
// misplaced notice fails it.
void tst_MemTable::notifications_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");

    const QString a1 = QStringLiteral("active:1"), a0 = QStringLiteral("active:0");
    const QString changed = QStringLiteral("changed"), scrolled = QStringLiteral("scrolled");
    const QString fieldA = QStringLiteral("field:a");

    QTest::newRow("open") << QStringList{"open"} << QStringList{a1};
    QTest::newRow("open twice") << QStringList{"open", "open"} << QStringList{a1};
    QTest::newRow("open close") << QStringList{"open", "close"} << QStringList{a1, a0};
    QTest::newRow("close a closed table") << QStringList{"close"} << QStringList{};
    QTest::newRow("append") << QStringList{"open", "append"} << QStringList{a1, changed};
    QTest::newRow("field value") << QStringList{"open", "append", "set:a=x"} << QStringList{a1, changed, fieldA};
    // The field is asked for as "A", but the notice carries the name it was defined with.
    QTest::newRow("field cleared") << QStringList{"open", "append", "null:A"} << QStringList{a1, changed, fieldA};
    // Append and Post each give a "changed" of their own, with the field's notice between them.
    QTest::newRow("post") << QStringList{"open", "append", "set:a=x", "post"}
                          << QStringList{a1, changed, fieldA, changed};
    // Two appends and two posts give four "changed". Row 2 is then current, so First moves to row
    // 1 and Next back to row 2, one "scrolled" each.
    QTest::newRow("row moves") << QStringList{"open", "append", "post", "append", "post", "first", "next"}
                               << QStringList{a1, changed, changed, changed, changed, scrolled, scrolled};
    // With a single row First and Next have nowhere to go, and a move that does not happen is not
    // told.
    QTest::newRow("no move, no notice") << QStringList{"open", "append", "post", "first", "next"}
                                        << QStringList{a1, changed, changed};
    QTest::newRow("edit is silent") << QStringList{"open", "append", "post", "edit"}
                                    << QStringList{a1, changed, changed};
    // Next posts the pending edit before it moves, so "changed" has to come before "scrolled".
    QTest::newRow("moving posts the edit")
        << QStringList{"open", "append", "post", "append", "post", "first", "edit", "set:a=y", "next"}
        << QStringList{a1, changed, changed, changed, changed, scrolled, fieldA, changed, scrolled};
    // Closing drops the edit instead of posting it: there is no "changed" between the field's
    // notice and "active:0".
    QTest::newRow("close while editing") << QStringList{"open", "append", "post", "edit", "set:a=y", "close"}
                                         << QStringList{a1, changed, changed, fieldA, a0};

    // An opening held back by DisableControls is told once at the end and stands for the rows
    // filled in meanwhile, so no "changed" or "scrolled" follows it.
    QTest::newRow("opened and filled while disabled")
        << QStringList{"disable", "open", "append", "set:a=x", "post", "append", "post", "first", "enable"}
        << QStringList{a1};
    // The append, the field value and the post come out as a single "changed".
    QTest::newRow("changed while disabled")
        << QStringList{"open", "disable", "append", "set:a=x", "post", "enable"} << QStringList{a1, changed};
    // A move made while disabled is told as "changed", the fifth here, not as "scrolled".
    QTest::newRow("scrolled while disabled")
        << QStringList{"open", "append", "post", "append", "post", "disable", "first", "enable"}
        << QStringList{a1, changed, changed, changed, changed, changed};
    QTest::newRow("nothing while disabled") << QStringList{"open", "disable", "enable"} << QStringList{a1};
    QTest::newRow("closed while disabled") << QStringList{"open", "disable", "close", "enable"} << QStringList{a1, a0};
    // The closing is told as well as the new opening, because the fields an observer holds belong
    // to the opening that ended. The row added afterwards gives no notice of its own.
    QTest::newRow("reopened while disabled")
        << QStringList{"open", "disable", "close", "open", "append", "post", "enable"} << QStringList{a1, a0, a1};
    // The observer never heard of the opening, so it hears of no closing either.
    QTest::newRow("opened and closed while disabled")
        << QStringList{"disable", "open", "append", "post", "close", "enable"} << QStringList{};
    // Disabling nests: two calls need two enables, and the opening is still told just once.
    QTest::newRow("nested disable") << QStringList{"disable", "disable", "open", "enable", "enable"} << QStringList{a1};
    // An enable without a disable must not leave a debt: the opening after it is told, and
    // controls do not count as disabled.
    QTest::newRow("unbalanced enable") << QStringList{"enable", "open"} << QStringList{a1};
}

void tst_MemTable::notifications()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);

    TFDMemTable table;
    table.SetFieldDefs(defs({"a", "b"}));
    // Made without the table, so an opening is written as plain "active:1", as the lists above
    // expect.
    RecordingObserver observer;
    // Added before the script runs, so that the first opening is seen too.
    table.AddObserver(&observer);
    run(table, script);
    QCOMPARE(observer.events, events);
    QVERIFY(!table.ControlsDisabled());
}

void tst_MemTable::rows_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QString>("current");

    // An open table without rows has record number 0, and its fields exist but read as null.
    QTest::newRow("open empty") << QStringList{"open"} << 0 << 0 << QString("~|~");
    QTest::newRow("one row") << QStringList{"open", "append", "set:a=x", "post"} << 1 << 1 << QString("x|~");
    QTest::newRow("appended row is current")
        << QStringList{"open", "append", "set:a=1", "post", "append", "set:a=2", "post"} << 2 << 2 << QString("2|~");
    // Record numbers count from 1: of two rows, First makes number 1 current.
    QTest::newRow("first") << QStringList{"open", "append", "set:a=1", "post", "append", "set:a=2", "post", "first"}
                           << 2 << 1 << QString("1|~");
    QTest::newRow("edit then post") << QStringList{"open", "append", "set:a=1", "post", "edit", "set:b=z", "post"} << 1
                                    << 1 << QString("1|z");
    // The script stops before Post, so this reads the pending value: "9", not the stored "1".
    QTest::newRow("edit is read back before post")
        << QStringList{"open", "append", "set:a=1", "post", "edit", "set:a=9"} << 1 << 1 << QString("9|~");
    // The current row is "|~": an empty text before the bar, a null after it.
    QTest::newRow("empty text is not null")
        << QStringList{"open", "append", "set:a=", "post"} << 1 << 1 << QString("|~");
    QTest::newRow("cleared") << QStringList{"open", "append", "set:a=1", "post", "edit", "null:a", "post"} << 1 << 1
                             << QString("~|~");
    // The second append comes while the first row is unposted. That row must be stored with its
    // "1", which gives two rows, and First goes back to it.
    QTest::newRow("append posts pending edit")
        << QStringList{"open", "append", "set:a=1", "append", "set:a=2", "post", "first"} << 2 << 1 << QString("1|~");
}

void tst_MemTable::rows()
{
    QFETCH(QStringList, script);
    QFETCH(int, recordCount);
    QFETCH(int, recNo);
    QFETCH(QString, current);

    TFDMemTable table;
    table.SetFieldDefs(defs({"a", "b"}));
    run(table, script);
    QCOMPARE(table.RecordCount(), recordCount);
    QCOMPARE(table.RecNo(), recNo);
    QCOMPARE(currentRow(table), current);
    QCOMPARE(table.IsEmpty(), recordCount == 0);
}

void tst_MemTable::errors_data()
{
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing field") << "FDMemTable1" << QStringList{"open", "append", "set:main=x"}
                                   << "FDMemTable1: Field 'main' not found";
    // A second missing name shows that the message quotes the name asked for.
    QTest::newRow("missing field, other name")
        << "FDMemTable1" << QStringList{"open", "append", "set:weather=x"} << "FDMemTable1: Field 'weather' not found";
    // Without an object name the message drops its "name: " prefix altogether.
    QTest::newRow("missing field, unnamed table")
        << "" << QStringList{"open", "append", "set:main=x"} << "Field 'main' not found";
    // A closed table has no fields, so the lookup fails before any check of the table's state, and
    // the message speaks of the field.
    QTest::newRow("fields of a closed table")
        << "FDMemTable1" << QStringList{"open", "close", "set:a=x"} << "FDMemTable1: Field 'a' not found";
    // An open table without rows and a closed one fail Edit with different messages; the next row
    // has the closed case.
    QTest::newRow("edit an empty table") << "T" << QStringList{"open", "edit"} << "T: Cannot edit an empty dataset";
    QTest::newRow("edit a closed table") << "T" << QStringList{"edit"}
                                         << "T: Cannot perform this operation on a closed dataset";
    QTest::newRow("append to a closed table")
        << "T" << QStringList{"append"} << "T: Cannot perform this operation on a closed dataset";
    // Post returns the table to browse mode, where a value can be read but not written.
    QTest::newRow("write in browse mode")
        << "T" << QStringList{"open", "append", "post", "set:a=x"} << "T: Dataset not in edit or insert mode";
    QTest::newRow("post in browse mode") << "T" << QStringList{"open", "post"}
                                         << "T: Dataset not in edit or insert mode";
}

void tst_MemTable::errors()
{
    QFETCH(QString, tableName);
    QFETCH(QStringList, script);
    QFETCH(QString, message);

    TFDMemTable table;
    table.setObjectName(tableName);
    table.SetFieldDefs(defs({"a", "b"}));
    // Only the script runs inside errorOf, so a failure while setting up the table cannot pass for
    // the expected message.
    QCOMPARE(errorOf([&] { run(table, script); }), message);
}

void tst_MemTable::canEdit_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("canEdit");

    QTest::newRow("closed") << QStringList{} << false;
    QTest::newRow("open without rows") << QStringList{"open"} << false;
    QTest::newRow("on a row") << QStringList{"open", "append", "post"} << true;
    // A row being appended can be edited already: Edit there must succeed without a Post before
    // it.
    QTest::newRow("appending") << QStringList{"open", "append"} << true;
    QTest::newRow("editing") << QStringList{"open", "append", "post", "edit"} << true;
    QTest::newRow("closed after rows") << QStringList{"open", "append", "post", "close"} << false;
    // Disabled controls hold back notices, not the table's state, so the answer is the same as
    // without them.
    QTest::newRow("filled while disabled") << QStringList{"disable", "open", "append", "post", "enable"} << true;
}

// CanEdit says beforehand whether Edit succeeds.
void tst_MemTable::canEdit()
{
    QFETCH(QStringList, script);
    QFETCH(bool, canEdit);

    TFDMemTable table;
    table.SetFieldDefs(defs({"a"}));
    run(table, script);
    QCOMPARE(table.CanEdit(), canEdit);
    // Compares two truths: whether Edit went through and whether it was expected to. A row with
    // false therefore requires an error.
    QCOMPARE(errorOf([&] { table.Edit(); }) == u"<no error>", canEdit);
    // Asked again because Edit may have changed the mode; the answer must hold whether it
    // succeeded or failed.
    QCOMPARE(table.CanEdit(), canEdit);
}

void tst_MemTable::fieldsFoundWithoutRegardToCase()
{
    TFDMemTable table;
    table.setObjectName(QStringLiteral("FDMemTable1"));
    table.SetFieldDefs({{QStringLiteral("Main"), 255}, {QStringLiteral("ÉTAT"), 255}});
    QVERIFY(!table.FindField(QStringLiteral("main"))); // closed: no field objects
    QCOMPARE(errorOf([&] {
                 // Taking the definitions away is allowed while the table is closed, so the error
                 // compared comes from Open.
                 table.SetFieldDefs({});
                 table.Open();
             }),
             "FDMemTable1: Cannot open a dataset without fields");

    // This works only if the failed Open left the table closed, since an open one refuses new
    // definitions, as the last check shows.
    table.SetFieldDefs({{QStringLiteral("Main"), 255}, {QStringLiteral("ÉTAT"), 255}});
    table.Open();
    QCOMPARE(table.FieldCount(), 2);
    // Pointers are compared: each lookup must give the very object that Fields() holds, not an
    // equal one.
    QCOMPARE(table.FindField(QStringLiteral("MAIN")), table.Fields(0));
    QCOMPARE(table.FieldByName(QStringLiteral("main")), table.Fields(0));
    // Case is ignored beyond ASCII too: "état" finds "ÉTAT".
    QCOMPARE(table.FindField(QStringLiteral("état")), table.Fields(1));
    QCOMPARE(table.Fields(0)->FieldName(), QStringLiteral("Main"));
    QCOMPARE(table.Fields(1)->Index(), 1);
    QCOMPARE(table.Fields(0)->Size(), 255);
    QCOMPARE(table.Fields(0)->DataSet(), &table);
    QVERIFY(table.Fields(0)->CanModify());
    // The start of a name does not match; "mai" must not find "Main".
    QVERIFY(!table.FindField(QStringLiteral("mai")));
    QCOMPARE(errorOf([&] { table.SetFieldDefs({}); }),
             "FDMemTable1: Cannot change the field definitions of an open dataset");
}

void tst_MemTable::fieldFoundAfterReopening_data()
{
    QTest::addColumn<QStringList>("first");  // fields of the first opening
    QTest::addColumn<QString>("askedFirst"); // a name asked while it is open (there or not); empty: none
    QTest::addColumn<QStringList>("second"); // fields of the second opening
    QTest::addColumn<QString>("name");       // asked then
    QTest::addColumn<int>("index");          // of the field found; -1: none

    // Longer than 255 units, the text size used for the fields, to show that names are not cut
    // like texts.
    const QString longName(300, u'n');
    // The first match wins even over an exact one: "A" stands at index 1, yet "a" at index 0 is
    // found.
    QTest::newRow("duplicates: the first is found") << QStringList{"x"} << "" << QStringList{"a", "A", "b"} << "A" << 0;
    // Asking in the first opening makes its index exist, so leftovers from it would show up in the
    // second.
    QTest::newRow("duplicates, after asking before")
        << QStringList{"a", "A"} << "a" << QStringList{"B", "b", "a"} << "b" << 0;
    // "b" had index 1 in the first opening and has 0 in the second; a remembered position would
    // give "a".
    QTest::newRow("moved field") << QStringList{"a", "b"} << "b" << QStringList{"b", "a"} << "B" << 0;
    QTest::newRow("field gone") << QStringList{"a", "b"} << "b" << QStringList{"a"} << "b" << -1;
    // "b" was asked for and not found at first. That miss must not be remembered once the field is
    // there.
    QTest::newRow("field come") << QStringList{"a"} << "b" << QStringList{"a", "b"} << "b" << 1;
    QTest::newRow("long name") << QStringList{"a"} << "a" << QStringList{"a", longName} << longName.toUpper() << 1;
    // A 255 unit prefix of the 300 unit name finds nothing: names are compared in full.
    QTest::newRow("long name, not by its first 255 units")
        << QStringList{"a"} << "" << QStringList{"a", longName} << longName.left(255) << -1;
    QTest::newRow("non-ASCII") << QStringList{"a"} << "" << QStringList{"x", QStringLiteral("Ärger")}
                               << QStringLiteral("äRGER") << 1;
    // U+212A KELVIN SIGN folds to the ASCII letter k
    QTest::newRow("non-ASCII folding to ASCII")
        << QStringList{"a"} << "" << QStringList{"x", "K"} << QString(QChar(0x212A)) << 1;
    // The other direction: the name asked is plain ASCII and the field's is not, so a lookup may
    // not pass over non-ASCII fields for an ASCII name.
    QTest::newRow("ASCII asked for a non-ASCII name")
        << QStringList{"a"} << "" << QStringList{"x", QString(QChar(0x212A))} << "k" << 1;
}

// The index by name is built when a name is asked and belongs to one opening.
void tst_MemTable::fieldFoundAfterReopening()
{
    QFETCH(QStringList, first);
    QFETCH(QString, askedFirst);
    QFETCH(QStringList, second);
    QFETCH(QString, name);
    QFETCH(int, index);

    // Does the work of defs() for names that are known only at run time.
    const auto defsOf = [](const QStringList &names) {
        std::vector<TFDMemTable::FieldDef> result;
        for (const QString &fieldName : names)
            result.push_back({fieldName, 255});
        return result;
    };
    TFDMemTable table;
    table.SetFieldDefs(defsOf(first));
    table.Open();
    // The expected answer is worked out from the list itself, so the row may name a field that is
    // there or one that is not.
    if (!askedFirst.isEmpty())
        QCOMPARE(table.FindField(askedFirst) != nullptr, first.contains(askedFirst, Qt::CaseInsensitive));
    table.Close();
    // Between the openings nothing may be found, even when an index was built before the close.
    QVERIFY(!table.FindField(name));
    table.SetFieldDefs(defsOf(second));
    table.Open();
    QCOMPARE(table.FindField(name), index < 0 ? nullptr : table.Fields(index));
    // Names come back as defined, with their case, their duplicates and their full length.
    QCOMPARE(fieldNames(table), second);
}

void tst_MemTable::textCutToFieldSize_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("stored");

    QTest::newRow("short") << 10 << 10;
    QTest::newRow("254") << 254 << 254;
    QTest::newRow("255") << 255 << 255;
    // The first length past the limit: 256 units lose exactly one.
    QTest::newRow("256") << 256 << 255;
    QTest::newRow("100000") << 100000 << 255;
}

void tst_MemTable::textCutToFieldSize()
{
    QFETCH(int, length);
    QFETCH(int, stored);

    TFDMemTable table;
    table.SetFieldDefs(defs({"a"}));
    table.Open();
    table.Append();
    QString text;
    // The digits run 0 to 9 over and over, so a text cut at the wrong end or shifted would not
    // equal the expected start.
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'0' + i % 10));
    table.Fields(0)->SetAsString(text);
    table.Post();
    QCOMPARE(table.Fields(0)->AsString(), text.left(stored));
}

void tst_MemTable::cutKeepsWholeCharacters_data()
{
    QTest::addColumn<int>("before"); // plain characters before the tail
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("stored");

    const QString emoji = QStringLiteral("\U0001F327"); // two code units
    // The pair would take units 255 and 256. A cut at 255 would leave half of it, so the whole
    // pair goes and 254 units remain.
    QTest::newRow("pair across the cut") << 254 << emoji << 254;
    QTest::newRow("pair across the cut, more after") << 254 << emoji + u'x' << 254;
    // 253 units and the pair make exactly 255, so the pair stays and only the "x" is dropped.
    QTest::newRow("pair ends at the cut") << 253 << emoji + u'x' << 255;
    // The 255 plain characters fill the field and the cut falls before the pair, splitting
    // nothing.
    QTest::newRow("pair after the cut") << 255 << emoji << 255;
    // a lone high surrogate in the text splits nothing: it is kept as it came
    QTest::newRow("lone high surrogate at the cut") << 254 << QString(QChar(0xD83C)) + u'x' << 255;
}

void tst_MemTable::cutKeepsWholeCharacters()
{
    QFETCH(int, before);
    QFETCH(QString, tail);
    QFETCH(int, stored);

    TFDMemTable table;
    table.SetFieldDefs(defs({"a"}));
    table.Open();
    table.Append();
    const QString text = QString(before, u'a') + tail;
    table.Fields(0)->SetAsString(text);
    table.Post();
    // left() counts code units, as the stored numbers above do, so a kept pair counts as two.
    QCOMPARE(table.Fields(0)->AsString(), text.left(stored));
}

void tst_MemTable::closeCancelsPendingEdit()
{
    TFDMemTable table;
    table.SetFieldDefs(defs({"a"}));
    table.Open();
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("kept"));
    table.Post();
    table.Edit();
    table.Fields(0)->SetAsString(QStringLiteral("typed"));
    // Closed in the middle of an edit, with no Post: this must neither throw nor store "typed".
    table.Close();
    QCOMPARE(table.GetState(), TFDMemTable::State::Inactive);
    QCOMPARE(table.RecordCount(), 0);
    QCOMPARE(table.FieldCount(), 0);
    // a reopened table starts empty: nothing of the edit was posted anywhere
    table.Open();
    // Open gives browse mode, not the edit mode that the table was closed in.
    QCOMPARE(table.GetState(), TFDMemTable::State::Browse);
    QCOMPARE(table.RecordCount(), 0);
}

void tst_MemTable::textsKeptThroughManyEdits_data()
{
    QTest::addColumn<bool>("append"); // new rows; else the second row edited

    QTest::newRow("edits posted") << false;
    QTest::newRow("rows appended") << true;
}

// Texts that edits replace are let go of in the table's text buffer, while every
// row keeps its own.
void tst_MemTable::textsKeptThroughManyEdits()
{
    QFETCH(bool, append);

    TFDMemTable table;
    table.SetFieldDefs(defs({"a", "b"}));
    // Three rows: one with only a, one with only b, one with neither. The second is the one
    // edited, so damage to a neighbour's texts or nulls would show.
    run(table, {"open", "append", "set:a=first", "post", "append", "set:b=second", "post", "append", "post"});
    // What the table should hold, kept up to date beside it for the full comparisons below.
    QStringList rows{"first|~", "~|second", "~|~"};
    for (int i = 0; i < 300; ++i) {
        // 250 characters stay under the field size of 255, so nothing is cut. The letter changes
        // each round, from a at 0 to z at 25 and a again at 26, so a leftover from the round
        // before is noticed.
        const QString text(250, QChar(u'a' + i % 26));
        if (append) {
            table.Append();
        } else {
            // First and Next lead to the second row from wherever the last round or the full read
            // left the table.
            table.First();
            table.Next();
            table.Edit();
        }
        table.FieldByName(QStringLiteral("a"))->SetAsString(text);
        table.FieldByName(QStringLiteral("b"))->SetAsString(text.left(10));
        // b is set twice in one edit, so its first text is replaced before it is ever posted. The
        // new length runs from 20 to 26, longer than the 10 before it.
        table.FieldByName(QStringLiteral("b"))->SetAsString(text.left(20 + i % 7));
        const QString row = text + u'|' + text.left(20 + i % 7);
        // Read before Post, so the pending texts are checked as well as the stored ones.
        QCOMPARE(currentRow(table), row);
        table.Post();
        if (append)
            rows << row;
        else
            rows[1] = row;
        // The full read comes in each fiftieth round, at i = 49, 99 and on to 299: six times, the
        // last after the final edit.
        if (i % 50 != 49)
            continue;
        QStringList seen;
        table.First();
        // Counted by RecordCount; the Next after the last row has nowhere to go and does no harm.
        for (int r = 0; r < table.RecordCount(); ++r, table.Next())
            seen << currentRow(table);
        QCOMPARE(seen, rows);
    }
}

void tst_MemTable::fieldsLiveThroughTheCloseNotice()
{
    TFDMemTable table;
    table.SetFieldDefs(defs({"weather"}));
    RecordingObserver observer;
    TField *held = nullptr;
    QString nameSeenAtClose;
    // Keeps the field pointer from the opening and uses it in the closing notice, so the field
    // objects may be destroyed only after observers were told.
    observer.onActive = [&](bool active) {
        if (active)
            held = table.FieldByName(QStringLiteral("weather"));
        else
            nameSeenAtClose = held->FieldName();
    };
    table.AddObserver(&observer);
    table.Open();
    table.Close();
    QCOMPARE(nameSeenAtClose, QStringLiteral("weather"));
    QVERIFY(!table.Active());
}

void tst_MemTable::observerMayRemoveItselfWhileTold()
{
    TFDMemTable table;
    table.SetFieldDefs(defs({"a"}));
    RecordingObserver first, second;
    // Takes both observers off the list while the table is going through it. second, next in turn,
    // must then not be told even of this opening.
    first.onActive = [&](bool) {
        table.RemoveObserver(&first);
        table.RemoveObserver(&second);
    };
    table.AddObserver(&first);
    table.AddObserver(&second);
    table.AddObserver(&first); // only once
    table.Open();
    table.Close();
    // One event: added twice, first is still told once, and after its removal it does not hear the
    // closing.
    QCOMPARE(first.events, QStringList{"active:1"});
    QCOMPARE(second.events, QStringList{});
}

void tst_MemTable::failingObserverLeavesControlsEnabled()
{
    TFDMemTable table;
    table.setObjectName(QStringLiteral("FDMemTable1"));
    table.SetFieldDefs(defs({"a"}));
    RecordingObserver observer;
    // FieldByName throws here because the table has no field "main", so the exception starts
    // inside the notice.
    observer.onActive = [&](bool active) {
        if (active)
            table.FieldByName(QStringLiteral("main"));
    };
    table.AddObserver(&observer);
    // With controls disabled Open tells nobody. The notice, and the exception with it, comes out
    // of EnableControls.
    table.DisableControls();
    table.Open();
    QCOMPARE(errorOf([&] { table.EnableControls(); }), "FDMemTable1: Field 'main' not found");
    // The exception must not leave the table disabled, or later notices would be held back for
    // good; nor does it undo the opening.
    QVERIFY(!table.ControlsDisabled());
    QVERIFY(table.Active());
    table.Close();
    // The closing is told as usual, and the opening whose notice failed is not told a second time.
    QCOMPARE(observer.events, (QStringList{"active:1", "active:0"}));
}

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_MemTable)
#include "tst_memtable.moc"
