// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#include <cstddef>

// A RapidJSON input stream over UTF-8 that lets through the two kinds of grammatical
// JSON that RapidJSON's reader refuses: numbers beyond the range of a double (it
// range-checks them even when it hands them out as text) and a \u escape naming a high
// surrogate that no low one follows.
//
// Outside strings, each run of digits is shown with its first two digits only: that
// keeps every number in range and keeps what the grammar cares about (a run is there,
// and whether it is a "0" with digits after it). The number's own text is kept by
// NumberBegin/NumberLength. Inside strings, a high surrogate escape is shown as the
// three bytes of that code unit, the form the reader itself writes for a lone low one.
// All else passes unchanged, so the reader still judges every text by the grammar.
class JSONGrammarStream
{
public:
    using Ch = char;

    JSONGrammarStream(const char *text, std::size_t length);

    Ch Peek() const
    {
        if (m_substituteLength > 0)
            return m_substitute[m_substituteAt];
        return m_at < m_end ? *m_at : '\0';
    }
    Ch Take()
    {
        if (m_substituteLength > 0)
            return TakeSubstitute();
        if (m_at == m_end)
            return '\0';
        const char c = *m_at++;
        if (m_at == m_skipFrom) {
            m_at = m_skipTo;
            m_skipFrom = nullptr;
        }
        if (!m_inString)
            m_inString = c == '"';
        else if (m_escaped)
            m_escaped = false;
        else if (c == '\\')
            m_escaped = true;
        else if (c == '"')
            m_inString = false;
        if (m_at < m_end && NeedsLook(*m_at))
            Arrive();
        return c;
    }
    // Offset in the text: where the next character comes from.
    std::size_t Tell() const { return std::size_t(m_at - m_begin); }

    // The reader's writing interface, used only for in-place parsing, which this
    // stream does not offer.
    Ch *PutBegin();
    void Put(Ch);
    void Flush();
    std::size_t PutEnd(Ch *);

    // The text of the number just read, from its first character up to Tell().
    const char *NumberBegin() const { return m_numberBegin; }
    std::size_t NumberLength() const { return std::size_t(m_at - m_numberBegin); }

private:
    // Whether c, the next character, may start a digit run or a high surrogate escape.
    bool NeedsLook(char c) const { return m_inString ? c == '\\' && !m_escaped : (c >= '0' && c <= '9') || c == '-'; }
    // Sets up how the text from m_at on is shown, where it starts a digit run or a high
    // surrogate escape.
    void Arrive();
    Ch TakeSubstitute();

    const char *m_begin;
    const char *m_at;
    const char *m_end;

    bool m_inString = false;
    bool m_escaped = false; // the next character is escaped

    // The rest of a long digit run, skipped once its first two digits are taken.
    const char *m_skipFrom = nullptr;
    const char *m_skipTo = nullptr;
    const char *m_numberBegin = nullptr; // where the last number began

    // A high surrogate escape, shown as these bytes; the text goes on at m_resume.
    char m_substitute[3] = {};
    int m_substituteLength = 0;
    int m_substituteAt = 0;
    const char *m_resume = nullptr;
};
