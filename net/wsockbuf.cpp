/*
 * TBuffer keeps a write count and a read count into a fixed vector. Write appends at the write
 * count, Peek and Remove consume from the read count, and both counts reset to zero once they
 * meet. TSendQueue chains such chunks in a deque, writing into the last chunk and sending from the
 * first.
 */
#include "net/wsockbuf.h"

#include <algorithm>
#include <cstring>

namespace kivra::net {

TBuffer::TBuffer(int size) : m_buffer(static_cast<std::size_t>(size > 0 ? size : kDefaultSize)) {}

int TBuffer::Write(const void* data, int length) {
    const int room = BufSize() - m_wrCount;
    // With 100 bytes of room and a length of 250, 100 bytes are taken, and the caller must place
    // the rest elsewhere.
    const int taken = std::clamp(length, 0, room);
    if (taken > 0) {
        std::memcpy(m_buffer.data() + m_wrCount, data, static_cast<std::size_t>(taken));
        m_wrCount += taken;
    }
    return taken;
}

const char* TBuffer::Peek(int& length) const {
    length = m_wrCount - m_rdCount;
    return m_buffer.data() + m_rdCount;
}

int TBuffer::Remove(int count) {
    const int removed = std::clamp(count, 0, m_wrCount - m_rdCount);
    m_rdCount += removed;
    if (m_rdCount >= m_wrCount) {
        // Drained: start over from the front so the chunk can be filled again.
        m_rdCount = 0;
        m_wrCount = 0;
    }
    return removed;
}

void TBuffer::SetBufSize(int size) {
    const int newSize = size > 0 ? size : kDefaultSize;
    m_buffer.resize(static_cast<std::size_t>(newSize));
    // Shrinking below the write count drops the written tail, and the read count is kept no
    // further than the write count.
    m_wrCount = std::min(m_wrCount, newSize);
    m_rdCount = std::min(m_rdCount, m_wrCount);
}

void TSendQueue::Put(const void* data, int length) {
    const char* bytes = static_cast<const char*>(data);
    if (m_chunks.empty())
        m_chunks.emplace_back();
    while (length > 0) {
        const int taken = m_chunks.back().Write(bytes, length);
        bytes += taken;
        length -= taken;
        if (length > 0)
            m_chunks.emplace_back();
    }
}

const char* TSendQueue::Front(int& length) {
    length = 0;
    while (!m_chunks.empty()) {
        const char* data = m_chunks.front().Peek(length);
        // An empty front chunk is dropped unless it is the only one, which is kept for the next
        // Put.
        if (length > 0 || m_chunks.size() == 1)
            return data;
        m_chunks.pop_front();
    }
    return nullptr;
}

void TSendQueue::Remove(int count) {
    if (!m_chunks.empty())
        m_chunks.front().Remove(count);
}

} // namespace kivra::net
