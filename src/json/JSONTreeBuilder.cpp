// SPDX-License-Identifier: MIT

#include "JSONTreeBuilder_p.h"

#include "JSONGrammarStream_p.h"

JSONTreeBuilder::JSONTreeBuilder(qsizetype sourceLength)
    : m_document(std::make_shared<JSONDocument>())
{
    m_document->Reserve(sourceLength);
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
        AddValue(JSONValue::Kind::Number,
                 m_document->AppendAscii(m_numbers->NumberBegin(), qsizetype(m_numbers->NumberLength())));
    } else {
        AddValue(JSONValue::Kind::Number, m_document->AppendAscii(text, length));
    }
    return true;
}

bool JSONTreeBuilder::String(const char *text, unsigned length, bool)
{
    AddValue(JSONValue::Kind::String, m_document->AppendUtf8(text, length));
    return true;
}

bool JSONTreeBuilder::StartObject()
{
    m_open.push_back({AddValue(JSONValue::Kind::Object), quint32(m_pending.size())});
    return true;
}

bool JSONTreeBuilder::Key(const char *text, unsigned length, bool)
{
    m_key = m_document->AppendUtf8(text, length);
    m_haveKey = true;
    return true;
}

bool JSONTreeBuilder::EndObject(unsigned)
{
    EndContainer();
    return true;
}

bool JSONTreeBuilder::StartArray()
{
    m_open.push_back({AddValue(JSONValue::Kind::Array), quint32(m_pending.size())});
    return true;
}

bool JSONTreeBuilder::EndArray(unsigned)
{
    EndContainer();
    return true;
}

std::shared_ptr<JSONDocument> JSONTreeBuilder::Take()
{
    return std::move(m_document);
}

quint32 JSONTreeBuilder::AddValue(JSONValue::Kind kind, JSONDocument::Span content)
{
    JSONDocument::Node node;
    node.kind = kind;
    node.content = content;
    if (m_haveKey) {
        node.named = true;
        node.name = m_key;
        m_haveKey = false;
    }
    const quint32 index = m_document->AddNode(node);
    if (!m_open.empty())
        m_pending.push_back(index);
    return index;
}

void JSONTreeBuilder::EndContainer()
{
    const OpenContainer open = m_open.back();
    m_open.pop_back();
    m_document->SetChildren(open.node, m_pending.data() + open.firstPending,
                            qsizetype(m_pending.size() - open.firstPending));
    m_pending.resize(open.firstPending);
}
