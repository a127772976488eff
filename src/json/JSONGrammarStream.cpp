// SPDX-License-Identifier: MIT

#include "JSONGrammarStream_p.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The characters a JSON number is written with.
bool isNumberCharacter(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The value of four hex digits at p, or -1.
int hex4(const char *p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The code unit of the escape "\uXXXX" at p, within [p, end); -1 if there is none.
int escapedUnitAt(const char *p, const char *end)
{
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
        return -1;
    return hex4(p + 2);
}

} // namespace

JSONGrammarStream::JSONGrammarStream(const char *text, std::size_t length)
    : m_begin(text)
    , m_at(text)
    , m_end(text + length)
{
    Arrive();
}

JSONGrammarStream::Ch JSONGrammarStream::TakeSubstitute()
{
    const char c = m_substitute[m_substituteAt++];
    if (m_substituteAt == m_substituteLength) {
        m_substituteLength = 0;
        m_substituteAt = 0;
        m_at = m_resume;
        Arrive();
    }
    return c;
}

void JSONGrammarStream::Arrive()
{
    if (m_at == m_end || !NeedsLook(*m_at))
        return;
    const char c = *m_at;
    if (m_inString) {
        // a pair comes out as the same two code units: the reader writes the low one
        // of it in the three-byte form too
        const int unit = escapedUnitAt(m_at, m_end);
        if (unit < 0xD800 || unit > 0xDBFF)
            return;
        m_substitute[0] = char(0xE0 | (unit >> 12));
        m_substitute[1] = char(0x80 | ((unit >> 6) & 0x3F));
        m_substitute[2] = char(0x80 | (unit & 0x3F));
        m_substituteLength = 3;
        m_substituteAt = 0;
        m_resume = m_at + 6;
        return;
    }
    const char before = m_at > m_begin ? m_at[-1] : ' ';
    if (!isNumberCharacter(before))
        m_numberBegin = m_at;
    if (isDigit(c) && !isDigit(before)) {
        const char *runEnd = m_at + 1;
        while (runEnd < m_end && isDigit(*runEnd))
            ++runEnd;
        if (runEnd - m_at > 2) {
            m_skipFrom = m_at + 2;
            m_skipTo = runEnd;
        }
    }
}

JSONGrammarStream::Ch *JSONGrammarStream::PutBegin()
{
    Q_ASSERT(false);
    return nullptr;
}

void JSONGrammarStream::Put(Ch)
{
    Q_ASSERT(false);
}

void JSONGrammarStream::Flush()
{
    Q_ASSERT(false);
}

std::size_t JSONGrammarStream::PutEnd(Ch *)
{
    Q_ASSERT(false);
    return 0;
}
