#pragma once
// System calls that a signal can interrupt before they have done anything are simply made again.

#include <cerrno>

namespace kivra::net {

// Runs `call` until it returns something other than -1 with errno EINTR, and returns that.
template <typename Call> auto RetryOnEintr(Call call) {
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

} // namespace kivra::net
