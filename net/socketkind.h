#pragma once
// What kind of socket a descriptor is, for descriptors that come from another process. Plain
// POSIX, so that the ICMP socket helper, which links no Qt, can use it too.

#include <sys/socket.h>

namespace kivra::net {

// True when `fd` is a socket of `domain` and `type`, and of `protocol` unless it is 0.
inline bool IsSocketOfKind(int fd, int domain, int type, int protocol = 0) {
    int values[3] = {};
    const int options[3] = {SO_DOMAIN, SO_TYPE, SO_PROTOCOL};
    for (int i = 0; i < 3; ++i) {
        socklen_t length = sizeof values[i];
        if (getsockopt(fd, SOL_SOCKET, options[i], &values[i], &length) != 0)
            return false;
    }
    return values[0] == domain && values[1] == type && (protocol == 0 || values[2] == protocol);
}

} // namespace kivra::net
