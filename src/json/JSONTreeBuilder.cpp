// SPDX-License-Identifier: MIT

#include "JSONTreeBuilder_p.h"

#include "JSONGrammarStream_p.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies the ASCII bytes at the start of text to out as units, the common case, eight
// at a time; returns how many there were.
qsizetype widenAscii(const unsigned char *text, qsizetype length, char16_t *out)
{
    // Each block needs eight bytes left, so neither the load nor the eight units stored go past
    // length.
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; length - i >= 8; i += 8) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i));
        // The mask has a bit for each byte of 0x80 or more; such a block is left whole to the loop
        // at the end.
        if (_mm_movemask_epi8(eight) != 0)
            break;
        // Interleaving with zero bytes makes each byte the low half of a unit: 0x41 becomes
        // 0x0041.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(eight, zero));
    }
#else
    for (; length - i >= 8; i += 8) {
        quint64 eight;
        std::memcpy(&eight, text + i, 8);
        if (eight & 0x8080808080808080u)
            break;
        for (int k = 0; k < 8; ++k)
            out[i + k] = char16_t(text[i + k]);
    }
#endif
    // Takes the last few bytes, and the ASCII part of a block refused above: for "abc" followed by
    // 0xC3 it stops with i at 3.
    for (; i < length && text[i] < 0x80; ++i)
        out[i] = char16_t(text[i]);
    return i;
}

} // namespace

JSONTreeBuilder::JSONTreeBuilder(JSONDocument &document, qsizetype sourceLength)
    : m_document(document)
    , m_nodes(document.Nodes())
    , m_children(document.Children())
    , m_open(document.OpenContainers())
    , m_pending(document.PendingChildren())
{
    // Empties what an earlier builder left in the same document, so a second reading starts
    // afresh.
    m_document.Reset(sourceLength);
}

bool JSONTreeBuilder::Null()
{
    AddValue(JSONValue::Kind::Null);
    return true;
}

bool JSONTreeBuilder::Bool(bool value)
{
    AddValue(value ? JSONValue::Kind::True : JSONValue::Kind::False);
    return true;
}

bool JSONTreeBuilder::RawNumber(const char *text, unsigned length, bool)
{
    if (m_numbers) {
        Q_ASSERT(m_numbers->NumberLength() >= length);
        // For 1e400 the reader is shown 1e40, and the text kept is still 1e400.
        AddValue(JSONValue::Kind::Number, AppendAscii(m_numbers->NumberBegin(), qsizetype(m_numbers->NumberLength())));
    } else {
        AddValue(JSONValue::Kind::Number, AppendAscii(text, length));
    }
    return true;
}

bool JSONTreeBuilder::String(const char *text, unsigned length, bool)
{
    AddValue(JSONValue::Kind::String, AppendUtf8(text, length));
    return true;
}

bool JSONTreeBuilder::StartObject()
{
    return Open(JSONValue::Kind::Object);
}

bool JSONTreeBuilder::Key(const char *text, unsigned length, bool)
{
    // Held until the next AddValue, which gives it to the member's node, be that a plain value or
    // a container.
    m_key = AppendUtf8(text, length);
    m_haveKey = true;
    return true;
}

bool JSONTreeBuilder::EndObject(unsigned)
{
    return EndContainer();
}

bool JSONTreeBuilder::StartArray()
{
    return Open(JSONValue::Kind::Array);
}

bool JSONTreeBuilder::EndArray(unsigned)
{
    return EndContainer();
}

JSONDocument::Span JSONTreeBuilder::AppendUtf8(const char *data, qsizetype length)
{
    char16_t *const begin = m_document.TextEnd();
    const auto *const text = reinterpret_cast<const unsigned char *>(data);
    const qsizetype ascii = widenAscii(text, length, begin);
    if (ascii == length)
        return m_document.Commit(length);

    char16_t *out = begin + ascii;
    const unsigned char *p = text + ascii;
    const unsigned char *const end = text + length;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *out++ = char16_t(lead);
            ++p;
            continue;
        }
        int extra = 0;
        char32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            extra = -1;
        }
        // All continuation bytes must lie before end: a lead of 0xE2 with only one byte after it
        // fails here, before p[2] is read.
        bool ok = extra > 0 && end - p > extra;
        // Each byte adds six bits: E2 82 AC goes from 0x02 through 0x82 to 0x20AC.
        for (int i = 1; ok && i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                code = (code << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            // cannot come from a QString's UTF-8 form or RapidJSON's escapes; keep going visibly
            *out++ = u'\uFFFD';
            // Only one byte is passed over, so a valid sequence right after it is still decoded.
            ++p;
            continue;
        }
        p += extra + 1;
        // U+1F600 leaves 0xF600, which gives the pair 0xD83D 0xDE00.
        if (code >= 0x10000) {
            // never more units than the bytes they came from: four bytes, two units
            code -= 0x10000;
            *out++ = char16_t(0xD800 + (code >> 10));
            *out++ = char16_t(0xDC00 + (code & 0x3FF));
        } else {
            // a lone surrogate escape (\uDC00, \uD800) arrives here as itself
            *out++ = char16_t(code);
        }
    }
    return m_document.Commit(out - begin);
}

JSONDocument::Span JSONTreeBuilder::AppendAscii(const char *data, qsizetype length)
{
    const qsizetype ascii = widenAscii(reinterpret_cast<const unsigned char *>(data), length, m_document.TextEnd());
    Q_ASSERT(ascii == length);
    return m_document.Commit(ascii);
}

quint32 JSONTreeBuilder::AddValue(JSONValue::Kind kind, JSONDocument::Span content)
{
    const auto index = quint32(m_nodes.size());
    m_nodes.push_back(JSONDocument::Node{kind, m_haveKey, m_key, content});
    // Cleared so that the elements of an array that is itself a member don't take its name.
    m_key = {};
    m_haveKey = false;
    // the root too is pending, as a child of nothing, which no container takes
    m_pending.push_back(index);
    return index;
}

bool JSONTreeBuilder::Open(JSONValue::Kind kind)
{
    // Two entries per container, so half the size is the current depth: with a limit of 200, the
    // 201st nested container is refused before any node is added.
    if (m_open.size() / 2 >= m_depthLimit) {
        m_tooDeep = true;
        return false;
    }
    m_open.push_back(AddValue(kind));
    // Must come after AddValue, which puts the container itself into m_pending; read earlier, this
    // start would make the container its own child.
    m_open.push_back(quint32(m_pending.size()));
    return true;
}

bool JSONTreeBuilder::EndContainer()
{
    // Popped in the reverse of the order in which Open pushed them.
    const quint32 firstPending = m_open.back();
    m_open.pop_back();
    const quint32 container = m_open.back();
    m_open.pop_back();
    const auto count = quint32(m_pending.size() - firstPending);
    // The offset is taken before the insert below moves the end of the list. For [1,[2]] the inner
    // array closes first with child node 3 at offset 0, then the outer one with nodes 1 and 2 at
    // offset 1.
    m_nodes[container].content = JSONDocument::Span{quint32(m_children.size()), count};
    m_children.insert(m_children.end(), m_pending.begin() + firstPending, m_pending.end());
    // Drops the children but keeps the container's own index just before them, as a pending child
    // of the container around it.
    m_pending.resize(firstPending);
    return true;
}
