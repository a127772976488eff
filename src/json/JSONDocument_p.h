// SPDX-License-Identifier: MIT

#pragma once

#include "JSONValue.h"

#include <QStringView>
#include <QtGlobal>

#include <memory>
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

    // Takes the buffers a document freed earlier on this thread, so that a parse fills
    // memory that is already there.
    JSONDocument();
    // Leaves its buffers for the next document on this thread.
    ~JSONDocument();
    JSONDocument(const JSONDocument &) = delete;
    JSONDocument &operator=(const JSONDocument &) = delete;

    // Room for the UTF-8 form of a text of the given bytes, which the reader then
    // decodes its strings in place in; the room goes back to the thread's spare buffers
    // by ReleaseUtf8, or with the document.
    char *Utf8(size_t bytes);
    void ReleaseUtf8();

    // Building (used by JSONTreeBuilder). Empties the document and makes room for
    // textUnits units of text, which no append may then exceed.
    void Reset(qsizetype textUnits);
    // Where the next units of text go; Commit then takes units written there.
    char16_t *TextEnd() { return m_text.get() + m_textSize; }
    Span Commit(qsizetype units)
    {
        const Span span{quint32(m_textSize), quint32(units)};
        m_textSize += size_t(units);
        Q_ASSERT(m_textSize <= m_textCapacity);
        return span;
    }
    std::vector<Node> &Nodes() { return m_nodes; }
    std::vector<quint32> &Children() { return m_children; }
    // The builder's stacks: the containers still open, and their children so far.
    std::vector<quint32> &OpenContainers() { return m_open; }
    std::vector<quint32> &PendingChildren() { return m_pending; }
    // Gives back a buffer beyond 64 MiB that holds more than four times this document's
    // need, so a very large reply's memory is not kept for every small one after it.
    void Trim();

    // Reading.
    quint32 NodeCount() const { return quint32(m_nodes.size()); }
    const Node &NodeAt(quint32 index) const { return m_nodes[index]; }
    quint32 Child(const Node &container, quint32 position) const
    {
        return m_children[container.content.offset + position];
    }
    // Empty for an element of an array.
    QStringView NameView(const Node &node) const { return View(node.name); }
    QStringView ContentView(const Node &node) const { return View(node.content); }

private:
    QStringView View(Span span) const { return QStringView(m_text.get() + span.offset, qsizetype(span.length)); }

    // Not a std::u16string: room for the text is made once per parse, and a string
    // would fill it with zeros first.
    std::unique_ptr<char16_t[]> m_text;
    size_t m_textSize = 0;
    size_t m_textCapacity = 0;
    std::vector<Node> m_nodes;
    std::vector<quint32> m_children;
    std::vector<quint32> m_open;
    std::vector<quint32> m_pending;
    std::unique_ptr<char[]> m_utf8;
    size_t m_utf8Capacity = 0;
};
