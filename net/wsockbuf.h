#pragma once
// A chunk of a socket's send queue: a fixed block that is filled at the back and drained at the
// front, and starts over from the beginning once everything written has been read.

#include <cstddef>
#include <deque>
#include <vector>

namespace kivra::net {

class TBuffer {
public:
    // One full Ethernet frame: a 1500-byte MTU plus the 14-byte Ethernet header. The socket
    // queues in chunks of this size; the stack cuts segments as it likes, so the size only
    // bounds how much memory a partly sent chunk holds, and it stays as the socket always had it.
    static constexpr int kDefaultSize = 1514;

    // A size of zero or less gives the default size.
    explicit TBuffer(int size = kDefaultSize);

    // Appends as much of `data` as fits; returns the number of bytes taken.
    int Write(const void* data, int length);
    // The unread bytes: a pointer to them and their count in `length` (0 when empty).
    const char* Peek(int& length) const;
    // Marks up to `count` unread bytes as read; returns how many were.
    int Remove(int count);
    // Changes the capacity, keeping the written contents that still fit.
    void SetBufSize(int size);

    int BufSize() const { return static_cast<int>(m_buffer.size()); }
    int WrCount() const { return m_wrCount; }
    int RdCount() const { return m_rdCount; }

private:
    std::vector<char> m_buffer;
    int m_wrCount = 0;
    int m_rdCount = 0;
};

// A socket's send queue: chunks of TBuffer::kDefaultSize bytes, filled at the back and sent
// from the front, so that a large send is taken at once and never blocks.
class TSendQueue {
public:
    // Queues all of `data`.
    void Put(const void* data, int length);
    void Clear() { m_chunks.clear(); }
    // The unsent bytes at the front and their count in `length`, 0 when everything is sent.
    const char* Front(int& length);
    // Marks `count` bytes at the front as sent.
    void Remove(int count);

private:
    std::deque<TBuffer> m_chunks;
};

} // namespace kivra::net
