// SPDX-License-Identifier: MIT

#include "FieldLines.h"
#include "ServiceSettings.h"
#include "TiempoTest.h"
#include "Unit1.h"

#include "TMemo.h"

class tst_GetData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void appendsTheSplitLines_data();
    void appendsTheSplitLines();
    void appendsAfterUserText_data();
    void appendsAfterUserText();
    void sameTextTwiceAppendsTwice();
    void undoTakesBackOneLineAtATime();

private:
    static QStringList memoLines(const TForm1 &form);
};

QStringList tst_GetData::memoLines(const TForm1 &form)
{
    return form.Memo1->Lines();
}

void tst_GetData::lines_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("expected");

    // the field texts the service's reply gives
    QTest::newRow("weather") << R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])"
                             << QStringList{"id=800", "main=Clear", "description=clearsky", "icon=01d"};
    QTest::newRow("main") << R"({"temp":291.150,"humidity":40})" << QStringList{"temp=291.150", "humidity=40"};
    QTest::newRow("two conditions") << R"([{"id":500,"main":"Rain"},{"id":701,"main":"Mist"}])"
                                    << QStringList{"id=500", "main=Rain", "id=701", "main=Mist"};
    QTest::newRow("nesting leaves only order")
        << R"({"coord":{"lon":-3.7,"lat":40.42}})" << QStringList{"coord=lon=-3.7", "lat=40.42"};
    QTest::newRow("colon inside a value") << R"({"sunrise":"06:45"})" << QStringList{"sunrise=06=45"};
    QTest::newRow("comma inside a value") << R"({"description":"rain, fog"})" << QStringList{"description=rain", "fog"};
    QTest::newRow("several colons") << "t:12:30:00" << QStringList{"t=12=30=00"};

    // nothing but the strip set and blanks
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("brackets") << "[]" << QStringList();
    QTest::newRow("braces") << "{}" << QStringList();
    QTest::newRow("nested empty") << "[{}]" << QStringList();
    QTest::newRow("blanks and quotes") << R"( "" [ ] )" << QStringList();

    // commas count, empty pieces included
    QTest::newRow("no comma") << "abc" << QStringList{"abc"};
    QTest::newRow("single comma") << "," << QStringList{"", ""};
    QTest::newRow("comma in brackets") << "[,]" << QStringList{"", ""};
    QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("adjacent commas") << "a,,b" << QStringList{"a", "", "b"};

    // only U+0020 is removed; escapes pass through but for the quotation mark
    QTest::newRow("tab kept") << "a\tb" << QStringList{"a\tb"};
    QTest::newRow("no-break space kept") << QStringLiteral("a\u00A0b") << QStringList{QStringLiteral("a\u00A0b")};
    QTest::newRow("escaped quote") << R"({"a":"x\"y"})" << QStringList{R"(a=x\y)"};
    QTest::newRow("escaped slash") << R"({"u":"a\/b"})" << QStringList{R"(u=a\/b)"};
    QTest::newRow("non-ASCII") << QStringLiteral("{\"d\":\"cielo claro é\"}")
                               << QStringList{QStringLiteral("d=cieloclaroé")};
    QTest::newRow("cut short") << R"([{"id":800,"main":"Cle)" << QStringList{"id=800", "main=Cle"};
}

// Each row twice: the lines alone, and as the form appends them to the results area.
void tst_GetData::lines()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, expected);

    QCOMPARE(FieldLines::Split(texto), expected);
    TForm1 form(ServiceSettings::Load());
    form.GetData(texto);
    QCOMPARE(memoLines(form), expected);
}

void tst_GetData::appendsTheSplitLines_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("one line each") << R"({"temp":291.150,"humidity":40})" << QStringList{"temp=291.150", "humidity=40"};
    // characters that end a line inside the results area's document
    QTest::newRow("line feed") << "a:1\nb:2,c" << QStringList{"a=1", "b=2", "c"};
    QTest::newRow("carriage return") << "a\rb,c" << QStringList{"a", "b", "c"};
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b,c") << QStringList{"a", "b", "c"};
    QTest::newRow("frame marks") << QStringLiteral("a\uFDD0b,c\uFDD1d") << QStringList{"a", "b", "c", "d"};
}

// GetData appends the lines FieldLines::Split gives, one by one; a character that ends a
// line in the results area (a line feed, say) shows one of them as two there.
void tst_GetData::appendsTheSplitLines()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, shown);

    TForm1 form(ServiceSettings::Load());
    form.GetData(texto);
    QCOMPARE(memoLines(form), shown);
}

void tst_GetData::appendsAfterUserText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    const QStringList added{"temp=291.150", "humidity=40"};
    QTest::newRow("no final line break") << "typed\nby the user" << QStringList{"typed", "by the user"} + added;
    QTest::newRow("final line break") << "typed\n" << QStringList{"typed"} + added;
    QTest::newRow("empty line typed") << "\n\n" << QStringList{"", ""} + added;
}

void tst_GetData::appendsAfterUserText()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);

    TForm1 form(ServiceSettings::Load());
    form.Memo1->setPlainText(typed);
    QTextCursor cursor(form.Memo1->document());
    cursor.setPosition(1, QTextCursor::KeepAnchor); // a selection elsewhere must not matter
    form.Memo1->setTextCursor(cursor);

    form.GetData(R"({"temp":291.150,"humidity":40})");
    QCOMPARE(memoLines(form), expected);
    QCOMPARE(form.Memo1->textCursor().selectionEnd(), 1);
}

void tst_GetData::sameTextTwiceAppendsTwice()
{
    TForm1 form(ServiceSettings::Load());
    form.GetData("a:1,b:2");
    form.GetData("a:1,b:2");
    QCOMPARE(memoLines(form), (QStringList{"a=1", "b=2", "a=1", "b=2"}));
}

// The user may edit the results area; undo there takes the appended lines back one by
// one, the last first, and leaves what the user typed.
void tst_GetData::undoTakesBackOneLineAtATime()
{
    TForm1 form(ServiceSettings::Load());
    form.Memo1->setPlainText(QStringLiteral("typed"));
    form.GetData(R"({"temp":291.150,"humidity":40})");
    QCOMPARE(memoLines(form), QStringList({"typed", "temp=291.150", "humidity=40"}));
    form.Memo1->undo();
    QCOMPARE(memoLines(form), QStringList({"typed", "temp=291.150"}));
    form.Memo1->undo();
    QCOMPARE(memoLines(form), QStringList({"typed"}));
}

TIEMPO_TEST_MAIN(tst_GetData)
#include "tst_getdata.moc"
