// SPDX-License-Identifier: MIT

#include "JSONValue.h"

#include "JSONDocument_p.h"
#include "JSONGrammarStream_p.h"
#include "JSONTreeBuilder_p.h"

#include <QVarLengthArray>

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isJSONBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads exactly one value, blanks around it allowed, from stream into builder; the
// text is length bytes at text.
template<unsigned extraFlags, typename Stream>
rapidjson::ParseErrorCode readValue(Stream &stream, JSONTreeBuilder &builder, const char *text, size_t length)
{
    rapidjson::Reader reader;
    // Stop after the value and check the rest ourselves: RapidJSON takes a NUL byte
    // for the end of the text, which would let "[1]\0junk" through.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag | extraFlags;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (result.IsError())
        return result.Code();
    for (size_t i = stream.Tell(); i < length; ++i) {
        if (!isJSONBlank(text[i]))
            return rapidjson::kParseErrorDocumentRootNotSingular;
    }
    return rapidjson::kParseErrorNone;
}

// The depth up to which the reader's recursive descent reads a text: its quickest way,
// and a few hundred frames of stack. A deeper text is read again the iterative way,
// which takes any depth.
constexpr unsigned RecursionDepth = 200;

// Reads the length bytes of UTF-8 at text, followed by a NUL byte, into document.
// The reader decodes strings in place, so text changes; refill writes it anew for a
// second reading. That is needed for a text deeper than RecursionDepth, and for one the
// reader refuses for a number beyond the range of a double or a lone high surrogate
// escape, though the grammar allows both: it goes through the slower stream that lets
// them through.
template<typename Refill>
bool readDocument(JSONDocument &document, char *text, size_t length, const Refill &refill)
{
    constexpr unsigned inPlace = rapidjson::kParseInsituFlag;
    constexpr unsigned iterative = rapidjson::kParseIterativeFlag;
    constexpr unsigned inPlaceIterative = inPlace | iterative;
    rapidjson::ParseErrorCode error = rapidjson::kParseErrorNone;
    bool tooDeep = false;
    {
        JSONTreeBuilder builder(document, qsizetype(length));
        builder.LimitDepth(RecursionDepth);
        rapidjson::InsituStringStream stream(text);
        error = readValue<inPlace>(stream, builder, text, length);
        tooDeep = error == rapidjson::kParseErrorTermination && builder.TooDeep();
    }
    if (tooDeep) {
        refill();
        JSONTreeBuilder builder(document, qsizetype(length));
        rapidjson::InsituStringStream stream(text);
        error = readValue<inPlaceIterative>(stream, builder, text, length);
    }
    if (error == rapidjson::kParseErrorNumberTooBig || error == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
        refill();
        JSONTreeBuilder builder(document, qsizetype(length));
        JSONGrammarStream stream(text, length);
        builder.ReadNumbersFrom(stream);
        error = readValue<iterative>(stream, builder, text, length);
    }
    document.ReleaseUtf8();
    document.Trim();
    return error == rapidjson::kParseErrorNone;
}

// text's UTF-8 form at out, which has room for three bytes a unit, and its length; a
// lone surrogate becomes '?', as QString::toUtf8 writes it.
size_t writeUtf8(QStringView text, char *out)
{
    char *const begin = out;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        // ASCII, the common case, a block of units at a time
#if defined(__SSE2__)
        const __m128i nonAscii = _mm_set1_epi16(qint16(0xFF80));
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i high = _mm_and_si128(units, nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
            out += 8;
            p += 8;
        }
#else
        while (end - p >= 4) {
            quint64 four;
            std::memcpy(&four, p, 8);
            if (four & 0xFF80FF80FF80FF80u)
                break;
            for (int i = 0; i < 4; ++i)
                out[i] = char(p[i]);
            out += 4;
            p += 4;
        }
#endif
        if (p == end)
            break;
        char32_t code = *p++;
        if (code < 0x80) {
            *out++ = char(code);
        } else if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (code < 0xD800 || code > 0xDFFF) {
            *out++ = char(0xE0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (code <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (*p++ - 0xDC00);
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            *out++ = '?';
        }
    }
    return size_t(out - begin);
}

// Text written into the end of a QString's own buffer: a unit costs a store, not a call.
class TextWriter
{
public:
    TextWriter(QString &out, qsizetype capacity)
        : m_out(out)
        , m_base(out.size())
    {
        m_out.resize(m_base + std::max<qsizetype>(capacity, 16));
        m_start = Begin() + m_base;
        m_at = m_start;
        m_end = Begin() + m_out.size();
    }

    // Units written so far.
    qsizetype Size() const { return m_at - m_start; }
    // Room for count more units, which the caller then writes from the pointer returned.
    char16_t *Reserve(qsizetype count)
    {
        if (m_end - m_at < count) {
            // QString grows by its own measure, which lets the allocator extend the
            // block where it lies; all it grants is room to write in
            const qsizetype size = m_at - Begin();
            m_out.resize(size + count);
            m_out.resize(m_out.capacity());
            m_start = Begin() + m_base;
            m_at = Begin() + size;
            m_end = Begin() + m_out.size();
        }
        return m_at;
    }
    void Advance(char16_t *to) { m_at = to; }
    void Put(char16_t c)
    {
        *Reserve(1) = c;
        ++m_at;
    }
    void Put(QStringView text)
    {
        std::copy_n(text.utf16(), text.size(), Reserve(text.size()));
        m_at += text.size();
    }
    // Ends the text after its first size units.
    void Finish(qsizetype size) { m_out.truncate(m_base + size); }

private:
    char16_t *Begin() { return reinterpret_cast<char16_t *>(m_out.data()); }

    QString &m_out;
    const qsizetype m_base;
    char16_t *m_start = nullptr; // where this text begins, after what out held
    char16_t *m_at = nullptr;
    char16_t *m_end = nullptr;
};

// text as a JSON string: only " \ / and backspace, tab, line feed, form feed, carriage
// return escaped.
void writeQuoted(TextWriter &out, QStringView text)
{
    char16_t *at = out.Reserve(2 * text.size() + 2);
    *at++ = u'"';
    const char16_t *end = text.utf16() + text.size();
    for (const char16_t *p = text.utf16(); p < end; ++p) {
        const char16_t c = *p;
        // every unit to escape comes before '0' but the backslash
        if (c >= u'0' && c != u'\\') {
            *at++ = c;
            continue;
        }
        char16_t escaped = 0;
        switch (c) {
        case u'"':
        case u'\\':
        case u'/': escaped = c; break;
        case u'\b': escaped = u'b'; break;
        case u'\t': escaped = u't'; break;
        case u'\n': escaped = u'n'; break;
        case u'\f': escaped = u'f'; break;
        case u'\r': escaped = u'r'; break;
        default: *at++ = c; continue;
        }
        *at++ = u'\\';
        *at++ = escaped;
    }
    *at++ = u'"';
    out.Advance(at);
}

} // namespace

JSONValue::JSONValue(std::shared_ptr<const JSONDocument> document, quint32 node)
    : m_document(std::move(document))
    , m_node(node)
{
}

std::shared_ptr<const JSONValue> JSONValue::Parse(const QString &text)
{
    auto document = std::make_shared<JSONDocument>();
    char *utf8 = document->Utf8(3 * size_t(text.size()) + 1);
    const size_t length = writeUtf8(text, utf8);
    // offsets into the document are 32-bit
    if (length >= std::numeric_limits<quint32>::max())
        return nullptr;
    utf8[length] = '\0';
    const auto refill = [&] { writeUtf8(text, utf8); };
    if (!readDocument(*document, utf8, length, refill))
        return nullptr;
    return std::shared_ptr<const JSONValue>(new JSONValue(std::move(document), 0));
}

std::shared_ptr<const JSONValue> JSONValue::ParseUtf8(const QByteArray &utf8)
{
    const auto length = size_t(utf8.size());
    if (length >= std::numeric_limits<quint32>::max())
        return nullptr;
    auto document = std::make_shared<JSONDocument>();
    char *copy = document->Utf8(length + 1);
    copy[length] = '\0';
    const auto refill = [&] { std::memcpy(copy, utf8.constData(), length); };
    refill();
    if (!readDocument(*document, copy, length, refill))
        return nullptr;
    return std::shared_ptr<const JSONValue>(new JSONValue(std::move(document), 0));
}

JSONValue::Kind JSONValue::GetKind() const
{
    return m_document->NodeAt(m_node).kind;
}

QStringView JSONValue::TextView() const
{
    const JSONDocument::Node &node = m_document->NodeAt(m_node);
    if (node.kind == JSONValue::Kind::String || node.kind == JSONValue::Kind::Number)
        return m_document->ContentView(node);
    return {};
}

qsizetype JSONValue::Count() const
{
    const JSONDocument::Node &node = m_document->NodeAt(m_node);
    if (node.kind == JSONValue::Kind::Array || node.kind == JSONValue::Kind::Object)
        return node.content.length;
    return 0;
}

JSONValue JSONValue::Item(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < Count());
    return JSONValue(m_document, m_document->Child(m_document->NodeAt(m_node), quint32(index)));
}

QStringView JSONValue::NameView(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < Count());
    const JSONDocument::Node &child = m_document->NodeAt(m_document->Child(m_document->NodeAt(m_node), quint32(index)));
    return m_document->NameView(child);
}

void JSONValue::ForEachItem(const std::function<void(QStringView name, const JSONValue &item)> &visit) const
{
    const JSONDocument &doc = *m_document;
    const JSONDocument::Node &node = doc.NodeAt(m_node);
    if (node.kind != JSONValue::Kind::Array && node.kind != JSONValue::Kind::Object)
        return;
    JSONValue item(m_document, m_node);
    for (quint32 i = 0; i < node.content.length; ++i) {
        item.m_node = doc.Child(node, i);
        visit(doc.NameView(doc.NodeAt(item.m_node)), item);
    }
}

std::optional<JSONValue> JSONValue::Find(QStringView name) const
{
    if (!IsObject())
        return std::nullopt;
    const qsizetype count = Count();
    for (qsizetype i = 0; i < count; ++i) {
        if (NameView(i) == name)
            return Item(i);
    }
    return std::nullopt;
}

QString JSONValue::ToCompactText() const
{
    return ToCompactText(-1);
}

QString JSONValue::ToCompactText(qsizetype maxLength) const
{
    QString text;
    AppendCompactText(text, maxLength);
    return text;
}

void JSONValue::AppendCompactText(QString &text, qsizetype maxLength) const
{
    const JSONDocument &doc = *m_document;
    TextWriter out(text, maxLength >= 0 ? maxLength + 8 : 64);
    // Each text unit prints as at least one unit, so a text cut to the room left still
    // fills it; the final cut then leaves exactly the unlimited text's beginning.
    const auto clip = [&](QStringView text) {
        if (maxLength < 0)
            return text;
        return text.first(std::clamp<qsizetype>(maxLength - out.Size(), 0, text.size()));
    };

    // Children of a container follow it in the node list in the order of the text, so
    // one forward walk prints everything; the stack only counts what is still open.
    struct Open {
        bool object;
        quint32 remaining;
    };
    QVarLengthArray<Open, 32> open;
    const quint32 nodeCount = doc.NodeCount();
    bool first = true;
    for (quint32 index = m_node; index < nodeCount; ++index) {
        const JSONDocument::Node &node = doc.NodeAt(index);
        if (!open.empty()) {
            if (!first)
                out.Put(u',');
            if (open.back().object) {
                writeQuoted(out, clip(doc.NameView(node)));
                out.Put(u':');
            }
            --open.back().remaining;
        }
        first = false;
        switch (node.kind) {
        case JSONValue::Kind::Null: out.Put(u"null"); break;
        case JSONValue::Kind::False: out.Put(u"false"); break;
        case JSONValue::Kind::True: out.Put(u"true"); break;
        case JSONValue::Kind::Number: out.Put(clip(doc.ContentView(node))); break;
        case JSONValue::Kind::String: writeQuoted(out, clip(doc.ContentView(node))); break;
        case JSONValue::Kind::Array:
        case JSONValue::Kind::Object: {
            const bool object = node.kind == JSONValue::Kind::Object;
            out.Put(object ? u'{' : u'[');
            open.push_back({object, node.content.length});
            first = true;
            break;
        }
        }
        // close every container whose last child was just written
        while (!open.empty() && open.back().remaining == 0) {
            out.Put(open.back().object ? u'}' : u']');
            open.pop_back();
            first = false;
        }
        if (maxLength >= 0 && out.Size() >= maxLength) {
            out.Finish(maxLength);
            return;
        }
        if (open.empty())
            break;
    }
    out.Finish(out.Size());
}
