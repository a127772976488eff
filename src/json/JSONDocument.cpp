// SPDX-License-Identifier: MIT

#include "JSONDocument_p.h"

#include "BufferFit.h"

#include <utility>

namespace {

// The buffers of the last document freed on this thread. Replies come one after the
// other, so the next parse finds the memory the last one used: no fresh pages, which
// cost more than the parse itself for a reply of megabytes.
struct SpareBuffers {
    std::unique_ptr<char16_t[]> text;
    size_t textCapacity = 0;
    std::vector<JSONDocument::Node> nodes;
    std::vector<quint32> children;
    std::vector<quint32> open;
    std::vector<quint32> pending;
    bool held = false;
    std::unique_ptr<char[]> utf8; // apart: a parse gives it back as soon as it is done
    size_t utf8Capacity = 0;
};

// A document freed after the thread's own objects (by a static object at the end of
// the program) finds no spare buffers and frees its own.
thread_local bool spareGone = false;

struct SpareHolder {
    SpareBuffers buffers;
    ~SpareHolder() { spareGone = true; }
};

SpareBuffers *spare()
{
    if (spareGone)
        return nullptr;
    thread_local SpareHolder holder;
    return &holder.buffers;
}

template<typename Buffer>
void trim(Buffer &buffer, size_t need)
{
    if (BufferFit::Oversized<typename Buffer::value_type>(buffer.capacity(), need))
        buffer.shrink_to_fit();
}

// Room for at least need units in buffer, which keeps nothing of what it held.
template<typename Unit>
void makeRoom(std::unique_ptr<Unit[]> &buffer, size_t &capacity, size_t need)
{
    if (capacity >= need && !BufferFit::Oversized<Unit>(capacity, need))
        return;
    buffer.reset();
    // uninitialised: every unit read is written first
    buffer.reset(new Unit[need]);
    capacity = need;
}

} // namespace

JSONDocument::JSONDocument()
{
    SpareBuffers *buffers = spare();
    if (!buffers)
        return;
    if (buffers->held) {
        m_text = std::move(buffers->text);
        m_textCapacity = std::exchange(buffers->textCapacity, 0);
        m_nodes = std::move(buffers->nodes);
        m_children = std::move(buffers->children);
        m_open = std::move(buffers->open);
        m_pending = std::move(buffers->pending);
        buffers->held = false;
    }
    m_utf8 = std::move(buffers->utf8);
    m_utf8Capacity = std::exchange(buffers->utf8Capacity, 0);
}

JSONDocument::~JSONDocument()
{
    ReleaseUtf8();
    SpareBuffers *buffers = spare();
    if (!buffers || buffers->held)
        return;
    m_nodes.clear();
    m_children.clear();
    m_open.clear();
    m_pending.clear();
    buffers->text = std::move(m_text);
    buffers->textCapacity = m_textCapacity;
    buffers->nodes = std::move(m_nodes);
    buffers->children = std::move(m_children);
    buffers->open = std::move(m_open);
    buffers->pending = std::move(m_pending);
    buffers->held = true;
}

char *JSONDocument::Utf8(size_t bytes)
{
    makeRoom(m_utf8, m_utf8Capacity, bytes);
    return m_utf8.get();
}

void JSONDocument::ReleaseUtf8()
{
    SpareBuffers *buffers = spare();
    if (!m_utf8 || !buffers || buffers->utf8)
        return;
    buffers->utf8 = std::move(m_utf8);
    buffers->utf8Capacity = std::exchange(m_utf8Capacity, 0);
}

void JSONDocument::Reset(qsizetype textUnits)
{
    makeRoom(m_text, m_textCapacity, size_t(textUnits) + 1);
    m_textSize = 0;
    m_nodes.clear();
    m_children.clear();
    m_open.clear();
    m_pending.clear();
}

void JSONDocument::Trim()
{
    trim(m_nodes, m_nodes.size());
    trim(m_children, m_children.size());
    // the stacks are empty now; while building they hold at most one entry per node
    trim(m_open, m_nodes.size());
    trim(m_pending, m_nodes.size());
}
