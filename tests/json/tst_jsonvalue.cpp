#include "JSONValue.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

QString SuiteDir()
{
    return QStringLiteral(TIEMPO_TEST_DATA "/JSONTestSuite/test_parsing");
}

QString Compact(const QString &text)
{
    const auto value = JSONValue::Parse(text);
    return value ? value->ToCompactText() : QStringLiteral("<not JSON>");
}

} // namespace

class tst_JSONValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conformance_data();
    void conformance();
    void compactText_data();
    void compactText();
    void rejected_data();
    void rejected();
    void readingTheTree();
    void handleOutlivesTheParse();
    void deepNesting_data();
    void deepNesting();
    void largeReplyIsLinear();
};

// Every case of the JSONTestSuite: y_ must parse, n_ must not, i_ may go either way,
// none may crash. Fed as the program feeds replies (decoded text) and as raw bytes.
void tst_JSONValue::conformance_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(SuiteDir());
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    QVERIFY(files.size() > 300);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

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
    } else {
        if (fromText)
            fromText->ToCompactText();
        if (fromBytes)
            fromBytes->ToCompactText();
    }
}

void tst_JSONValue::compactText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("compact");

    QTest::newRow("blanks dropped") << R"( { "a" : [ 1 , 2 ] ,
        "b" : { } } )" << R"({"a":[1,2],"b":{}})";
    QTest::newRow("coord") << R"({"lon": -3.70, "lat": 40.42})" << R"({"lon":-3.70,"lat":40.42})";
    QTest::newRow("weather") << R"([{"id": 800, "main": "Clear", "description": "clear sky", "icon": "01d"}])"
                             << R"([{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}])";
    QTest::newRow("main") << R"({"temp": 291.150, "humidity": 40})" << R"({"temp":291.150,"humidity":40})";
    QTest::newRow("numbers as received")
        << "[291.150, -3.70, 1E+02, 1e-7, 0e-0, -0, -0.0, 12345678901234567890123, 0.30000000000000004]"
        << "[291.150,-3.70,1E+02,1e-7,0e-0,-0,-0.0,12345678901234567890123,0.30000000000000004]";
    QTest::newRow("member order and duplicates kept") << R"({"b":1,"a":2,"B":3,"b":4})" << R"({"b":1,"a":2,"B":3,"b":4})";
    QTest::newRow("empty name") << R"({"":1})" << R"({"":1})";
    QTest::newRow("empty containers") << "[ [ ] , { } , [ { } ] ]" << "[[],{},[{}]]";
    QTest::newRow("literals") << "[true, false, null]" << "[true,false,null]";
    QTest::newRow("lone string") << R"( "x" )" << R"("x")";
    QTest::newRow("lone number") << " 10000 " << "10000";
    QTest::newRow("slash") << R"(["a/b", "a\/b"])" << R"(["a\/b","a\/b"])";
    QTest::newRow("quote and backslash") << R"(["q\"q", "back\\slash"])" << R"(["q\"q","back\\slash"])";
    QTest::newRow("five control escapes") << R"(["\b\f\n\r\t"])" << R"(["\b\f\n\r\t"])";
    QTest::newRow("u-escapes of the escaped ones") << R"(["\u0022\u005C\u002F\u0008\u000C\u000A\u000D\u0009"])"
                                                   << R"(["\"\\\/\b\f\n\r\t"])";
    QTest::newRow("other control characters as is") << R"(["\u0001\u001f\u007f\u0000"])"
                                                    << QString::fromUtf16(u"[\"\u0001\u001f\u007f") + QChar(0) + QStringLiteral("\"]");
    QTest::newRow("non-ASCII as is") << R"(["é", "\u00e9", "\u2028", "\ud83d\ude00", "日本"])"
                                     << QString::fromUtf16(u"[\"é\",\"é\",\"\u2028\",\"😀\",\"日本\"]");
    QTest::newRow("plain escapes resolved") << R"(["\u0041\u0062"])" << R"(["Ab"])";
    QTest::newRow("names escaped alike") << R"({"a/b":{"c\"d":"e\\f"}})" << R"({"a\/b":{"c\"d":"e\\f"}})";
    QTest::newRow("surrounding line breaks") << "\r\n\t[1]\r\n" << "[1]";
}

void tst_JSONValue::compactText()
{
    QFETCH(QString, json);
    QFETCH(QString, compact);
    QCOMPARE(Compact(json), compact);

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
    // the parser refuses numbers beyond the double range
    QTest::newRow("number beyond double range") << QStringLiteral("[1e400]");
    QTest::newRow("unclosed deep") << QString(100000, u'[');
}

void tst_JSONValue::rejected()
{
    QFETCH(QString, text);
    QVERIFY(!JSONValue::Parse(text));
}

void tst_JSONValue::readingTheTree()
{
    const auto value = JSONValue::Parse(
        QStringLiteral(R"({"coord":{"lon":-3.70},"weather":[{"id":800}],"ok":true,"no":false,"n":null,"s":"a\/b","a":1,"a":2})"));
    QVERIFY(value);
    QVERIFY(value->IsObject());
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
    QVERIFY(!value->Find(u"A"));
    QCOMPARE(value->Item(2).Count(), 0);

}

void tst_JSONValue::handleOutlivesTheParse()
{
    std::optional<JSONValue> inner;
    {
        const auto value = JSONValue::Parse(QStringLiteral(R"({"coord":{"lon":-3.70}})"));
        inner = value->Item(0);
    }
    QCOMPARE(inner->ToCompactText(), QStringLiteral(R"({"lon":-3.70})"));
}

void tst_JSONValue::deepNesting_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("objects");

    QTest::newRow("arrays 100000") << 100000 << false;
    QTest::newRow("objects 100000") << 100000 << true;
    QTest::newRow("arrays 10 MB") << 5 * 1024 * 1024 << false;
}

// Building, printing and freeing a tree nested this deep must not use the stack.
void tst_JSONValue::deepNesting()
{
    QFETCH(int, depth);
    QFETCH(bool, objects);

    QString text;
    text.reserve(qsizetype(depth) * (objects ? 6 : 2) + 2);
    for (int i = 0; i < depth; ++i)
        text.append(objects ? u"{\"a\":" : u"[");
    text.append(u'1');
    for (int i = 0; i < depth; ++i)
        text.append(objects ? u'}' : u']');

    QElapsedTimer timer;
    timer.start();
    {
        auto value = JSONValue::Parse(text);
        QVERIFY(value);
        QCOMPARE(value->ToCompactText(), text);
        QCOMPARE(value->Item(0).Count(), 1);
    }
    qInfo("depth %d: parse, print and free in %lld ms", depth, timer.elapsed());
}

void tst_JSONValue::largeReplyIsLinear()
{
    // about 10 MB of reply-like objects
    const QString element = QStringLiteral(
        R"({"id":800,"main":"Clear","description":"clear sky","icon":"01d","temp":291.150,"w":[1,2,{"x":null}]},)");
    QString text = QStringLiteral("[");
    while (text.size() < 10 * 1024 * 1024)
        text.append(element);
    text.back() = u']';

    QElapsedTimer timer;
    timer.start();
    const auto value = JSONValue::Parse(text);
    QVERIFY(value);
    const QString compact = value->ToCompactText();
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(compact, text);
    qInfo("10 MB parse and print: %lld ms", elapsed);
    // generous for unoptimised builds; a quadratic step would take minutes
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(tst_JSONValue)
#include "tst_jsonvalue.moc"
