#include "net/wsockbuf.h"

#include <algorithm>
#include <cstring>

namespace kivra::net {

TBuffer::TBuffer(int size) : buffer_(static_cast<std::size_t>(size > 0 ? size : kDefaultSize)) {}

int TBuffer::Write(const void* data, int length) {
    const int room = BufSize() - wrCount_;
    const int taken = std::clamp(length, 0, room);
    if (taken > 0) {
        std::memcpy(buffer_.data() + wrCount_, data, static_cast<std::size_t>(taken));
        wrCount_ += taken;
    }
    return taken;
}

const char* TBuffer::Peek(int& length) const {
    length = wrCount_ - rdCount_;
    return buffer_.data() + rdCount_;
}

int TBuffer::Remove(int count) {
    const int removed = std::clamp(count, 0, wrCount_ - rdCount_);
    rdCount_ += removed;
    if (rdCount_ >= wrCount_) {
        // Drained: start over from the front so the chunk can be filled again.
        rdCount_ = 0;
        wrCount_ = 0;
    }
    return removed;
}

void TBuffer::SetBufSize(int size) {
    const int newSize = size > 0 ? size : kDefaultSize;
    buffer_.resize(static_cast<std::size_t>(newSize));
    wrCount_ = std::min(wrCount_, newSize);
    rdCount_ = std::min(rdCount_, wrCount_);
}

} // namespace kivra::net
