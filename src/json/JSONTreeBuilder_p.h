// SPDX-License-Identifier: MIT

#pragma once

#include "JSONDocument_p.h"

#include <cstdint>
#include <vector>

class JSONGrammarStream;

// Turns the events of RapidJSON's SAX Reader (UTF-8, numbers as strings) into a
// JSONDocument: every string, name and number decoded straight into the document's
// one text buffer, no allocation per value. Containers are tracked on explicit stacks,
// never by recursion.
class JSONTreeBuilder
{
public:
    // sourceLength: UTF-8 length of the text, an upper bound of the UTF-16 text kept.
    JSONTreeBuilder(JSONDocument &document, qsizetype sourceLength);

    // Each number's text is then taken from stream, which shows the reader a shortened one.
    void ReadNumbersFrom(const JSONGrammarStream &stream) { m_numbers = &stream; }

    // Stops the reading (the handler returns false) where containers would nest deeper
    // than depth, which TooDeep then tells.
    void LimitDepth(unsigned depth) { m_depthLimit = depth; }
    bool TooDeep() const { return m_tooDeep; }

    // The RapidJSON handler interface.
    bool Null();
    bool Bool(bool value);
    // Only reached without the numbers-as-strings flag, which the parser always sets.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char *text, unsigned length, bool copy);
    bool String(const char *text, unsigned length, bool copy);
    bool StartObject();
    bool Key(const char *text, unsigned length, bool copy);
    bool EndObject(unsigned memberCount);
    bool StartArray();
    bool EndArray(unsigned elementCount);

private:
    // Decodes UTF-8 (as RapidJSON hands it out, escapes already resolved) into the text;
    // a three-byte form of a surrogate, which is how a lone surrogate escape arrives,
    // stays that one code unit.
    JSONDocument::Span AppendUtf8(const char *data, qsizetype length);
    // For number texts, which are ASCII.
    JSONDocument::Span AppendAscii(const char *data, qsizetype length);
    quint32 AddValue(JSONValue::Kind kind, JSONDocument::Span content = {});
    bool EndContainer();
    // Opens a container: the stack holds pairs, its node and where its children start
    // in m_pending.
    bool Open(JSONValue::Kind kind);

    JSONDocument &m_document;
    std::vector<JSONDocument::Node> &m_nodes;
    std::vector<quint32> &m_children;
    std::vector<quint32> &m_open;    // the containers not yet closed, innermost last
    std::vector<quint32> &m_pending; // their children so far
    JSONDocument::Span m_key;
    bool m_haveKey = false;
    const JSONGrammarStream *m_numbers = nullptr;
    size_t m_depthLimit = size_t(-1);
    bool m_tooDeep = false;
};
