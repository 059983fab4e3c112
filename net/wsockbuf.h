#pragma once
// A chunk of a socket's send queue: a fixed block that is filled at the back and drained at the
// front, and starts over from the beginning once everything written has been read.

#include <cstddef>
#include <vector>

namespace kivra::net {

class TBuffer {
public:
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

    int BufSize() const { return static_cast<int>(buffer_.size()); }
    int WrCount() const { return wrCount_; }
    int RdCount() const { return rdCount_; }

private:
    std::vector<char> buffer_;
    int wrCount_ = 0;
    int rdCount_ = 0;
};

} // namespace kivra::net
