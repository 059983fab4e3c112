#pragma once
// The one way the tests' own TCP peers take a port: bound to 127.0.0.1 on a port the kernel
// picks, so no two peers (nor another program) can collide.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivra::test {

// A TCP socket on 127.0.0.1, listening with `backlog` when it is above 0 (else bound only, so
// that connections to it are refused); `flags` are added to the socket type (SOCK_NONBLOCK).
// Returns the descriptor and stores the port in *port, or returns -1.
inline int BindLoopback(int* port, int backlog, int flags = 0, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        (backlog > 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

} // namespace kivra::test
