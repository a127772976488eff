// SPDX-License-Identifier: MIT

#include "JSONValue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Checks which texts JSONValue accepts, what its compact print gives back and how the parsed tree
// is read. Files of the suite are fed both as decoded text and as raw bytes, while tables written
// here cover numbers, surrogates, escapes and syntax errors. Many checks compare compact text, so
// a wrong kind, order or spelling anywhere in a tree shows as a difference between two strings.
// The later tests turn to memory: handles that outlive the parse result, documents that must not
// disturb one another, and texts nested very deep or many megabytes long.
QString suiteDir()
{
    // The macro must expand to a string literal, since it is joined to the path by literal
    // concatenation.
    return QStringLiteral(TIEMPO_TEST_DATA "/JSONTestSuite/test_parsing");
}

// A rejected text gives "<not JSON>", which is not a JSON text itself, so a failed parse shows up
// as a plain mismatch in the comparison instead of an access to an empty result.
QString compactOf(const QString &text)
{
    const auto value = JSONValue::Parse(text);
    return value ? value->ToCompactText() : QStringLiteral("<not JSON>");
}

// "{D800}" in text stands for that one code unit, which no literal can hold alone.
QString units(QString text)
{
    // In ["{D800}x"] the four characters after the brace read as hex and the sixth is the closing
    // brace, so six characters become one code unit. The brace that opens an object, as in
    // {"{D800}":1}, is followed by a quote, fails the conversion and stays. Near the end of the
    // text mid() just returns fewer characters, so no length check is needed.
    for (qsizetype at = text.indexOf(u'{'); at >= 0; at = text.indexOf(u'{', at + 1)) {
        bool ok = false;
        const uint unit = text.mid(at + 1, 4).toUInt(&ok, 16);
        if (ok && text.mid(at + 5, 1) == u"}")
            text.replace(at, 6, QChar(char16_t(unit)));
    }
    return text;
}

// The i_ files of the suite that match the JSON grammar, and their compact text (empty:
// the file's own text): numbers beyond the range of a double, lone surrogate escapes,
// deep nesting. The other i_ files are not UTF-8 JSON texts at all: bytes that are not
// UTF-8 (i_string_UTF-8_invalid_sequence, i_string_UTF8_surrogate_U+D800,
// i_string_invalid_utf-8, i_string_iso_latin_1, i_string_lone_utf8_continuation_byte,
// i_string_not_in_unicode_range, i_string_overlong_sequence_*, i_string_truncated-utf-8),
// UTF-16 (i_string_UTF-16LE_with_BOM, i_string_utf16BE_no_BOM, i_string_utf16LE_no_BOM)
// and a byte order mark before the value (i_structure_UTF-8_BOM_empty_object).
const std::pair<const char *, const char16_t *> GrammaticalIndeterminate[] = {
    {"i_number_double_huge_neg_exp.json", u""},
    {"i_number_huge_exp.json", u""},
    {"i_number_neg_int_huge_exp.json", u""},
    {"i_number_pos_double_huge_exp.json", u""},
    {"i_number_real_neg_overflow.json", u""},
    {"i_number_real_pos_overflow.json", u""},
    {"i_number_real_underflow.json", u""},
    {"i_number_too_big_neg_int.json", u""},
    {"i_number_too_big_pos_int.json", u""},
    {"i_number_very_big_negative_int.json", u""},
    // a lone surrogate escape is the code unit it names
    {"i_object_key_lone_2nd_surrogate.json", u"{\"{DFAA}\":0}"},
    {"i_string_1st_surrogate_but_2nd_missing.json", u"[\"{DADA}\"]"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", u"[\"{D888}{1234}\"]"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", u"[\"{D800}\\n\"]"},
    {"i_string_incomplete_surrogate_pair.json", u"[\"{DD1E}a\"]"},
    {"i_string_incomplete_surrogates_escape_valid.json", u"[\"{D800}{D800}\\n\"]"},
    {"i_string_invalid_lonely_surrogate.json", u"[\"{D800}\"]"},
    {"i_string_invalid_surrogate.json", u"[\"{D800}abc\"]"},
    {"i_string_inverted_surrogates_U+1D11E.json", u"[\"{DD1E}{D834}\"]"},
    {"i_string_lone_second_surrogate.json", u"[\"{DFAA}\"]"},
    {"i_structure_500_nested_arrays.json", u""},
};

// Decides how conformance() judges an i_ file: one listed in the table must parse, while one left
// out is only parsed and printed, with either outcome accepted. The whole file name has to match.
bool isGrammaticalIndeterminate(const QString &file)
{
    return std::any_of(std::begin(GrammaticalIndeterminate), std::end(GrammaticalIndeterminate),
                       [&](const auto &entry) { return file == QLatin1StringView(entry.first); });
}

// A file that cannot be opened and one that is empty both give an empty array, so a test that
// relies on the content has to check for that, as grammaticalIndeterminate() does.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_JSONValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conformance_data();
    void conformance();
    void grammaticalIndeterminate_data();
    void grammaticalIndeterminate();
    void secondReadingAgrees_data();
    void secondReadingAgrees();
    void compactText_data();
    void compactText();
    void rejected_data();
    void rejected();
    void readingTheTree();
    void handleOutlivesTheParse();
    void itemsVisitedInOrder_data();
    void itemsVisitedInOrder();
    void textAndItsBytesReadAlike_data();
    void textAndItsBytesReadAlike();
    void documentsKeepTheirOwnTexts();
    void deepNesting_data();
    void deepNesting();
    void largeReplyRoundTrip();
};

// Every case of the JSONTestSuite: y_ must parse, n_ must not, i_ must when it is
// grammatical and may go either way when it is not, none may crash. Fed as the program
// feeds replies (decoded text) and as raw bytes.
void tst_JSONValue::conformance_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(suiteDir());
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // A missing or incomplete suite folder would otherwise leave few rows or none, and the test
    // would have next to nothing to check.
    QVERIFY(files.size() > 300);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

// The prefix of the file name decides what is expected of both parses. For the i_ files outside
// the table the two may differ: QString::fromUtf8 puts U+FFFD in place of invalid bytes before the
// parser sees them, while ParseUtf8 gets the bytes as they are.
void tst_JSONValue::conformance()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString name = QFileInfo(path).fileName();

    const auto fromText = JSONValue::Parse(QString::fromUtf8(bytes));
    const auto fromBytes = JSONValue::ParseUtf8(bytes);
    if (name.startsWith(u"y_")) {
        QVERIFY(fromText);
        QVERIFY(fromBytes);
        // printing is stable: what it prints reads back to the same print, unless it
        // wrote a control character as is (which JSON itself does not allow)
        const QString compact = fromText->ToCompactText();
        const auto again = JSONValue::Parse(compact);
        if (again)
            QCOMPARE(again->ToCompactText(), compact);
        else
            QVERIFY(std::any_of(compact.begin(), compact.end(), [](QChar c) { return c < u'\x20'; }));
    } else if (name.startsWith(u"n_")) {
        QVERIFY(!fromText);
        QVERIFY(!fromBytes);
    } else if (isGrammaticalIndeterminate(name)) {
        QVERIFY(fromText);
        QVERIFY(fromBytes);
    } else {
        // The print is made only to walk the whole tree, so that a crash in it would show; its
        // text is not compared with anything.
        if (fromText)
            fromText->ToCompactText();
        if (fromBytes)
            fromBytes->ToCompactText();
    }
}

void tst_JSONValue::grammaticalIndeterminate_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("compact"); // empty: the file's own text

    // units() turns the table's placeholders into single code units. An empty expectation has
    // none, so it stays empty and still means the file's own text.
    for (const auto &[file, compact] : GrammaticalIndeterminate)
        QTest::newRow(file) << QString::fromLatin1(file) << units(QString::fromUtf16(compact));
}

void tst_JSONValue::grammaticalIndeterminate()
{
    QFETCH(QString, file);
    QFETCH(QString, compact);
    const QByteArray bytes = readFile(QDir(suiteDir()).filePath(file));
    QVERIFY(!bytes.isEmpty());
    // The print has no blanks around the value, so a final line break in the file must go before
    // the comparison. Nothing inside the text is changed, so a file with an empty entry in the
    // table must already be written in compact form.
    if (compact.isEmpty())
        compact = QString::fromUtf8(bytes.trimmed());
    QCOMPARE(compactOf(QString::fromUtf8(bytes)), compact);
    const auto fromBytes = JSONValue::ParseUtf8(bytes);
    QVERIFY(fromBytes);
    QCOMPARE(fromBytes->ToCompactText(), compact);
}

void tst_JSONValue::secondReadingAgrees_data()
{
    // Takes over the path column and the rows, one for each file of the suite, along with the
    // check that the suite is there.
    conformance_data();
}

// A number beyond the range of a double and a lone high surrogate escape are what a
// reader is most tempted to treat apart. With such a value in front, every file of the
// suite must come out as it does after an ordinary value.
void tst_JSONValue::secondReadingAgrees()
{
    QFETCH(QString, path);
    const QByteArray bytes = readFile(path);

    // In each pair the value under test comes first and the one it is compared with second. The
    // raw strings keep their quotes and backslash, so the parser meets a JSON string made of one
    // escape.
    const std::pair<QByteArray, QByteArray> leads[] = {{"1e400", "0"}, {R"("\ud800")", R"("\udc00")"}};
    for (const auto &[other, usual] : leads) {
        // A file holding [1,2] is read as [1e400,[1,2]] and as [0,[1,2]]. The two results are
        // compared with each other and not judged by the y_ or n_ prefix, because the brackets can
        // change the verdict: 1,2 is no JSON text alone, but wrapped it gives an array of three
        // items.
        const auto second = JSONValue::ParseUtf8('[' + other + ',' + bytes + ']');
        const auto first = JSONValue::ParseUtf8('[' + usual + ',' + bytes + ']');
        QCOMPARE(bool(second), bool(first));
        if (!first)
            continue;
        QCOMPARE(second->Count(), first->Count());
        // Item 0 is the value put in front, which differs between the two texts by design, so the
        // comparison starts at 1.
        for (qsizetype i = 1; i < first->Count(); ++i)
            QCOMPARE(second->Item(i).ToCompactText(), first->Item(i).ToCompactText());
    }
}

void tst_JSONValue::compactText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("compact");

    QTest::newRow("blanks dropped") << R"( { "a" : [ 1 , 2 ] ,
        "b" : { } } )"
                                    << R"({"a":[1,2],"b":{}})";
    // The final zero of -3.70 must survive. A number turned into a double and printed again would
    // come out as -3.7, so the expected text holds only if the spelling is kept.
    QTest::newRow("coord") << R"({"lon": -3.70, "lat": 40.42})"
                           << R"({"lon":-3.70,"lat":40.42})";
    QTest::newRow("weather") << R"([{"id": 800, "main": "Clear", "description": "clear sky", "icon": "01d"}])"
                             << R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])";
    QTest::newRow("main") << R"({"temp": 291.150, "humidity": 40})"
                          << R"({"temp":291.150,"humidity":40})";
    // Each of these spellings would be lost on the way through a double or an integer: 1E+02 would
    // become 100, the minus of -0 could vanish, and the 23-digit number does not fit in 64 bits.
    QTest::newRow("numbers as received")
        << "[291.150, -3.70, 1E+02, 1e-7, 0e-0, -0, -0.0, 12345678901234567890123, 0.30000000000000004]"
        << "[291.150,-3.70,1E+02,1e-7,0e-0,-0,-0.0,12345678901234567890123,0.30000000000000004]";
    QTest::newRow("member order and duplicates kept") << R"({"b":1,"a":2,"B":3,"b":4})"
                                                      << R"({"b":1,"a":2,"B":3,"b":4})";
    QTest::newRow("empty name") << R"({"":1})"
                                << R"({"":1})";
    QTest::newRow("empty containers") << "[ [ ] , { } , [ { } ] ]"
                                      << "[[],{},[{}]]";
    QTest::newRow("literals") << "[true, false, null]"
                              << "[true,false,null]";
    QTest::newRow("lone string") << R"( "x" )"
                                 << R"("x")";
    QTest::newRow("lone number") << " 10000 "
                                 << "10000";
    // A slash may stand in JSON with or without a backslash; both spellings print with one, so the
    // print does not tell which was received.
    QTest::newRow("slash") << R"(["a/b", "a\/b"])"
                           << R"(["a\/b","a\/b"])";
    QTest::newRow("quote and backslash") << R"(["q\"q", "back\\slash"])"
                                         << R"(["q\"q","back\\slash"])";
    QTest::newRow("five control escapes") << R"(["\b\f\n\r\t"])"
                                          << R"(["\b\f\n\r\t"])";
    QTest::newRow("u-escapes of the escaped ones") << R"(["\u0022\u005C\u002F\u0008\u000C\u000A\u000D\u0009"])"
                                                   << R"(["\"\\\/\b\f\n\r\t"])";
    // The zero character is added apart because QString::fromUtf16, given no length, stops at the
    // first zero unit and would cut the expected text short there.
    QTest::newRow("other control characters as is")
        << R"(["\u0001\u001f\u007f\u0000"])"
        << QString::fromUtf16(u"[\"\u0001\u001f\u007f") + QChar(0) + QStringLiteral("\"]");
    QTest::newRow("non-ASCII as is") << R"(["é", "\u00e9", "\u2028", "\ud83d\ude00", "日本"])"
                                     << QString::fromUtf16(u"[\"é\",\"é\",\"\u2028\",\"😀\",\"日本\"]");
    // ASCII is copied eight bytes at a time: runs of 7, 8, 9 and 16 around non-ASCII
    const QString runs = QString::fromUtf16(
        u"{\"abcdefgh\":\"abcdefgé\",\"abcdefghi\":\"abcdefghé\",\"é\":\"abcdefghijklmnopé日\",\"abcdefghijklmnop\":\"éabcdefghi\"}");
    QTest::newRow("ASCII runs around non-ASCII") << runs << runs;
    QTest::newRow("plain escapes resolved") << R"(["\u0041\u0062"])"
                                            << R"(["Ab"])";
    QTest::newRow("names escaped alike") << R"({"a/b":{"c\"d":"e\\f"}})"
                                         << R"({"a\/b":{"c\"d":"e\\f"}})";
    QTest::newRow("surrounding line breaks") << "\r\n\t[1]\r\n"
                                             << "[1]";

    // The largest double is about 1.8e308, so a whole number of 400 digits is beyond it and has to
    // come back digit for digit.
    const QString digits400 = QString(400, u'7');
    // Zeros in front of an exponent and the exponent of a zero value are kept too:
    // 1e0000000000000400 is not shortened to 1e400, and 0.0000e99999 is not reduced to 0.
    QTest::newRow("numbers beyond the double range")
        << "[1e400, -1e400, 1E+400, 1.5e+9999, 123e-10000000, 1e0000000000000400, 0.0000e99999]"
        << "[1e400,-1e400,1E+400,1.5e+9999,123e-10000000,1e0000000000000400,0.0000e99999]";
    QTest::newRow("400-digit numbers") << "[" + digits400 + ", -" + digits400 + ", 0." + digits400 + "e400]"
                                       << "[" + digits400 + ",-" + digits400 + ",0." + digits400 + "e400]";
    QTest::newRow("beyond the range beside short numbers") << R"({"a": 1, "b": 1e400, "c": 12, "d": -0.5e-3})"
                                                           << R"({"a":1,"b":1e400,"c":12,"d":-0.5e-3})";
    QTest::newRow("lone number beyond the range") << " 1e400 "
                                                  << "1e400";
    // A high surrogate counts as lone whenever no low one follows directly: before the escape of
    // A, before a plain x, before another high one, or at the end of the string. In the last
    // string an escaped backslash and the letter u follow, which together are no second unicode
    // escape.
    QTest::newRow("lone surrogate escapes")
        << R"(["\ud800", "\udc00", "\ud800\u0041", "\ud800x", "a\uDBFF", "\ud800\ud800\n", "\udc00\ud800", "\ud800\\u"])"
        << units(R"(["{D800}","{DC00}","{D800}A","{D800}x","a{DBFF}","{D800}{D800}\n","{DC00}{D800}","{D800}\\u"])");
    QTest::newRow("lone surrogate in a name, next to a big number")
        << R"({"\ud800":1e400,"\ud83d\ude00":"\ud800\ud83d\ude00"})" << units(R"({"{D800}":1e400,"😀":"{D800}😀"})");
    QTest::newRow("escaped backslash before u") << R"(["\\ud800", "\\\ud800"])" << units(R"(["\\ud800","\\{D800}"])");
}

void tst_JSONValue::compactText()
{
    QFETCH(QString, json);
    QFETCH(QString, compact);
    QCOMPARE(compactOf(json), compact);

    // the field-sized print is exactly the start of the whole one, at every length
    const auto value = JSONValue::Parse(json);
    QVERIFY(value);
    for (qsizetype length = 1; length <= compact.size() + 1; ++length)
        QCOMPARE(value->ToCompactText(length), compact.left(length));
}

void tst_JSONValue::rejected_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("blanks only") << QStringLiteral(" \r\n\t");
    QTest::newRow("two values") << QStringLiteral("[1] [2]");
    QTest::newRow("trailing text") << QStringLiteral("{}x");
    // A reader that takes a zero character for the end of the text would accept [1] here, so the
    // row demands that the full length of the string is read.
    QTest::newRow("NUL then text") << QStringLiteral("[1]") + QChar(0) + QStringLiteral("junk");
    QTest::newRow("NUL after a value") << QStringLiteral("1") + QChar(0);
    QTest::newRow("HTML page") << QStringLiteral("<html><body>Service Unavailable</body></html>");
    QTest::newRow("single quotes") << QStringLiteral("{'a':1}");
    QTest::newRow("trailing comma") << QStringLiteral("[1,]");
    QTest::newRow("comment") << QStringLiteral("[1]//x");
    QTest::newRow("NaN") << QStringLiteral("[NaN]");
    QTest::newRow("leading zero") << QStringLiteral("[01]");
    QTest::newRow("raw line break in string") << QStringLiteral("[\"a\nb\"]");
    QTest::newRow("vertical tab as blank") << QStringLiteral("\v[1]");
    // Nothing is ever closed, so the fault shows only after 100000 levels; the parser has to give
    // up there without running out of stack.
    QTest::newRow("unclosed deep") << QString(100000, u'[');

    // the same faults beside a number beyond the double range or a lone high surrogate
    QTest::newRow("big: leading zero") << QStringLiteral("[1e400,01]");
    QTest::newRow("big: leading zeros") << QStringLiteral("[1e400,00012]");
    QTest::newRow("big: itself with a leading zero") << QStringLiteral("[01e400]");
    QTest::newRow("big: lone leading zeros") << QStringLiteral("0001e400");
    QTest::newRow("big: no fraction digits") << QStringLiteral("[1e400,1.]");
    QTest::newRow("big: no exponent digits") << QStringLiteral("[1e400,1e]");
    QTest::newRow("big: no exponent digits after sign") << QStringLiteral("[1e400,1e+]");
    QTest::newRow("big: minus alone") << QStringLiteral("[1e400,-]");
    QTest::newRow("big: plus sign") << QStringLiteral("[1e400,+1]");
    QTest::newRow("big: point first") << QStringLiteral("[1e400,.5]");
    QTest::newRow("big: two points") << QStringLiteral("[1e400,1.2.3]");
    QTest::newRow("big: two exponents") << QStringLiteral("1e400e5");
    QTest::newRow("big: trailing text") << QStringLiteral("1e400x");
    QTest::newRow("big: two values") << QStringLiteral("1e400 1");
    QTest::newRow("big: NUL then text") << QStringLiteral("[1e400]") + QChar(0) + QStringLiteral("junk");
    QTest::newRow("big: NaN") << QStringLiteral("[1e400,NaN]");
    QTest::newRow("big: unclosed") << QStringLiteral("[1e400");
    QTest::newRow("big: unclosed deep") << QString(100000, u'[') + QStringLiteral("1e400");
    QTest::newRow("big: number as name") << QStringLiteral("{1e400:1}");
    // The misspelt literal contains 1e, which looks like the start of a number, and must be
    // refused as a literal all the same.
    QTest::newRow("big: digits in a literal") << QStringLiteral("[1e400,tru1e]");
    QTest::newRow("surrogate: bad escape after") << QStringLiteral(R"(["\ud800\x"])");
    QTest::newRow("surrogate: short escape after") << QStringLiteral(R"(["\ud800\u12"])");
    // Only three hex digits stand before the closing quote, and the quote must not be taken for
    // the fourth.
    QTest::newRow("surrogate: short itself") << QStringLiteral(R"(["\ud80"])");
    QTest::newRow("surrogate: capital U after") << QStringLiteral(R"(["\ud800\UDC00"])");
    QTest::newRow("surrogate: unclosed string") << QStringLiteral(R"(["\ud800)");
    QTest::newRow("surrogate: backslash at the end") << QStringLiteral(R"(["\ud800\)");
    QTest::newRow("surrogate: raw line break") << QStringLiteral("[\"\\ud800\n\"]");
    QTest::newRow("surrogate: trailing text") << QStringLiteral(R"("\ud800"x)");
    QTest::newRow("surrogate: single quotes") << QStringLiteral(R"(['\ud800'])");
}

void tst_JSONValue::rejected()
{
    QFETCH(QString, text);
    QVERIFY(!JSONValue::Parse(text));
}

// Reads one document through each accessor: members by position and by name, kinds, booleans and
// texts. Text() gives the resolved content of a string and ToCompactText() its JSON form, so the
// same member reads a/b from one and "a\/b" from the other.
void tst_JSONValue::readingTheTree()
{
    const auto value = JSONValue::Parse(QStringLiteral(
        R"({"coord":{"lon":-3.70},"weather":[{"id":800}],"ok":true,"no":false,"n":null,"s":"a\/b","a":1,"a":2})"));
    QVERIFY(value);
    QVERIFY(value->IsObject());
    // Both members named a are counted: the tree keeps duplicates, and Find() gives the first.
    QCOMPARE(value->Count(), 8);
    QCOMPARE(value->Name(0), QStringLiteral("coord"));
    QCOMPARE(value->Item(0).GetKind(), JSONValue::Kind::Object);
    QCOMPARE(value->Item(0).Item(0).Text(), QStringLiteral("-3.70"));
    QVERIFY(value->Item(0).Item(0).IsNumber());
    QCOMPARE(value->Item(1).ToCompactText(), QStringLiteral(R"([{"id":800}])"));
    QCOMPARE(value->Item(1).Name(0), QString()); // array elements have no name
    QVERIFY(value->Item(2).IsBoolean() && value->Item(2).AsBoolean());
    QVERIFY(value->Item(3).IsBoolean() && !value->Item(3).AsBoolean());
    QVERIFY(value->Item(4).IsNull());
    QCOMPARE(value->Item(4).Text(), QString());
    QVERIFY(value->Item(5).IsString());
    QCOMPARE(value->Item(5).Text(), QStringLiteral("a/b"));
    QCOMPARE(value->Item(5).ToCompactText(), QStringLiteral(R"("a\/b")"));
    QCOMPARE(value->Find(u"a")->Text(), QStringLiteral("1")); // the first of duplicates
    // Names are compared with regard to case, so A does not find a.
    QVERIFY(!value->Find(u"A"));
    // A value that is no container has no items, so asking a boolean for its count is allowed and
    // gives 0.
    QCOMPARE(value->Item(2).Count(), 0);

    // numbers keep their text, whatever their size
    const auto big = JSONValue::Parse(QStringLiteral(R"({"id":1e400,"n":-123123123123123123123123123123})"));
    QVERIFY(big);
    QVERIFY(big->Item(0).IsNumber());
    QCOMPARE(big->Find(u"id")->Text(), QStringLiteral("1e400"));
    QCOMPARE(big->Find(u"n")->Text(), QStringLiteral("-123123123123123123123123123123"));
    const auto lone = JSONValue::Parse(QStringLiteral(R"({"s":"\ud800","\ud800":0})"));
    QVERIFY(lone);
    QCOMPARE(lone->Find(u"s")->Text(), QString(QChar(0xD800)));
    QCOMPARE(lone->Name(1), QString(QChar(0xD800)));
}

void tst_JSONValue::handleOutlivesTheParse()
{
    std::optional<JSONValue> inner;
    {
        const auto value = JSONValue::Parse(QStringLiteral(R"({"coord":{"lon":-3.70}})"));
        // The parse result goes away at the end of this block and only the inner handle is left,
        // so that handle alone has to keep alive what it refers to.
        inner = value->Item(0);
    }
    QCOMPARE(inner->ToCompactText(), QStringLiteral(R"({"lon":-3.70})"));
}

// An array element has no name, so its entry begins with the equals sign, and so does that of an
// object member whose name is empty. A plain string has nothing to visit.
void tst_JSONValue::itemsVisitedInOrder_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("items"); // each "name=compact text"

    QTest::newRow("object") << R"({"b":1,"a":[2,{"c":null}],"B":"x","":{},"b":true})"
                            << QStringList{"b=1", R"(a=[2,{"c":null}])", R"(B="x")", "={}", "b=true"};
    QTest::newRow("array") << R"([1,"a\/b",[],{"k":-0.50}])"
                           << QStringList{"=1", R"(="a\/b")", "=[]", R"(={"k":-0.50})"};
    QTest::newRow("empty object") << "{}" << QStringList{};
    QTest::newRow("not a container") << R"("text")" << QStringList{};
}

// Every item once, in order, with its name; a handle the visitor keeps stays its item's.
void tst_JSONValue::itemsVisitedInOrder()
{
    QFETCH(QString, json);
    QFETCH(QStringList, items);

    const auto value = JSONValue::Parse(json);
    QVERIFY(value);
    QStringList seen;
    std::vector<JSONValue> kept;
    // The name arrives as a view, so it is copied into the list at once. The items are kept and
    // compared with Item(i) only after the visit, which would show a handle that had moved on to a
    // later item.
    value->ForEachItem([&](QStringView name, const JSONValue &item) {
        seen << name.toString() + u'=' + item.ToCompactText();
        kept.push_back(item);
    });
    QCOMPARE(seen, items);
    QCOMPARE(qsizetype(kept.size()), value->Count());
    for (size_t i = 0; i < kept.size(); ++i)
        QCOMPARE(kept[i].ToCompactText(), value->Item(qsizetype(i)).ToCompactText());
}

void tst_JSONValue::textAndItsBytesReadAlike_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("compact");

    // UTF-8 has no lone surrogates: QString::toUtf8 writes '?' for each
    QTest::newRow("lone surrogates of the text itself")
        << units(R"(["a{D800}b", "{DC00}", "{DE00}{D83D}", "{D83D}", "{D83D}{D83D}{DE00}", "x{DBFF}"])")
        << units(R"(["a?b","?","??","?","?{D83D}{DE00}","x?"])");
    QTest::newRow("in a name, beside escapes")
        << units(R"({"{D800}\n\u0041{DC00}":"\/{DFFF}"})") << units(R"({"?\nA?":"\/?"})");
    QTest::newRow("pairs and other characters as they are")
        << QString::fromUtf16(u"[\"😀é日\uFFFF\", \"\\u00e9\"]") << QString::fromUtf16(u"[\"😀é日\uFFFF\",\"é\"]");
}

void tst_JSONValue::textAndItsBytesReadAlike()
{
    QFETCH(QString, text);
    QFETCH(QString, compact);
    QCOMPARE(compactOf(text), compact);
    // toUtf8() has already replaced the lone surrogates in these bytes, whereas Parse(text) was
    // handed them as they are, so both ways must arrive at the same print.
    const auto fromBytes = JSONValue::ParseUtf8(text.toUtf8());
    QVERIFY(fromBytes);
    QCOMPARE(fromBytes->ToCompactText(), compact);
}

// A parse decodes the text's strings in a copy of its own and reuses the memory of
// documents freed before it; neither may show in what a document holds.
void tst_JSONValue::documentsKeepTheirOwnTexts()
{
    QString element = QStringLiteral(R"({"id":800,"d":"a\/b","e":"é","n":[1.50,null,true]})");
    QString big = QStringLiteral("[") + element;
    while (big.size() < 200000)
        big += u',' + element;
    big += u']';
    const QString bigCompact = compactOf(big);
    // If the big text did not parse, bigCompact would be the ten characters of "<not JSON>"; the
    // size check stops the test before that could serve as the expected text.
    QVERIFY(bigCompact.size() > 150000);

    // a text that does not own its characters
    std::u16string characters = u"{\"k\":\"v\",\"n\":1.0}";
    // QString::fromRawData does not copy, so the string refers to the buffer of characters.
    // Overwriting that buffer after the parse, at the same length, would show in the last checks
    // if the document still pointed into it.
    auto raw = JSONValue::Parse(
        QString::fromRawData(reinterpret_cast<const QChar *>(characters.data()), qsizetype(characters.size())));
    QVERIFY(raw);
    characters.assign(characters.size(), u'x');

    auto first = JSONValue::Parse(big);
    QVERIFY(first);
    QString text = QStringLiteral(R"({"s":"one","t":"A"})");
    auto small = JSONValue::Parse(text);
    QVERIFY(small);
    text.fill(u'z'); // the caller's copy changes; the document's stays
    {
        // freed: the next parse fills its memory
        auto other = JSONValue::Parse(big);
        QVERIFY(other);
    }
    QVERIFY(!JSONValue::Parse(QStringLiteral(R"([1,"x\n",{"a":[)"))); // given up half-way
    auto again = JSONValue::Parse(QStringLiteral(R"([2,"y",{"b":[]}])"));
    QVERIFY(again);
    auto bigAgain = JSONValue::Parse(big);
    QVERIFY(bigAgain);

    // All comparisons wait until the last parse is done, so a later parse that wrote over the
    // memory of an earlier document is caught here.
    QCOMPARE(raw->ToCompactText(), QStringLiteral(R"({"k":"v","n":1.0})"));
    QCOMPARE(first->ToCompactText(), bigCompact);
    QCOMPARE(small->ToCompactText(), QStringLiteral(R"({"s":"one","t":"A"})"));
    QCOMPARE(small->Find(u"s")->Text(), QStringLiteral("one"));
    QCOMPARE(again->ToCompactText(), QStringLiteral(R"([2,"y",{"b":[]}])"));
    QCOMPARE(bigAgain->ToCompactText(), bigCompact);
}

void tst_JSONValue::deepNesting_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("objects");
    QTest::addColumn<QString>("innermost");

    // the reader's quickest way stops short of this depth; past it the text is read again
    QTest::newRow("objects 200") << 200 << true << R"("b")";
    QTest::newRow("objects 201") << 201 << true << R"("b")";
    QTest::newRow("arrays 201, number beyond the range") << 201 << false << "-2e999";
    QTest::newRow("arrays 100000") << 100000 << false << "1";
    QTest::newRow("objects 100000") << 100000 << true << "1";
    // Each level takes two characters, one to open and one to close, so 5242880 levels make a text
    // of about 10 MB.
    QTest::newRow("arrays 10 MB") << 5 * 1024 * 1024 << false << "1";
    // with a number beyond the double range, a lone surrogate escape
    QTest::newRow("arrays 100000, number beyond the range") << 100000 << false << "1e400";
    QTest::newRow("objects 100000, lone surrogate") << 100000 << true << R"("\ud800")";
}

// Building, printing and freeing a tree nested this deep must not overflow the stack.
void tst_JSONValue::deepNesting()
{
    QFETCH(int, depth);
    QFETCH(bool, objects);
    QFETCH(QString, innermost);

    QString text;
    // An object level takes six characters, five to open and one to close, and an array level two.
    // With 200 objects around "b" this reserves 1204, enough for the 1203 characters written.
    text.reserve(qsizetype(depth) * (objects ? 6 : 2) + innermost.size() + 1);
    for (int i = 0; i < depth; ++i)
        text.append(objects ? u"{\"a\":" : u"[");
    text.append(innermost);
    for (int i = 0; i < depth; ++i)
        text.append(objects ? u'}' : u']');

    QElapsedTimer timer;
    // The value lives in the block below and is freed at its end, before elapsed() is read, so the
    // time logged includes freeing the tree.
    timer.start();
    {
        auto value = JSONValue::Parse(text);
        QVERIFY(value);
        const QString compact = value->ToCompactText();
        // A backslash occurs only in the row with the surrogate escape. The print holds the code
        // unit itself, so the escape is replaced in the expected text; in the other rows the text
        // is already compact and must come back unchanged.
        if (innermost.contains(u'\\'))
            QCOMPARE(compact, QString(text).replace(innermost, QStringLiteral("\"") + QChar(0xD800) + u'"'));
        else
            QCOMPARE(compact, text);
        QCOMPARE(value->Item(0).Count(), 1);
    }
    qInfo("depth %d: parse, print and free in %lld ms", depth, timer.elapsed());
}

// How the time grows with the reply's size is measured by bench_growth, not here.
void tst_JSONValue::largeReplyRoundTrip()
{
    // about 10 MB of reply-like objects
    const QString element = QStringLiteral(
        R"({"id":800,"main":"Clear","description":"clear sky","icon":"01d","temp":291.150,"w":[1,2,{"x":null}]},)");
    QString text = QStringLiteral("[");
    while (text.size() < 10 * 1024 * 1024)
        text.append(element);
    // Each element ends with a comma, so the last one is overwritten by the closing bracket. The
    // elements are written in compact form, which lets the print be compared with the input
    // itself.
    text.back() = u']';

    const auto value = JSONValue::Parse(text);
    QVERIFY(value);
    QCOMPARE(value->ToCompactText(), text);
}

QTEST_GUILESS_MAIN(tst_JSONValue)
#include "tst_jsonvalue.moc"
