// SPDX-License-Identifier: MIT

#include "Exception.h"
#include "JSONNumberFormat.h"
#include "RecordingObserver.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TRESTResponse.h"
#include "TRESTResponseDataSetAdapter.h"
#include "TableHelpers.h"
#include "TestHelpers.h"

#include <QLocale>
#include <QTest>

#include <memory>
#include <tuple>

namespace {

// Expected texts are written with "<sep>" for the user's decimal separator.
QString localised(QString text)
{
    // The text came in by value, so replacing inside it leaves the caller's string alone;
    // "-3<sep>7" becomes "-3,7" where the system locale uses a comma.
    return text.replace(QStringLiteral("<sep>"), QLocale::system().decimalPoint());
}

// The reply pipeline as the form has it: response, adapter, table, one consumer.
struct Pipeline {
    // Once wired, a store into the response reaches the adapter, the table and the observer within
    // the call itself, which is why the tests can compare right after Store. Only a response that
    // is between BeginUpdate and EndUpdate holds the news back.
    Pipeline()
    {
        // The object name is part of the table's error texts; consumerFailurePassesThrough expects
        // it in front of its message.
        table.setObjectName(QStringLiteral("FDMemTable1"));
        adapter.SetResponse(&response);
        adapter.SetDataset(&table);
        table.AddObserver(&observer);
    }

    // Stores a reply as the request does: body bytes, and its text when it has one.
    void Store(const QByteArray &body, int status = 200) { Store(body, QString::fromUtf8(body), status); }
    // Takes the body and its text apart, so that a test can store bytes that gave no text; the
    // overload above derives the text from the body as UTF-8.
    void Store(const QByteArray &body, const QString &content, int status = 200)
    {
        TRESTResponse::Values values;
        values.StatusCode = status;
        values.StatusText = QStringLiteral("OK");
        values.ContentType = QStringLiteral("application/json");
        values.Content = content;
        values.RawBytes = body;
        response.Store(std::move(values));
    }

    QStringList FieldNames() const { return ::fieldNames(table); }
    // The current row's texts, "~" for null.
    QStringList CurrentTexts() const { return ::currentTexts(table); }

    // Members are destroyed from the last to the first, so the observer and the adapter go before
    // the table and the response they point at.
    TRESTResponse response;
    TFDMemTable table;
    TRESTResponseDataSetAdapter adapter;
    RecordingObserver observer{&table};
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another plus "_data" supplies
// that other one's rows. A new test has to be declared here as a slot, or it compiles as a plain
// method and is not run.
class tst_DataSetAdapter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data();
    void table();
    void madridReply();
    void arrayReplyRows();
    void arrayRowsFindTheirFields_data();
    void arrayRowsFindTheirFields();
    void fieldListFollowsTheReplies_data();
    void fieldListFollowsTheReplies();
    void longMemberName();
    void bigAndSmallReplies();
    void numberTexts_data();
    void numberTexts();
    void notJSONKeepsPreviousTable_data();
    void notJSONKeepsPreviousTable();
    void noFieldsLeavesTableClosed_data();
    void noFieldsLeavesTableClosed();
    void consumersToldOncePerRebuild();
    void onlyTheReplyChangeRebuilds();
    void consumerFailurePassesThrough();
    void adapterAndResponseFreedInEitherOrder();
    void largeReply();
    void replyBeyondDoubleRange_data();
    void replyBeyondDoubleRange();
};

// Each row pairs a reply with the table it must give: the field names in order, the number of rows
// and the first row's texts. Objects and arrays turn into compact JSON text, while top-level
// strings, numbers and literals turn into display text.
void tst_DataSetAdapter::table_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("texts"); // of the current row, "~" for null

    QTest::newRow("worked example")
        << readTestData(QStringLiteral("worked_example.json"))
        << QStringList{"coord", "weather", "main", "visibility", "cod"} << 1
        << QStringList{R"({"lon":-3.70,"lat":40.42})",
                       R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])",
                       R"({"temp":291.150,"humidity":40})", "10000", "200"};
    // Only the blanks between tokens go. Numbers inside an object or array keep their spelling, so
    // 1E+02, -0.0 and the trailing zeros of 40.4200 must survive, unlike the top-level numbers
    // further down.
    QTest::newRow("nested numbers kept") << QByteArray(
        R"({"main":{"temp":291.150,"e":1E+02,"z":-0.0},"coord":[-3.70, 40.4200]})")
                                         << QStringList{"main", "coord"} << 1
                                         << QStringList{R"({"temp":291.150,"e":1E+02,"z":-0.0})", R"([-3.70,40.4200])"};
    QTest::newRow("escapes in nested text")
        << QByteArray(
               R"({"weather":[{"d":"a/b","q":"say \"hi\"","c":"tab\there","u":"\u00e9\u0001"}],"s":"a/b \"q\" \\"})")
        << QStringList{"weather", "s"} << 1
        << QStringList{QString::fromUtf16(
                           u"[{\"d\":\"a\\/b\",\"q\":\"say \\\"hi\\\"\",\"c\":\"tab\\there\",\"u\":\"é\u0001\"}]"),
                       R"(a/b "q" \)"};
    QTest::newRow("é unchanged") << QByteArray(R"({"name":"Mérida","main":{"place":"Mérida"}})")
                                 << QStringList{"name", "main"} << 1
                                 << QStringList{QStringLiteral("Mérida"), QStringLiteral(R"({"place":"Mérida"})")};
    // The null and the empty string must stay apart: "~" marks a null field, while "s" holds a
    // text of length zero.
    QTest::newRow("true, false, null") << QByteArray(R"({"t":true,"f":false,"n":null,"s":""})")
                                       << QStringList{"t", "f", "n", "s"} << 1 << QStringList{"T", "F", "~", ""};
    QTest::newRow("names with escapes") << QByteArray(R"({"a\/b":1,"\u0041\u00e9":2,"tab\t":3})")
                                        << QStringList{"a/b", QStringLiteral("Aé"), "tab\t"} << 1
                                        << QStringList{"1", "2", "3"};
    // The first spelling names the field and the last value fills it: Main, main and MAIN give one
    // field "Main" holding "third".
    QTest::newRow("names differing in case share a field, later wins")
        << QByteArray(R"({"Main":"first","main":"second","MAIN":"third","x":1})") << QStringList{"Main", "x"} << 1
        << QStringList{"third", "1"};
    QTest::newRow("later null wins") << QByteArray(R"({"a":"x","A":null})") << QStringList{"a"} << 1
                                     << QStringList{"~"};
    QTest::newRow("non-ASCII names compared without case")
        << QByteArray(R"({"état":1,"ÉTAT":2})") << QStringList{QStringLiteral("état")} << 1 << QStringList{"2"};
    // An empty name becomes "value", and the later "Value" then meets it as a duplicate differing
    // only in case, so 3 replaces 1 and no third field appears.
    QTest::newRow("empty name is value") << QByteArray(R"({"":1,"b":2,"Value":3})") << QStringList{"value", "b"} << 1
                                         << QStringList{"3", "2"};
    // Unlike nested numbers these are reformatted: -3.70 loses its trailing zero and takes the
    // user's separator, and 1e20 becomes 1E20.
    QTest::newRow("top-level numbers") << QByteArray(R"({"visibility":10000,"lon":-3.70,"big":1e20,"small":1.5e-7})")
                                       << QStringList{"visibility", "lon", "big", "small"} << 1
                                       << QStringList{"10000", "-3<sep>7", "1E20", "1<sep>5E-7"};
    // A reply that is a single value and no object or array still makes a table, with one row and
    // one field called "value".
    QTest::newRow("lone number") << QByteArray("10000") << QStringList{"value"} << 1 << QStringList{"10000"};
    QTest::newRow("lone string") << QByteArray(R"("a/b")") << QStringList{"value"} << 1 << QStringList{"a/b"};
    QTest::newRow("lone true") << QByteArray("true") << QStringList{"value"} << 1 << QStringList{"T"};
    QTest::newRow("lone null") << QByteArray(" null ") << QStringList{"value"} << 1 << QStringList{"~"};
    // The texts are those of the first row only, and "c" gets no field because the first element
    // lacks it; arrayReplyRows looks at the other rows.
    QTest::newRow("array of objects") << QByteArray(R"([{"a":1,"b":"x"},{"a":2,"c":3}])") << QStringList{"a", "b"} << 2
                                      << QStringList{"1", "x"};
    QTest::newRow("array of values") << QByteArray(R"([[1, 2], "x"])") << QStringList{"value"} << 2
                                     << QStringList{"[1,2]"};

    const QByteArray conditions =
        R"([{"id":500,"main":"Rain","description":"light rain","icon":"10d"},)"
        R"({"id":701,"main":"Mist","description":"mist","icon":"50d"},)"
        R"({"id":741,"main":"Fog","description":"fog","icon":"50d"},)"
        R"({"id":300,"main":"Drizzle","description":"light intensity drizzle","icon":"09d"}])";
    const QString conditionsText = QString::fromUtf8(conditions);
    // Guards the next row: with a text of 255 units or fewer nothing would be cut, and the row
    // would pass without testing the limit.
    QVERIFY(conditionsText.size() > 255);
    QTest::newRow("255 cut") << QByteArray(R"({"weather":)" + conditions + "}") << QStringList{"weather"} << 1
                             << QStringList{conditionsText.left(255)};
    // an emoji (two code units) whose first half would be the 255th unit is left out whole
    const QByteArray plain(254, 'p');
    // The string is 254 letters followed by a surrogate pair in units 255 and 256. Cutting at 255
    // would keep half of the pair, so the expected text stops at 254.
    QTest::newRow("string cut keeps whole characters")
        << QByteArray(R"({"weather":")" + plain + "\U0001F327 rain\"}") << QStringList{"weather"} << 1
        << QStringList{QString::fromLatin1(plain)};
    const QByteArray inner(247, 'q'); // after [{"d":" the emoji starts at unit 255
    // The same limit applied to nested text: the opening [{"d":" takes 7 units and the letters
    // 247, which makes 254 before the emoji. The cut result is no longer complete JSON, and the
    // closing quote and brackets are not put back.
    QTest::newRow("compact text cut keeps whole characters")
        << QByteArray(R"({"weather":[{"d":")" + inner + "\U0001F327\"}]}") << QStringList{"weather"} << 1
        << QStringList{QString::fromLatin1(R"([{"d":")" + inner)};
    const QString longName(300, u'n');
    QTest::newRow("long string cut") << QByteArray(R"({"s":")" + longName.toUtf8() + R"("})") << QStringList{"s"} << 1
                                     << QStringList{longName.left(255)};
}

void tst_DataSetAdapter::table()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);
    QFETCH(int, rows);
    QFETCH(QStringList, texts);

    Pipeline p;
    p.Store(body);
    QVERIFY(p.table.Active());
    QCOMPARE(p.FieldNames(), fields);
    QCOMPARE(p.table.RecordCount(), rows);
    // RecNo counts from 1, so a freshly built table stands on its first row, and that is the row
    // CurrentTexts reads.
    QCOMPARE(p.table.RecNo(), 1);
    for (QString &text : texts)
        text = localised(text);
    QCOMPARE(p.CurrentTexts(), texts);
    // Size is 255 for each field whatever its text, including fields that hold a short number or
    // null.
    for (int i = 0; i < p.table.FieldCount(); ++i)
        QCOMPARE(p.table.Fields(i)->Size(), 255);
    QCOMPARE(p.adapter.Response(), &p.response);
    QCOMPARE(p.adapter.Dataset(), &p.table);
}

// A whole reply as the service sends it: the fields follow the order of its members, and nested
// objects keep their numbers as written.
void tst_DataSetAdapter::madridReply()
{
    Pipeline p;
    p.Store(readTestData(QStringLiteral("weather_madrid.json")));
    QCOMPARE(p.FieldNames(), (QStringList{"coord", "weather", "base", "main", "visibility", "wind", "clouds", "dt",
                                          "sys", "timezone", "id", "name", "cod"}));
    QCOMPARE(p.table.RecordCount(), 1);
    QCOMPARE(p.table.FieldByName(QStringLiteral("weather"))->AsString(),
             QStringLiteral(R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])"));
    QCOMPARE(
        p.table.FieldByName(QStringLiteral("main"))->AsString(),
        QStringLiteral(
            R"({"temp":291.15,"feels_like":290.52,"temp_min":289.82,"temp_max":292.59,"pressure":1021,"humidity":55})"));
    QCOMPARE(p.table.FieldByName(QStringLiteral("coord"))->AsString(),
             QStringLiteral(R"({"lon":-3.7033,"lat":40.4167})"));
    QCOMPARE(p.table.FieldByName(QStringLiteral("base"))->AsString(), QStringLiteral("stations"));
    QCOMPARE(p.table.FieldByName(QStringLiteral("dt"))->AsString(), QStringLiteral("1700000000"));
    QCOMPARE(p.table.FieldByName(QStringLiteral("timezone"))->AsString(), QStringLiteral("3600"));
    QCOMPARE(p.table.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Madrid"));
    // The reply's member is "cod"; finding it as "COD" shows that field lookup ignores case.
    QCOMPARE(p.table.FieldByName(QStringLiteral("COD"))->AsString(), QStringLiteral("200"));
    // The table was closed before, so there is a single opening event and no "active:0" in front
    // of it.
    QCOMPARE(p.observer.events, QStringList{"active:1 rows=1 recno=1"});
}

void tst_DataSetAdapter::arrayReplyRows()
{
    Pipeline p;
    // the first element decides the fields; members without a field are ignored,
    // missing ones stay null; a non-object element gives a row of nulls
    p.Store(R"([{"a":1,"b":"x"},{"A":2,"c":3},7,{"b":null,"a":"z"}])");
    QCOMPARE(p.FieldNames(), (QStringList{"a", "b"}));
    QCOMPARE(p.table.RecordCount(), 4);
    QCOMPARE(p.observer.events, QStringList{"active:1 rows=4 recno=1"});
    QStringList rows;
    // Reads the row before moving on, since the table already stands on row 1 when the loop
    // starts.
    for (int i = 0; i < 4; ++i, p.table.Next())
        rows << p.CurrentTexts().join(u'|');
    QCOMPARE(rows, (QStringList{"1|x", "2|~", "~|~", "z|~"}));

    // A first element that is not an object gives the table the single field "value". The later
    // {"a":1} is then kept whole as text in that field, where an array led by an object would have
    // spread its members.
    Pipeline values;
    values.Store(R"([1, "x", [2], {"a":1}, null, true])");
    QCOMPARE(values.FieldNames(), QStringList{"value"});
    rows.clear();
    for (int i = 0; i < values.table.RecordCount(); ++i, values.table.Next())
        rows << values.CurrentTexts().join(u'|');
    QCOMPARE(rows, (QStringList{"1", "x", "[2]", R"({"a":1})", "~", "T"}));
}

// Each body is an array whose first element fixes the fields, followed by elements that differ
// from it in order, case, repetition or number of members.
void tst_DataSetAdapter::arrayRowsFindTheirFields_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("rows"); // each "a|b", "~" for null

    QTest::newRow("same names") << QByteArray(R"([{"a":1,"b":2},{"a":3,"b":4}])") << QStringList{"a", "b"}
                                << QStringList{"1|2", "3|4"};
    // The second element has its members swapped and in capitals, so B:3 and A:4 must read "4|3".
    // In the third, "c" has no field and "b" is missing, which leaves "6|~".
    QTest::newRow("other order and case") << QByteArray(R"([{"a":1,"b":2},{"B":3,"A":4},{"c":5,"a":6}])")
                                          << QStringList{"a", "b"} << QStringList{"1|2", "4|3", "6|~"};
    // Within each element the last of the duplicates wins, wherever it stands: b:7, A:8, a:9 gives
    // "9|7". Going by a member's position instead of its name would fail on this last element.
    QTest::newRow("first element with duplicates")
        << QByteArray(R"([{"a":1,"A":2,"b":3},{"a":4,"A":5,"b":6},{"b":7,"A":8,"a":9}])") << QStringList{"a", "b"}
        << QStringList{"2|3", "5|6", "9|7"};
    QTest::newRow("empty names") << QByteArray(R"([{"":1,"b":2},{"b":3,"":4},{"VALUE":5}])")
                                 << QStringList{"value", "b"} << QStringList{"1|2", "4|3", "5|~"};
    // The second element has more members than there are fields: "b" is dropped, yet "A" after it
    // must still reach the field "a", so the row reads 4 and not 2.
    QTest::newRow("more members than the first")
        << QByteArray(R"([{"a":1},{"a":2,"b":3,"A":4}])") << QStringList{"a"} << QStringList{"1", "4"};
}

// Every element's members go to the fields of their names, wherever they stand.
void tst_DataSetAdapter::arrayRowsFindTheirFields()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, rows);

    Pipeline p;
    p.Store(body);
    QCOMPARE(p.FieldNames(), fields);
    QStringList seen;
    for (int i = 0; i < p.table.RecordCount(); ++i, p.table.Next())
        seen << p.CurrentTexts().join(u'|');
    QCOMPARE(seen, rows);
}

void tst_DataSetAdapter::fieldListFollowsTheReplies_data()
{
    // Each step a reply, or "defs:" and names set as the table's definitions by another
    // hand (the table closed first).
    QTest::addColumn<QStringList>("steps");
    // after each step: the field names, the current row's texts and the rows, or "closed"
    QTest::addColumn<QStringList>("tables");

    // Each expected entry reads as names, texts and row count: "a,b 3|4 1" is the fields a and b
    // holding 3 and 4 in a table of one row.
    QTest::newRow("same names again") << QStringList{R"({"a":1,"b":2})", R"({"a":3,"b":4})"}
                                      << QStringList{"a,b 1|2 1", "a,b 3|4 1"};
    // The case of a name matters here although lookup ignores it: the field must be renamed to "A"
    // and back, so a comparison without case is not enough to reuse the list.
    QTest::newRow("a name's case changed") << QStringList{R"({"a":1,"b":2})", R"({"A":3,"b":4})", R"({"a":5,"b":6})"}
                                           << QStringList{"a,b 1|2 1", "A,b 3|4 1", "a,b 5|6 1"};
    // Two members on either side, but "a" and "A" share one field. Going from a,b to a,A must drop
    // the field "b", and coming back must restore it.
    QTest::newRow("duplicates come and go")
        << QStringList{R"({"a":1,"b":2})", R"({"a":1,"A":2})", R"({"a":3,"A":4})", R"({"a":5,"b":6})"}
        << QStringList{"a,b 1|2 1", "a 2 1", "a 4 1", "a,b 5|6 1"};
    QTest::newRow("order changed") << QStringList{R"({"a":1,"b":2})", R"({"b":3,"a":4})"}
                                   << QStringList{"a,b 1|2 1", "b,a 3|4 1"};
    QTest::newRow("member added and dropped")
        << QStringList{R"({"a":1})", R"({"a":2,"b":3})", R"({"a":4})"} << QStringList{"a 1 1", "a,b 2|3 1", "a 4 1"};
    // The empty name and a lone value both give "value", while a member spelled "Value" keeps its
    // capital until the next reply.
    QTest::newRow("empty name and value") << QStringList{R"({"":1})", R"({"value":2})", R"({"Value":3})", "4"}
                                          << QStringList{"value 1 1", "value 2 1", "Value 3 1", "value 4 1"};
    // The empty object closes the table, and the reply after it must open it again with its field,
    // although "a" was also the field before the closing.
    QTest::newRow("array, object, empty, object")
        << QStringList{R"([{"a":1},{"a":2}])", R"({"a":3})", "{}", R"({"a":5})"}
        << QStringList{"a 1 2", "a 3 1", "closed", "a 5 1"};
    // Definitions set from outside between two replies must not last: the reply a,b that follows
    // gets its own two fields, just as if nothing had been set.
    QTest::newRow("definitions changed by another hand")
        << QStringList{R"({"a":1,"b":2})", "defs:a,A", R"({"a":3,"b":4})", "defs:x", R"({"a":5,"b":6})"}
        << QStringList{"a,b 1|2 1", "closed", "a,b 3|4 1", "closed", "a,b 5|6 1"};
    // The definitions set here spell the same two names as the reply's members, yet the table must
    // end with the one field "a", holding the later value 2.
    QTest::newRow("duplicates set by another hand, reply without")
        << QStringList{"defs:a,A", R"({"a":1,"A":2})"} << QStringList{"closed", "a 2 1"};
}

// The field list kept from the last reply is taken again only where it is the new
// reply's.
void tst_DataSetAdapter::fieldListFollowsTheReplies()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, tables);

    Pipeline p;
    QStringList seen;
    for (const QString &step : steps) {
        if (step.startsWith(u"defs:")) {
            std::vector<TFDMemTable::FieldDef> defs;
            // Skips the five characters of "defs:" and makes one definition of size 255 per name,
            // so "defs:a,A" sets two that differ only in case.
            for (const QString &name : step.mid(5).split(u','))
                defs.push_back({name, 255});
            p.table.Close();
            p.table.SetFieldDefs(std::move(defs));
        } else {
            p.Store(step.toUtf8());
        }
        // A definition step leaves the table closed, so its entry is "closed"; names, texts and
        // rows are read only from an open table.
        seen << (p.table.Active() ? QStringLiteral("%1 %2 %3")
                                        .arg(p.FieldNames().join(u','), p.CurrentTexts().join(u'|'))
                                        .arg(p.table.RecordCount())
                                  : QStringLiteral("closed"));
    }
    QCOMPARE(seen, tables);
}

// A member's name is the field's, however long: only texts are cut at 255.
void tst_DataSetAdapter::longMemberName()
{
    // The last letter differs from the 299 before it, so a name cut at 255 or even at 299 is a
    // different name, and the two FindField checks below would catch a field stored under it.
    const QString longName = QString(299, u'n') + u'x';
    Pipeline p;
    p.Store(R"({")" + longName.toUtf8() + R"(":"long","short":1})");
    QCOMPARE(p.FieldNames(), (QStringList{longName, "short"}));
    // Looked up in capitals, so ignoring case must work over all 300 characters.
    QCOMPARE(p.table.FieldByName(longName.toUpper())->AsString(), QStringLiteral("long"));
    QVERIFY(!p.table.FindField(longName.left(255)));
    QVERIFY(!p.table.FindField(longName.left(299)));
}

// Replies of other sizes and shapes one after the other: what the table and the reader
// keep from one reply for the next leaves nothing of it in the next table.
void tst_DataSetAdapter::bigAndSmallReplies()
{
    // members m0, m1, ... of every kind; texts as the table holds them, "~" for null
    const auto wide = [](int count, const QString &tag) {
        // Builds the body and the expected names and texts side by side, with the kind of member
        // chosen by i % 4. With the tag "big", m0 is "big0", m1 is 1, m2 is an object holding
        // "big2" and m3 is null.
        QByteArray body = "{";
        QStringList names, texts;
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "m" + QByteArray::number(i);
            const QByteArray text = tag.toUtf8() + QByteArray::number(i);
            body += (i > 0 ? ",\"" : "\"") + name + "\":";
            switch (i % 4) {
            case 0: body += '"' + text + '"'; break;
            case 1: body += QByteArray::number(i); break;
            // The 1.50 keeps its last zero in the expected text because it is nested; at the top
            // level it would lose it.
            case 2: body += R"({"t":")" + text + R"(","n":[1.50,null]})"; break;
            case 3: body += "null"; break;
            }
            names << QString::fromUtf8(name);
            texts << (i % 4 == 0   ? QString::fromUtf8(text)
                      : i % 4 == 1 ? QString::number(i)
                      : i % 4 == 2 ? QStringLiteral(R"({"t":"%1","n":[1.50,null]})").arg(QString::fromUtf8(text))
                                   : QStringLiteral("~"));
        }
        return std::make_tuple(body + '}', names, texts);
    };
    // An array of count objects with the same two members, so the first one decides the fields "a"
    // and "b" and the last row reads "row1999" and "1999" for a count of 2000.
    const auto rows = [](int count) {
        QByteArray body = "[";
        for (int i = 0; i < count; ++i)
            body += (i > 0 ? "," : "") + QByteArray(R"({"a":"row)") + QByteArray::number(i) + R"(","b":)"
                    + QByteArray::number(i) + "}";
        return body + ']';
    };

    Pipeline p;
    // The two wide replies share the names m0 to m2499 but differ in tag and size, so a name or
    // text left over from one would show in the other.
    const auto [big, bigNames, bigTexts] = wide(3000, QStringLiteral("big"));
    const auto [other, otherNames, otherTexts] = wide(2500, QStringLiteral("other"));
    // The second round stores the widest reply right after the one-member reply, an order that the
    // first round does not reach.
    for (int round = 0; round < 2; ++round) {
        p.Store(big);
        QCOMPARE(p.FieldNames(), bigNames);
        QCOMPARE(p.CurrentTexts(), bigTexts);

        p.Store(readTestData(QStringLiteral("worked_example.json")));
        QCOMPARE(p.FieldNames(), (QStringList{"coord", "weather", "main", "visibility", "cod"}));
        QCOMPARE(p.CurrentTexts().last(), QStringLiteral("200"));

        p.Store(rows(2000));
        QCOMPARE(p.FieldNames(), (QStringList{"a", "b"}));
        QCOMPARE(p.table.RecordCount(), 2000);
        // From row 1, 1999 steps lead to row 2000, whose number in the body is 1999 because the
        // body counts from 0.
        for (int i = 1; i < 2000; ++i)
            p.table.Next();
        QCOMPARE(p.CurrentTexts(), (QStringList{"row1999", "1999"}));

        p.Store(other);
        QCOMPARE(p.FieldNames(), otherNames);
        QCOMPARE(p.CurrentTexts(), otherTexts);
        QCOMPARE(p.table.RecordCount(), 1);

        // This name is also the first one of both wide replies, so a field list kept too long
        // would still begin correctly; comparing the whole list shows the surplus.
        p.Store(R"({"m0":"small"})");
        QCOMPARE(p.FieldNames(), QStringList{"m0"});
        QCOMPARE(p.CurrentTexts(), QStringList{"small"});
    }
}

// Pairs a JSON number with its display text. The rows pin down at most 15 significant digits,
// trailing zeros dropped, a capital E without plus sign or leading zeros, and the points where
// fixed notation gives way to scientific.
void tst_DataSetAdapter::numberTexts_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text"); // with "," as the decimal separator

    QTest::newRow("whole") << "10000"
                           << "10000";
    QTest::newRow("negative whole") << "-42"
                                    << "-42";
    QTest::newRow("zero") << "0"
                          << "0";
    // Zero has no sign and no exponent in the display text, however it was written; nested zeros
    // keep both.
    QTest::newRow("minus zero") << "-0"
                                << "0";
    QTest::newRow("minus zero point zero") << "-0.0"
                                           << "0";
    QTest::newRow("zero with exponent") << "0e5"
                                        << "0";
    QTest::newRow("trailing zeros dropped") << "291.150"
                                            << "291,15";
    QTest::newRow("negative fraction") << "-3.70"
                                       << "-3,7";
    QTest::newRow("point one") << "0.1"
                               << "0,1";
    QTest::newRow("whole with fraction zeros") << "200.000"
                                               << "200";
    QTest::newRow("15 digits") << "123456789012345"
                               << "123456789012345";
    // The largest whole number still written in full. One more digit, as in the next row, forces
    // the scientific form.
    QTest::newRow("15 nines") << "999999999999999"
                              << "999999999999999";
    // Rounded to 15 digits, 1234567890123456 gives 123456789012346 because the sixteenth digit is
    // 6, and with 16 places before the point the exponent is 15.
    QTest::newRow("16 digits") << "1234567890123456"
                               << "1,23456789012346E15";
    QTest::newRow("1e15") << "1000000000000000"
                          << "1E15";
    // Sixteen nines round at the fifteenth, the carry runs through all of them, and the exponent
    // grows from 15 to 16.
    QTest::newRow("rounds up to 1e16") << "9999999999999999"
                                       << "1E16";
    QTest::newRow("1e20") << "1e20"
                          << "1E20";
    QTest::newRow("1E+20") << "1E+20"
                           << "1E20";
    // The notation depends on the value and not on the spelling: a number written with an exponent
    // comes out fixed when it is within range.
    QTest::newRow("exponent to whole") << "1.5e3"
                                       << "1500";
    QTest::newRow("exponent to fraction") << "123.456e2"
                                          << "12345,6";
    QTest::newRow("negative exponent") << "12e-1"
                                       << "1,2";
    QTest::newRow("1.5e-7") << "1.5e-7"
                            << "1,5E-7";
    QTest::newRow("-1.5E-07") << "-1.5E-07"
                              << "-1,5E-7";
    // This row and the next mark the lower limit of fixed notation: 0.0001 is still written out, a
    // number ten times smaller is not.
    QTest::newRow("0.0001 stays fixed") << "0.0001"
                                        << "0,0001";
    QTest::newRow("0.00001 goes scientific") << "0.00001"
                                             << "1E-5";
    // The digits after the fifteenth significant one go, and with them the 4 at the end; the zeros
    // left behind are then dropped like any others.
    QTest::newRow("float noise rounded away") << "0.30000000000000004"
                                              << "0,3";
    QTest::newRow("long mantissa") << "3.14159265358979323846"
                                   << "3,14159265358979";
    QTest::newRow("long mantissa rounds up") << "1.23456789012345678"
                                             << "1,23456789012346";
    // The sixteenth digit is exactly 5 and rounds upwards, so the ending 3455 becomes 346.
    QTest::newRow("round half up") << "0.1234567890123455"
                                   << "0,123456789012346";
    // The carry passes the decimal point: 99.99... turns into 100, and no fraction or separator
    // remains.
    QTest::newRow("carry through nines") << "99.9999999999999999"
                                         << "100";
    QTest::newRow("many leading zeros") << "0.000000000000000000000123"
                                        << "1,23E-22";
    QTest::newRow("long whole") << "12345678901234567890123"
                                << "1,23456789012346E22";
    QTest::newRow("smallest double") << "5e-324"
                                     << "5E-324";
    // A double would turn this into infinity. The expected text keeps the exponent, so the result
    // cannot come from a conversion to double.
    QTest::newRow("beyond double range") << "1e400"
                                         << "1E400";
    // An exponent of twenty nines does not fit a 64-bit integer either, so this and the following
    // rows fail if the exponent is held in one.
    QTest::newRow("exponent past 2^50") << "1e99999999999999999999"
                                        << "1E99999999999999999999";
    // Moving the point two places left adds 2 to the exponent: twenty nines plus 2 is
    // 100000000000000000001, one digit longer than before.
    QTest::newRow("exponent past 2^50, point moved") << "123.4e99999999999999999999"
                                                     << "1,234E100000000000000000001";
    // Here rounding moves the point: 9.99... becomes 10, written as 1 with the exponent raised by
    // one, which carries through all twenty nines.
    QTest::newRow("exponent past 2^50, rounded up") << "9.9999999999999999e99999999999999999999"
                                                    << "1E100000000000000000000";
    QTest::newRow("negative exponent past 2^50") << "1e-99999999999999999999"
                                                 << "1E-99999999999999999999";
    // Adding 2 to a negative exponent makes it smaller in size, so the subtraction borrows through
    // the zeros: -100000000000000000000 becomes -99999999999999999998.
    QTest::newRow("negative exponent past 2^50, point moved") << "123e-100000000000000000000"
                                                              << "1,23E-99999999999999999998";
    // Leading zeros of the mantissa push a negative exponent further down: three places turn
    // twenty nines into 100000000000000000002.
    QTest::newRow("negative exponent past 2^50, leading zeros") << "0.001e-99999999999999999999"
                                                                << "1E-100000000000000000002";
    // A long exponent is not always a big one: without its zeros it is 5, and the number is
    // written in full.
    QTest::newRow("exponent with leading zeros") << "1e000000000000000000005"
                                                 << "100000";
    QTest::newRow("zero with a huge exponent") << "0e99999999999999999999"
                                               << "0";
    // A text that is no number comes back unchanged rather than raising an error.
    QTest::newRow("not a number") << "abc"
                                  << "abc";
}

void tst_DataSetAdapter::numberTexts()
{
    QFETCH(QString, number);
    QFETCH(QString, text);

    QCOMPARE(JSONNumberFormat::GeneralText(number, u","), text);
    // The separator is the argument's and not the locale's. Putting a point for each comma gives
    // the second expectation, which works because the texts hold no other commas.
    QCOMPARE(JSONNumberFormat::GeneralText(number, u"."), QString(text).replace(u',', u'.'));

    // and through a real reply, where the user's separator applies
    if (number == u"abc")
        return;
    // "abc" has returned by now, since it could not stand in a JSON reply; the rest go through the
    // adapter as a top-level member, where the same formatting applies.
    Pipeline p;
    p.Store(QByteArray(R"({"n":)") + number.toUtf8() + "}");
    QCOMPARE(p.table.FieldByName(QStringLiteral("n"))->AsString(),
             QString(text).replace(u',', QLocale::system().decimalPoint()));
}

// Body and text are separate columns because one row needs a body whose text is missing. All of
// the rows must give the same error.
void tst_DataSetAdapter::notJSONKeepsPreviousTable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content");

    const QByteArray html = "<html><head><title>503</title></head><body>Service Unavailable</body></html>";
    QTest::newRow("HTML page") << html << QString::fromUtf8(html);
    QTest::newRow("cut-off JSON") << QByteArray(R"({"main":{"temp":)") << QStringLiteral(R"({"main":{"temp":)");
    // Each {} is valid by itself, but a reply may hold just one value, so the second one makes the
    // whole an error.
    QTest::newRow("two values") << QByteArray("{} {}") << QStringLiteral("{} {}");
    // a body that gave no text (a binary type) is not JSON either, not "empty"
    QTest::newRow("bytes without text") << QByteArray("\x89PNG\r\n\x1a\n", 8) << QString();
    // Blanks count as content and so as an error, whereas the body without a single byte in
    // noFieldsLeavesTableClosed_data is accepted.
    QTest::newRow("blanks only") << QByteArray("  \r\n") << QStringLiteral("  \r\n");
}

void tst_DataSetAdapter::notJSONKeepsPreviousTable()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, content);

    Pipeline p;
    p.Store(readTestData(QStringLiteral("worked_example.json")));
    // Forgets the event of the first, good reply, so that anything found later comes from the
    // failing stores.
    p.observer.events.clear();

    QCOMPARE(errorOf([&] { p.Store(body, content); }), QStringLiteral("Response content is not valid JSON"));
    // Stores the reply a second time to check the type of the exception, which errorOf does not
    // tell; a failed store must therefore be repeatable with the same outcome.
    try {
        p.Store(body, content);
        QFAIL("no error");
    } catch (const EJSONValueError &) {
    }
    QVERIFY(p.table.Active());
    QCOMPARE(p.FieldNames(), (QStringList{"coord", "weather", "main", "visibility", "cod"}));
    QCOMPARE(p.table.FieldByName(QStringLiteral("main"))->AsString(),
             QStringLiteral(R"({"temp":291.150,"humidity":40})"));
    // No events at all means that the reply is rejected before the table is touched, not closed
    // first and restored afterwards.
    QCOMPARE(p.observer.events, QStringList{});

    // a closed table stays closed
    Pipeline fresh;
    QCOMPARE(errorOf([&] { fresh.Store(body, content); }), QStringLiteral("Response content is not valid JSON"));
    QVERIFY(!fresh.table.Active());
    QCOMPARE(fresh.observer.events, QStringList{});
}

void tst_DataSetAdapter::noFieldsLeavesTableClosed_data()
{
    // Unlike the bodies in notJSONKeepsPreviousTable_data, these raise no error but offer no field
    // to build, so the earlier table is closed instead of kept.
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("empty array") << QByteArray(" [ ] ");
    // The first element alone decides the fields. As it has none, the "a" of the second does not
    // count and no table is built.
    QTest::newRow("array of an empty object") << QByteArray("[{}, {\"a\":1}]");
}

void tst_DataSetAdapter::noFieldsLeavesTableClosed()
{
    QFETCH(QByteArray, body);

    Pipeline p;
    p.Store(readTestData(QStringLiteral("worked_example.json")));
    p.observer.events.clear();

    QCOMPARE(errorOf([&] { p.Store(body); }), QStringLiteral("<no error>"));
    QVERIFY(!p.table.Active());
    // Closing is not enough: the fields and their definitions have to go as well, or the last
    // reply's names would still be found in the closed table.
    QCOMPARE(p.table.FieldCount(), 0);
    QVERIFY(p.table.FieldDefs().empty());
    QCOMPARE(p.observer.events, QStringList{"active:0"});

    // and from a closed table: nothing to tell
    Pipeline fresh;
    QCOMPARE(errorOf([&] { fresh.Store(body); }), QStringLiteral("<no error>"));
    QVERIFY(!fresh.table.Active());
    QCOMPARE(fresh.observer.events, QStringList{});
}

// A rebuild shows as one closing and one opening event however many rows it brings, so a consumer
// sees neither a half-filled table nor the cursor moving while rows are added.
void tst_DataSetAdapter::consumersToldOncePerRebuild()
{
    Pipeline p;
    p.Store(readTestData(QStringLiteral("worked_example.json")));
    QCOMPARE(p.observer.events, QStringList{"active:1 rows=1 recno=1"});

    p.observer.events.clear();
    p.Store(R"([{"main":"a"},{"main":"b"},{"main":"c"}])");
    QCOMPARE(p.observer.events, (QStringList{"active:0", "active:1 rows=3 recno=1"}));

    // the same reply again is still a new reply
    p.observer.events.clear();
    p.Store(R"([{"main":"a"},{"main":"b"},{"main":"c"}])");
    QCOMPARE(p.observer.events, (QStringList{"active:0", "active:1 rows=3 recno=1"}));
    // Whatever disables the controls during a rebuild must be undone by its end, since consumers
    // would otherwise stay cut off from later changes.
    QVERIFY(!p.table.ControlsDisabled());
}

void tst_DataSetAdapter::onlyTheReplyChangeRebuilds()
{
    Pipeline p;
    p.Store(R"({"a":1})");
    p.observer.events.clear();

    // A property change announced without a new reply must leave the table alone, so the cursor
    // and the rows a consumer is showing survive it.
    p.adapter.PropertyValueChanged();
    QCOMPARE(p.observer.events, QStringList{});

    // replies stored while the response is updating are announced once, at the end
    p.response.BeginUpdate();
    p.Store(R"({"a":2})");
    p.Store(R"({"b":3})");
    QCOMPARE(p.observer.events, QStringList{});
    p.response.EndUpdate();
    QCOMPARE(p.observer.events, (QStringList{"active:0", "active:1 rows=1 recno=1"}));
    QCOMPARE(p.FieldNames(), QStringList{"b"});

    // error replies are tables like any other
    p.Store(R"({"cod":401,"message":"Invalid API key."})", 401);
    QCOMPARE(p.FieldNames(), (QStringList{"cod", "message"}));
}

void tst_DataSetAdapter::consumerFailurePassesThrough()
{
    Pipeline p;
    // Stands for a consumer bound to a field that the reply lacks: it looks up "main" as soon as
    // the table opens, and that lookup throws.
    p.observer.onActive = [&](bool active) {
        if (active)
            p.table.FieldByName(QStringLiteral("main"));
    };
    // The error comes out of Store itself, so whoever stores the reply has to expect a consumer's
    // exceptions as well as those for bad content.
    QCOMPARE(errorOf([&] { p.Store(R"({"weather":[]})"); }), QStringLiteral("FDMemTable1: Field 'main' not found"));
    // The table is complete by the time the consumer fails, so it stays open, and the controls are
    // enabled again although an exception left the rebuild.
    QVERIFY(p.table.Active());
    QVERIFY(!p.table.ControlsDisabled());
    QCOMPARE(p.FieldNames(), QStringList{"weather"});

    // the next reply rebuilds normally
    p.observer.onActive = nullptr;
    p.observer.events.clear();
    p.Store(R"({"main":{}})");
    QCOMPARE(p.observer.events, (QStringList{"active:0", "active:1 rows=1 recno=1"}));
    QCOMPARE(p.table.FieldByName(QStringLiteral("main"))->AsString(), QStringLiteral("{}"));
}

// Three lifetimes share the one table: the adapter dying first, the response dying first, and the
// adapter changing over to another response. The table must be closed after the first two, because
// the last one begins by checking that it has not been opened.
void tst_DataSetAdapter::adapterAndResponseFreedInEitherOrder()
{
    TFDMemTable table;
    {
        TRESTResponse response;
        {
            TRESTResponseDataSetAdapter adapter;
            adapter.SetResponse(&response);
            adapter.SetDataset(&table);
        }
        TRESTResponse::Values values;
        values.Content = QStringLiteral("{\"a\":1}");
        values.RawBytes = values.Content.toUtf8();
        // Were the dead adapter still registered with the response, this call would reach freed
        // memory; the closed table below shows that nothing was rebuilt.
        response.Store(values); // nobody listens any more
        QVERIFY(!table.Active());
    }
    {
        auto adapter = std::make_unique<TRESTResponseDataSetAdapter>();
        {
            TRESTResponse response;
            adapter->SetResponse(&response);
        }
        // The adapter learns of the response's end and drops its pointer, so destroying the
        // adapter next does not reach back into the dead response.
        QCOMPARE(adapter->Response(), nullptr);
        adapter.reset();
    }
    {
        // switching responses leaves the first one
        TRESTResponse first, second;
        TRESTResponseDataSetAdapter adapter;
        adapter.SetDataset(&table);
        adapter.SetResponse(&first);
        // Setting a second response has to end the link to the first, otherwise the first store
        // below would open the table.
        adapter.SetResponse(&second);
        TRESTResponse::Values values;
        values.Content = QStringLiteral("{\"a\":1}");
        values.RawBytes = values.Content.toUtf8();
        first.Store(values);
        QVERIFY(!table.Active());
        second.Store(values);
        QVERIFY(table.Active());
    }
}

// How the rebuild's time grows with the reply's size, one row or many, is measured by
// bench_growth, not here.
void tst_DataSetAdapter::largeReply()
{
    // about 10 MB: an array of reply objects, one row each
    const QByteArray element = readTestData(QStringLiteral("weather_madrid.json")).trimmed();
    QByteArray body = "[";
    int count = 0;
    while (body.size() < 10 * 1024 * 1024) {
        // The trimmed element keeps line ends at the end of the data file out of the body, and the
        // comma after each one is dealt with after the loop.
        body += element + ',';
        ++count;
    }
    // Overwrites the comma after the last element, which would be invalid JSON there, and closes
    // the array without growing the body.
    body.back() = ']';

    Pipeline p;
    p.Store(body);
    QCOMPARE(p.table.RecordCount(), count);
    // One opening event for the whole array, not one per row.
    QCOMPARE(p.observer.events, QStringList{QStringLiteral("active:1 rows=%1 recno=1").arg(count)});
}

// Grammatical replies that a double cannot hold or UTF-16 cannot pair still make a table:
// nested numbers as received (the lines then read "id=1e400"), top-level ones in the
// general format, a lone surrogate escape as that one code unit.
void tst_DataSetAdapter::replyBeyondDoubleRange_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("texts"); // "<sep>" for the decimal separator

    // A whole number of 400 digits, a 1 followed by 399 twos, far beyond the largest double of
    // about 1.8e308.
    const QByteArray digits400 = '1' + QByteArray(399, '2');
    QTest::newRow("nested numbers as received")
        << QByteArray(R"({"weather":[{"id":1e400,"main":"Clear"}],"main":{"temp":-1e400,"pressure":)"
                      R"(123123123123123123123123123123,"humidity":1.5e+9999,"low":123e-10000000}})")
        << QStringList{"weather", "main"}
        << QStringList{
               R"([{"id":1e400,"main":"Clear"}])",
               R"({"temp":-1e400,"pressure":123123123123123123123123123123,"humidity":1.5e+9999,"low":123e-10000000})"};
    // The general format works on the digits here too: the 400 digits become 1.22222222222222E399,
    // 15 significant digits and an exponent of 399. The tiny 1e-400 must not collapse to 0, nor
    // may 1e400 become infinity.
    QTest::newRow("top-level numbers in the general format")
        << QByteArray(R"({"id":1e400,"neg":-1E+400,"tiny":1e-400,"long":)" + digits400 + R"(,"negLong":-)" + digits400
                      + "}")
        << QStringList{"id", "neg", "tiny", "long", "negLong"}
        << QStringList{"1E400", "-1E400", "1E-400", "1<sep>22222222222222E399", "-1<sep>22222222222222E399"};
    // The opening {"n": takes 5 units, so 250 of the 400 digits fit below the limit of 255.
    QTest::newRow("400 digits nested, cut at 255")
        << QByteArray(R"({"main":{"n":)" + digits400 + "}}") << QStringList{"main"}
        << QStringList{QString::fromLatin1(R"({"n":)" + digits400).left(255)};
    QTest::newRow("lone number") << QByteArray(" 1e400 ") << QStringList{"value"} << QStringList{"1E400"};
    // The "b" between the two escapes keeps the high and the low half from forming a pair. Each
    // stays one code unit, in names as well as in values, and is not exchanged for a replacement
    // character.
    QTest::newRow("lone surrogate escapes")
        << QByteArray(R"({"name":"\ud800","weather":[{"description":"a\ud800b\udc00"}],"\udbff":"x"})")
        << QStringList{"name", "weather", QString(QChar(0xDBFF))}
        << QStringList{QString(QChar(0xD800)),
                       QStringLiteral(R"([{"description":"a)") + QChar(0xD800) + u'b' + QChar(0xDC00)
                           + QStringLiteral(R"("}])"),
                       "x"};
}

void tst_DataSetAdapter::replyBeyondDoubleRange()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, texts);

    Pipeline p;
    QCOMPARE(errorOf([&] { p.Store(body); }), QStringLiteral("<no error>"));
    QVERIFY(p.table.Active());
    QCOMPARE(p.FieldNames(), fields);
    for (QString &text : texts)
        text = text.replace(QStringLiteral("<sep>"), QLocale::system().decimalPoint());
    QCOMPARE(p.CurrentTexts(), texts);
    // Even such replies rebuild with one opening event, with no error and no closed table in
    // between.
    QCOMPARE(p.observer.events, QStringList{"active:1 rows=1 recno=1"});
}

// Runs the tests with a QCoreApplication only, so they need no display; the moc file below is
// included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_DataSetAdapter)
#include "tst_datasetadapter.moc"
