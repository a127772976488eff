// SPDX-License-Identifier: MIT

#pragma once

#include "JSONDocument_p.h"

#include <cstdint>
#include <memory>
#include <vector>

class JSONGrammarStream;

// Turns the events of RapidJSON's SAX Reader (UTF-8, numbers as strings) into a
// JSONDocument. Containers are tracked on an explicit stack, never by recursion.
class JSONTreeBuilder
{
public:
    // sourceLength: UTF-8 length of the text, an upper bound of the UTF-16 text kept.
    explicit JSONTreeBuilder(qsizetype sourceLength);

    // Each number's text is then taken from stream, which shows the reader a shortened one.
    void ReadNumbersFrom(const JSONGrammarStream &stream) { m_numbers = &stream; }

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

    // The finished document; its root is node 0.
    std::shared_ptr<JSONDocument> Take();

private:
    quint32 AddValue(JSONValue::Kind kind, JSONDocument::Span content = {});
    void EndContainer();

    struct OpenContainer {
        quint32 node;
        quint32 firstPending; // where its children start in m_pending
    };

    std::shared_ptr<JSONDocument> m_document;
    std::vector<OpenContainer> m_open;
    std::vector<quint32> m_pending; // children of the open containers, innermost last
    JSONDocument::Span m_key;
    bool m_haveKey = false;
    const JSONGrammarStream *m_numbers = nullptr;
};
