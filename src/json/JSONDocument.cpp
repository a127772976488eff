// SPDX-License-Identifier: MIT

#include "JSONDocument_p.h"

void JSONDocument::Reserve(qsizetype textUnits)
{
    m_text.reserve(size_t(textUnits));
}

JSONDocument::Span JSONDocument::AppendUtf8(const char *data, qsizetype length)
{
    const Span span{quint32(m_text.size()), 0};
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + length;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            m_text.push_back(char16_t(lead));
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
        bool ok = extra > 0 && end - p > extra;
        for (int i = 1; ok && i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                code = (code << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            // cannot come from QString::toUtf8 or RapidJSON's escapes; keep going visibly
            m_text.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        p += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            m_text.push_back(char16_t(0xD800 + (code >> 10)));
            m_text.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            // a lone surrogate escape (\uDC00, \uD800) arrives here as itself
            m_text.push_back(char16_t(code));
        }
    }
    return Span{span.offset, quint32(m_text.size() - span.offset)};
}

JSONDocument::Span JSONDocument::AppendAscii(const char *data, qsizetype length)
{
    const Span span{quint32(m_text.size()), quint32(length)};
    m_text.append(data, data + length);
    return span;
}

quint32 JSONDocument::AddNode(const Node &node)
{
    m_nodes.push_back(node);
    return quint32(m_nodes.size() - 1);
}

void JSONDocument::SetChildren(quint32 container, const quint32 *children, qsizetype count)
{
    Node &node = m_nodes[container];
    node.content = Span{quint32(m_children.size()), quint32(count)};
    m_children.insert(m_children.end(), children, children + count);
}
