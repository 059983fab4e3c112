// The one program of Kivra that may hold CAP_NET_RAW (given with setcap): it opens a raw ICMP
// socket for the program that started it and hands it over. It links neither Qt nor anything
// else that reads plugins or settings, so that nobody can bring code into a process with the
// capability; it reads no environment, no file and no argument.
//
// Started with standard input being one end of a Unix socket pair (SOCK_SEQPACKET), it sends
// one message: a 32-bit error number in the sender's byte order, 0 with the socket attached
// (SCM_RIGHTS), else errno of the failure and nothing attached. Exit status 0 when the message
// went out, 1 otherwise.
#include "net/socketkind.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kChannel = STDIN_FILENO;

void Complain(const char* what) {
    const char prefix[] = "kivra-icmp-socket: ";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    written = write(STDERR_FILENO, what, std::strlen(what));
    written = write(STDERR_FILENO, "\n", 1);
}

// Standard input must be the seqpacket Unix socket the caller made; anything else (a terminal,
// a file, a stream someone pipes in) gets nothing.
bool ChannelIsASocketPair() {
    return kivra::net::IsSocketOfKind(kChannel, AF_UNIX, SOCK_SEQPACKET);
}

// Empties every capability set, the ambient one included, so that nothing done after the socket
// exists runs with rights.
bool DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    return syscall(SYS_capset, &header, none) == 0;
}

bool Send(std::int32_t error, int socketToSend) {
    iovec data{&error, sizeof error};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (socketToSend >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &socketToSend, sizeof(int));
    }
    ssize_t sent;
    do {
        sent = sendmsg(kChannel, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof error);
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        DropCapabilities();
        Complain("takes no arguments; it is started by Kivra");
        return 1;
    }
    if (!ChannelIsASocketPair()) {
        DropCapabilities();
        Complain("standard input must be the socket pair Kivra gives it");
        return 1;
    }
    const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int openError = raw < 0 ? errno : 0;
    if (!DropCapabilities()) {
        const int dropError = errno;
        if (raw >= 0)
            close(raw);
        return Send(dropError, -1) ? 0 : 1;
    }
    return Send(openError, raw) ? 0 : 1;
}
