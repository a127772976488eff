// SPDX-License-Identifier: MIT

#include "JSONValue.h"

#include "JSONDocument_p.h"
#include "JSONGrammarStream_p.h"
#include "JSONTreeBuilder_p.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

bool isJSONBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads exactly one value, blanks around it allowed, from stream into builder.
template<typename Stream>
rapidjson::ParseErrorCode readValue(Stream &stream, JSONTreeBuilder &builder, const QByteArray &utf8)
{
    rapidjson::Reader reader;
    // Stop after the value and check the rest ourselves: RapidJSON takes a NUL byte
    // for the end of the text, which would let "[1]\0junk" through.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag
                               | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (result.IsError())
        return result.Code();
    for (qsizetype i = qsizetype(stream.Tell()); i < utf8.size(); ++i) {
        if (!isJSONBlank(utf8.at(i)))
            return rapidjson::kParseErrorDocumentRootNotSingular;
    }
    return rapidjson::kParseErrorNone;
}

void appendQuoted(QString &out, QStringView text)
{
    out.append(u'"');
    const QChar *run = text.data();
    const QChar *end = text.data() + text.size();
    for (const QChar *p = run; p < end; ++p) {
        const char16_t c = p->unicode();
        const char16_t *escape = nullptr;
        switch (c) {
        case u'"': escape = u"\\\""; break;
        case u'\\': escape = u"\\\\"; break;
        case u'/': escape = u"\\/"; break;
        case u'\b': escape = u"\\b"; break;
        case u'\t': escape = u"\\t"; break;
        case u'\n': escape = u"\\n"; break;
        case u'\f': escape = u"\\f"; break;
        case u'\r': escape = u"\\r"; break;
        default: continue;
        }
        out.append(run, p - run);
        out.append(QStringView(escape, 2));
        run = p + 1;
    }
    out.append(run, end - run);
    out.append(u'"');
}

} // namespace

JSONValue::JSONValue(std::shared_ptr<const JSONDocument> document, quint32 node)
    : m_document(std::move(document))
    , m_node(node)
{
}

std::shared_ptr<const JSONValue> JSONValue::Parse(const QString &text)
{
    return ParseUtf8(text.toUtf8());
}

std::shared_ptr<const JSONValue> JSONValue::ParseUtf8(const QByteArray &utf8)
{
    // offsets into the document are 32-bit
    if (utf8.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return nullptr;

    std::shared_ptr<JSONDocument> document;
    rapidjson::ParseErrorCode error = rapidjson::kParseErrorNone;
    {
        JSONTreeBuilder builder(utf8.size());
        rapidjson::MemoryStream stream(utf8.constData(), size_t(utf8.size()));
        error = readValue(stream, builder, utf8);
        if (error == rapidjson::kParseErrorNone)
            document = builder.Take();
    }
    // The reader refuses numbers beyond the range of a double and lone high surrogate
    // escapes, though the grammar allows both. Only a text refused for one of those is
    // read again, through the slower stream that lets them through.
    if (error == rapidjson::kParseErrorNumberTooBig || error == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
        JSONTreeBuilder builder(utf8.size());
        JSONGrammarStream stream(utf8.constData(), size_t(utf8.size()));
        builder.ReadNumbersFrom(stream);
        if (readValue(stream, builder, utf8) == rapidjson::kParseErrorNone)
            document = builder.Take();
    }
    if (!document)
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
        return m_document->View(node.content);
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
    return child.named ? m_document->View(child.name) : QStringView();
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
    const JSONDocument &doc = *m_document;
    QString out;
    // Each text unit prints as at least one unit, so a text cut to the room left still
    // fills it; the final cut then leaves exactly the unlimited text's beginning.
    const auto clip = [&](QStringView text) {
        if (maxLength < 0)
            return text;
        return text.first(std::clamp<qsizetype>(maxLength - out.size(), 0, text.size()));
    };

    // Children of a container follow it in the node list in the order of the text, so
    // one forward walk prints everything; the stack only counts what is still open.
    struct Open {
        bool object;
        quint32 remaining;
    };
    std::vector<Open> open;
    const quint32 nodeCount = doc.NodeCount();
    bool first = true;
    for (quint32 index = m_node; index < nodeCount; ++index) {
        const JSONDocument::Node &node = doc.NodeAt(index);
        if (!open.empty()) {
            if (!first)
                out.append(u',');
            if (open.back().object)
                appendQuoted(out, clip(doc.View(node.name)));
            if (open.back().object)
                out.append(u':');
            --open.back().remaining;
        }
        first = false;
        switch (node.kind) {
        case JSONValue::Kind::Null: out.append(u"null"); break;
        case JSONValue::Kind::False: out.append(u"false"); break;
        case JSONValue::Kind::True: out.append(u"true"); break;
        case JSONValue::Kind::Number: out.append(clip(doc.View(node.content))); break;
        case JSONValue::Kind::String: appendQuoted(out, clip(doc.View(node.content))); break;
        case JSONValue::Kind::Array:
        case JSONValue::Kind::Object: {
            const bool object = node.kind == JSONValue::Kind::Object;
            out.append(object ? u'{' : u'[');
            open.push_back({object, node.content.length});
            first = true;
            break;
        }
        }
        // close every container whose last child was just written
        while (!open.empty() && open.back().remaining == 0) {
            out.append(open.back().object ? u'}' : u']');
            open.pop_back();
            first = false;
        }
        if (maxLength >= 0 && out.size() >= maxLength) {
            out.truncate(maxLength);
            break;
        }
        if (open.empty())
            break;
    }
    return out;
}
