// SPDX-License-Identifier: MIT

#pragma once

#include "JSONValue.h"

#include <QStringView>
#include <QtGlobal>

#include <string>
#include <vector>

// Every value of one parsed JSON text, kept in one flat list in the order the text
// has them: building, reading, printing and freeing it need no recursion, however
// deeply the text nests. Texts (strings, names, numbers) share one UTF-16 buffer.
class JSONDocument
{
public:
    // A stretch of the shared text buffer.
    struct Span {
        quint32 offset = 0;
        quint32 length = 0;
    };

    struct Node {
        JSONValue::Kind kind = JSONValue::Kind::Null;
        bool named = false; // a member of an object: name is set
        Span name;
        // Number, String: the text. Array, Object: offset into the child list and count.
        Span content;
    };

    // Building (used by JSONTreeBuilder).
    void Reserve(qsizetype textUnits);
    // Decodes UTF-8 (as RapidJSON hands it out, escapes already resolved) into the buffer;
    // a three-byte form of a surrogate, which is how a lone surrogate escape arrives,
    // stays that one code unit.
    Span AppendUtf8(const char *data, qsizetype length);
    // For number texts, which are ASCII.
    Span AppendAscii(const char *data, qsizetype length);
    quint32 AddNode(const Node &node);
    Node &NodeAt(quint32 index) { return m_nodes[index]; }
    // Records the children of a container node; they must be added in order.
    void SetChildren(quint32 container, const quint32 *children, qsizetype count);

    // Reading.
    quint32 NodeCount() const { return quint32(m_nodes.size()); }
    const Node &NodeAt(quint32 index) const { return m_nodes[index]; }
    quint32 Child(const Node &container, quint32 position) const
    {
        return m_children[container.content.offset + position];
    }
    QStringView View(Span span) const { return QStringView(m_text.data() + span.offset, qsizetype(span.length)); }

private:
    std::vector<Node> m_nodes;
    std::vector<quint32> m_children;
    std::u16string m_text;
};
