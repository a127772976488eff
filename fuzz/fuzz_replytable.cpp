// SPDX-License-Identifier: MIT

// JSON reply to reply table, compact printing included: any bytes stored in a
// TRESTResponse as a request stores a reply (Content decoded as UTF-8, RawBytes the
// bytes), with the adapter and the in-memory table attached as on the form.
//
// Checked against a second reading of the same text: RapidJSON's SAX events printed
// straight into compact text, with the span of every top-level value noted, so that the
// expected field texts come from a printer that shares nothing with JSONValue.

#include "Exception.h"
#include "JSONValue.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TRESTResponse.h"
#include "TRESTResponseDataSetAdapter.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

enum class Kind { Null, False, True, Number, String, Array, Object };

// One value of the record whose members make the row: kind, member name, its own text
// (strings, numbers) and where its compact text lies in the printed document.
struct Value {
    Kind kind = Kind::Null;
    QString name;
    QString text;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Decodes the UTF-8 that RapidJSON hands out; a surrogate that an escape such as
// \uDC00 produced arrives as a three-byte sequence and stays one code unit.
QString decodeUtf8(const char *data, size_t length)
{
    QString out;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + length;
    while (p < end) {
        char32_t code = *p;
        int extra = 0;
        if (code >= 0xF0)
            code &= 0x07, extra = 3;
        else if (code >= 0xE0)
            code &= 0x0F, extra = 2;
        else if (code >= 0xC0)
            code &= 0x1F, extra = 1;
        ++p;
        for (int i = 0; i < extra && p < end; ++i)
            code = (code << 6) | (*p++ & 0x3F);
        if (code >= 0x10000)
            out.append(QChar::fromUcs4(code));
        else
            out.append(QChar(char16_t(code)));
    }
    return out;
}

void appendQuoted(QString &out, const QString &text)
{
    out.append(u'"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"': out.append(u"\\\""); break;
        case u'\\': out.append(u"\\\\"); break;
        case u'/': out.append(u"\\/"); break;
        case u'\b': out.append(u"\\b"); break;
        case u'\t': out.append(u"\\t"); break;
        case u'\n': out.append(u"\\n"); break;
        case u'\f': out.append(u"\\f"); break;
        case u'\r': out.append(u"\\r"); break;
        default: out.append(c); break;
        }
    }
    out.append(u'"');
}

// Prints the whole document as compact text while it is read, and keeps the values at
// the two levels the table is made from: the root's children, and the children of the
// root's first child (the record of an array reply).
class CompactPrinter : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CompactPrinter>
{
public:
    QString out;
    std::optional<Kind> rootKind;
    std::vector<Value> level1;     // members of the root object, or elements of the root array
    std::vector<Value> firstChild; // members of the first element, when it is an object
    QString rootText;              // a lone string or number
    qsizetype rootCount = 0;

    bool Null() { return scalar(Kind::Null, QString(), QStringLiteral("null")); }
    bool Bool(bool b)
    {
        return scalar(b ? Kind::True : Kind::False, QString(), b ? QStringLiteral("true") : QStringLiteral("false"));
    }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        const QString number = QString::fromLatin1(text, qsizetype(length));
        return scalar(Kind::Number, number, number);
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        const QString string = decodeUtf8(text, length);
        QString quoted;
        appendQuoted(quoted, string);
        return scalar(Kind::String, string, quoted);
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        Open &open = m_open.back();
        if (open.count++ > 0)
            out.append(u',');
        m_key = decodeUtf8(text, length);
        appendQuoted(out, m_key);
        out.append(u':');
        return true;
    }
    bool StartObject() { return start(Kind::Object, u'{'); }
    bool EndObject(rapidjson::SizeType) { return finish(u'}'); }
    bool StartArray() { return start(Kind::Array, u'['); }
    bool EndArray(rapidjson::SizeType) { return finish(u']'); }

private:
    struct Open {
        bool object;
        qsizetype count = 0;
        Value *value = nullptr; // the kept value this container is, if any
        std::vector<Value> *children = nullptr;
    };

    // Separator and bookkeeping before a value; returns where to keep it, if anywhere.
    Value *begin(Kind kind)
    {
        Value *kept = nullptr;
        if (m_open.empty()) {
            rootKind = kind;
        } else {
            Open &open = m_open.back();
            if (!open.object && open.count++ > 0)
                out.append(u',');
            if (open.children) {
                open.children->push_back({kind, open.object ? m_key : QString(), QString(), out.size(), out.size()});
                kept = &open.children->back();
            }
            if (m_open.size() == 1)
                ++rootCount;
        }
        return kept;
    }

    bool scalar(Kind kind, const QString &text, const QString &printed)
    {
        Value *kept = begin(kind);
        if (m_open.empty())
            rootText = text;
        out.append(printed);
        if (kept) {
            kept->text = text;
            kept->end = out.size();
        }
        return true;
    }

    bool start(Kind kind, QChar bracket)
    {
        Value *kept = begin(kind);
        std::vector<Value> *children = nullptr;
        if (m_open.empty())
            children = &level1;
        else if (m_open.size() == 1 && rootCount == 1 && kind == Kind::Object)
            children = &firstChild;
        out.append(bracket);
        // a kept container closes before its list grows again, so kept stays valid
        m_open.push_back({kind == Kind::Object, 0, kept, children});
        return true;
    }

    bool finish(QChar bracket)
    {
        out.append(bracket);
        if (Value *kept = m_open.back().value)
            kept->end = out.size();
        m_open.pop_back();
        return true;
    }

    std::vector<Open> m_open;
    QString m_key;
};

struct TableState {
    bool active = false;
    QStringList names;
    QStringList texts;
    QList<bool> nulls;
    int records = 0;
    int recNo = 0;

    bool operator==(const TableState &) const = default;
};

TableState snapshot(const TFDMemTable &table)
{
    TableState state;
    state.active = table.Active();
    if (!state.active)
        return state;
    for (int i = 0; i < table.FieldCount(); ++i) {
        state.names << table.Fields(i)->FieldName();
        state.texts << table.Fields(i)->AsString();
        state.nulls << table.Fields(i)->IsNull();
    }
    state.records = table.RecordCount();
    state.recNo = table.RecNo();
    return state;
}

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_replytable: %s\n  %s\n", what, qPrintable(detail));
    std::abort();
}

#define CHECK(condition, detail)                       \
    do {                                               \
        if (!(condition))                              \
            fail("check failed: " #condition, detail); \
    } while (false)

bool isJSONBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Parses as the response would (exactly one value, blanks around it), printing as it goes.
// No verdict where RapidJSON refuses what JSON allows: a number beyond the range of a
// double, a high surrogate escape without a low one after it.
std::optional<bool> readCompact(const QByteArray &utf8, CompactPrinter &printer)
{
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(utf8.constData(), size_t(utf8.size()));
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag
                               | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, printer);
    if (result.Code() == rapidjson::kParseErrorNumberTooBig
        || result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)
        return std::nullopt;
    if (result.IsError())
        return false;
    for (qsizetype i = qsizetype(stream.Tell()); i < utf8.size(); ++i) {
        if (!isJSONBlank(utf8.at(i)))
            return false;
    }
    return true;
}

// The compact text can be read back when it holds no raw control character (only five
// are escaped) and no lone surrogate (which UTF-8 cannot carry).
bool readable(const QString &compact)
{
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const QChar c = compact.at(i);
        if (c.unicode() < 0x20)
            return false;
        if (c.isHighSurrogate() && i + 1 < compact.size() && compact.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

// What a field of 255 code units keeps of a text: never the first half of a pair.
QString fieldCut(const QString &text)
{
    if (text.size() <= 255)
        return text;
    return text.left(text.at(254).isHighSurrogate() && text.at(255).isLowSurrogate() ? 254 : 255);
}

// The field text of a value, where it is fixed exactly; nullopt when the value is null.
// Numbers are checked only where the general format leaves them as they are.
std::optional<QString> expectedText(const Value &value, const QString &document, bool &exact)
{
    static const QRegularExpression plainWhole(QStringLiteral("^-?[1-9][0-9]{0,14}$|^0$"));
    exact = true;
    switch (value.kind) {
    case Kind::Null: return std::nullopt;
    case Kind::True: return QStringLiteral("T");
    case Kind::False: return QStringLiteral("F");
    case Kind::String: return fieldCut(value.text);
    case Kind::Number: exact = plainWhole.match(value.text).hasMatch(); return value.text;
    case Kind::Array:
    case Kind::Object: return fieldCut(document.mid(value.begin, value.end - value.begin));
    }
    return std::nullopt;
}

void checkRecord(const TFDMemTable &table, const std::vector<Value> &members, const QString &document)
{
    // first spelling names the field, the last member of that name fills it
    QStringList names;
    QHash<QString, const Value *> last;
    for (const Value &member : members) {
        const QString name = member.name.isEmpty() ? QStringLiteral("value") : member.name;
        const QString key = name.toCaseFolded();
        if (!last.contains(key))
            names << name;
        last.insert(key, &member);
    }
    CHECK(table.FieldCount() == names.size(),
          QStringLiteral("%1 fields, %2 expected").arg(table.FieldCount()).arg(names.size()));
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField *field = table.Fields(i);
        CHECK(field->FieldName() == names.at(i), field->FieldName() + QStringLiteral(" vs ") + names.at(i));
        bool exact = true;
        const std::optional<QString> text = expectedText(*last.value(names.at(i).toCaseFolded()), document, exact);
        CHECK(field->IsNull() == !text.has_value(), field->FieldName());
        if (text && exact)
            CHECK(field->AsString() == *text,
                  field->FieldName() + QStringLiteral(": ") + field->AsString() + QStringLiteral(" vs ") + *text);
    }
}

// The compact text of a reply the response took, checked to read back to itself.
QString checkedCompact(const QString &content)
{
    const std::shared_ptr<const JSONValue> value = JSONValue::Parse(content);
    CHECK(value, QStringLiteral("the response took it, JSONValue does not"));
    const QString compact = value->ToCompactText();
    if (readable(compact)) {
        const std::shared_ptr<const JSONValue> again = JSONValue::Parse(compact);
        CHECK(again, QStringLiteral("compact text does not parse: ") + compact.left(400));
        CHECK(again->ToCompactText() == compact, compact.left(400));
    }
    return compact;
}

TRESTResponse *response = nullptr;
TFDMemTable *table = nullptr;
TRESTResponseDataSetAdapter *adapter = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_replytable";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    response = new TRESTResponse();
    table = new TFDMemTable();
    table->setObjectName(QStringLiteral("FDMemTable1"));
    adapter = new TRESTResponseDataSetAdapter();
    adapter->SetResponse(response);
    adapter->SetDataset(table);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TRESTResponse::Values values;
    values.StatusCode = 200;
    values.StatusText = QStringLiteral("OK");
    values.ContentType = QStringLiteral("application/json");
    values.Content = QString::fromUtf8(bytes);
    values.RawBytes = bytes;
    const QByteArray utf8 = values.Content.toUtf8();

    CompactPrinter printer;
    const std::optional<bool> valid = readCompact(utf8, printer);
    const TableState before = snapshot(*table);

    // the table is kept from one input to the next, as on the form
    try {
        response->Store(values);
    } catch (const EJSONValueError &error) {
        CHECK(error.message() == QLatin1String("Response content is not valid JSON"), error.message());
        CHECK(valid != true, QStringLiteral("valid JSON refused"));
        CHECK(snapshot(*table) == before, QStringLiteral("a refused reply changed the table"));
        return 0;
    } catch (const std::exception &error) {
        fail("unexpected exception", QString::fromUtf8(error.what()));
    }

    if (bytes.isEmpty()) {
        CHECK(!table->Active() && table->FieldDefs().empty(), QStringLiteral("empty body leaves a table"));
        return 0;
    }
    CHECK(valid != false, QStringLiteral("text that is not JSON was taken"));

    // every field is text of at most 255 code units, with a name of its own
    QHash<QString, int> seen;
    for (int i = 0; table->Active() && i < table->FieldCount(); ++i) {
        const TField *field = table->Fields(i);
        CHECK(field->Size() == 255, field->FieldName());
        CHECK(field->AsString().size() <= 255, field->FieldName());
        CHECK(!seen.contains(field->FieldName().toCaseFolded()), field->FieldName());
        seen.insert(field->FieldName().toCaseFolded(), i);
        CHECK(table->FindField(field->FieldName()) == field, field->FieldName());
    }

    // without a verdict the second reading broke off: nothing of it to compare with
    if (!valid) {
        checkedCompact(values.Content);
        return 0;
    }

    // shape of the table by the kind of reply
    const Kind root = *printer.rootKind;
    if (root == Kind::Object) {
        CHECK(table->Active() == !printer.level1.empty(), QStringLiteral("object reply"));
        if (table->Active()) {
            CHECK(table->RecordCount() == 1 && table->RecNo() == 1, QStringLiteral("one row, current"));
            checkRecord(*table, printer.level1, printer.out);
        }
    } else if (root == Kind::Array) {
        const bool objectFirst = !printer.level1.empty() && printer.level1.front().kind == Kind::Object;
        if (printer.level1.empty() || (objectFirst && printer.firstChild.empty())) {
            CHECK(!table->Active(), QStringLiteral("array without fields opened a table"));
        } else if (objectFirst) {
            CHECK(table->Active(), QStringLiteral("array reply"));
            CHECK(table->RecordCount() == int(printer.rootCount),
                  QStringLiteral("%1 rows for %2 elements").arg(table->RecordCount()).arg(printer.rootCount));
            CHECK(table->RecNo() == 1, QStringLiteral("first row current"));
            checkRecord(*table, printer.firstChild, printer.out);
        }
        // the rows of an array of other values are the implementer's choice
    } else {
        CHECK(table->Active() && table->FieldCount() == 1 && table->RecordCount() == 1, QStringLiteral("lone value"));
        const Value whole{root, QString(), printer.rootText, 0, printer.out.size()};
        checkRecord(*table, {whole}, printer.out);
    }

    // compact printing: the same text as the second reading, and it reads back to itself
    const QString compact = checkedCompact(values.Content);
    CHECK(compact == printer.out, compact.left(400) + QStringLiteral("\n  vs  ") + printer.out.left(400));
    return 0;
}
