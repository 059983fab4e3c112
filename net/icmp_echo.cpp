#include "net/icmp_echo.h"

#include "net/eintr.h"
#include "net/resolver.h"
#include "net/socketkind.h"
#include "net/winsock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

// netinet/in.h before the kernel headers, so that they leave the C library's in6_addr alone.
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KIVRA_ICMP_SOCKET_HELPER
#error "KIVRA_ICMP_SOCKET_HELPER must name the program that hands over raw ICMP sockets"
#endif

namespace kivra::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;

constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kIpHeaderMin = 20;
// The largest IP datagram, so that a 65500-byte echo (and its IP header) is read whole.
constexpr std::size_t kMaxPacket = 65536;
// Room for a few full-size answers (and, on the raw socket, our own looped-back request).
constexpr int kReceiveBuffer = 1 << 20;
// Bounds the reads that empty the socket before an exchange: enough for a receive buffer full
// of small packets, yet a flood arriving as fast as it is read cannot hold the exchange up.
constexpr int kDrainLimit = 1024;
// Ancillary data of one received packet: the TTL, and on the error queue the extended error
// with the offender's address; a few hundred bytes hold them with room to spare.
constexpr std::size_t kControlBufferSize = 512;

std::atomic<IcmpSocketKind> g_defaultKind{IcmpSocketKind::Automatic};
// Sequence numbers are unique across the process, so a raw socket (which sees every answer
// in its network namespace) can tell its own answers from those of other handles.
std::atomic<std::uint16_t> g_sequence{0};

thread_local std::uint32_t t_lastError = 0;
thread_local QString t_createFailure;

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t GetAddress(const std::uint8_t* p) {
    std::uint32_t address;
    std::memcpy(&address, p, sizeof address);
    return address;
}

std::uint16_t Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += Get16(data + i);
    if (length % 2 != 0)
        sum += static_cast<std::uint32_t>(data[length - 1]) << 8;
    while (sum >> 16 != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// The status an ICMP error message stands for.
std::uint32_t StatusOfIcmpError(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0:  // network unreachable
        case 6:  // network unknown
        case 9:  // network administratively prohibited
        case 11: // network unreachable for this type of service
            return IP_DEST_NET_UNREACHABLE;
        case 1:  // host unreachable
        case 7:  // host unknown
        case 8:  // source host isolated
        case 10: // host administratively prohibited
        case 12: // host unreachable for this type of service
        case 13: // communication administratively prohibited
        case 14: // host precedence violation
        case 15: // precedence cut-off
            return IP_DEST_HOST_UNREACHABLE;
        case 2:
            return IP_DEST_PROT_UNREACHABLE;
        case 3:
            return IP_DEST_PORT_UNREACHABLE;
        case 4: // fragmentation needed but "don't fragment" set
            return IP_PACKET_TOO_BIG;
        case 5:
            return IP_BAD_ROUTE;
        default:
            return IP_GENERAL_FAILURE;
        }
    case kTimeExceeded:
        return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case kParameterProblem:
        return IP_PARAM_PROBLEM;
    case kSourceQuench:
        return IP_SOURCE_QUENCH;
    default:
        return IP_GENERAL_FAILURE;
    }
}

// The status of a request the local stack refused to send or to deliver.
std::uint32_t StatusOfLocalError(int error) {
    switch (error) {
    case ENETUNREACH:
        return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
        return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE:
        return IP_PACKET_TOO_BIG;
    case ENOBUFS:
    case ENOMEM:
        return IP_NO_RESOURCES;
    default:
        return IP_GENERAL_FAILURE;
    }
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

QString PingGroupRange() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    return QString::fromLatin1(file.readAll()).simplified();
}

struct Answer {
    bool answered = false; // someone on the network answered (else: timeout, local failure)
    Clock::time_point sent;
    Clock::time_point received;
    std::uint32_t address = 0;
    std::uint32_t status = IP_SUCCESS;
    std::uint8_t ttl = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
};

} // namespace

class IcmpEndpoint {
public:
    IcmpEndpoint(int fd, int wake, IcmpSocketKind kind)
        : m_fd(fd), m_wake(wake), m_kind(kind), m_identifier(static_cast<std::uint16_t>(getpid())),
          m_packet(kMaxPacket), m_control(kControlBufferSize) {}
    ~IcmpEndpoint() {
        close(m_fd);
        close(m_wake);
    }
    IcmpEndpoint(const IcmpEndpoint&) = delete;
    IcmpEndpoint& operator=(const IcmpEndpoint&) = delete;

    IcmpSocketKind Kind() const { return m_kind; }
    // The counter stays raised, so every later wait on the handle ends at once too.
    void Abandon() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }

    std::uint32_t Exchange(std::uint32_t destination, const void* data, std::uint16_t size,
                           const IP_OPTION_INFORMATION* options, Answer* answer,
                           std::chrono::milliseconds timeout);

private:
    void Discard();
    bool ApplyOptions(const IP_OPTION_INFORMATION* options);
    // Each returns true when the packet it read is the answer to the request in flight.
    bool ReadRaw(std::uint32_t destination, std::uint16_t sequence, Answer* answer);
    bool ReadDatagram(std::uint16_t sequence, Answer* answer);
    // One datagram, or one queued error with MSG_ERRQUEUE, into m_packet, its sender into
    // `from` and its ancillary data into m_control as `message` describes; EINTR is retried.
    // Returns the length, or -1 with errno set.
    ssize_t Receive(int flags, sockaddr_in* from, iovec* vector, msghdr* message);
    bool ReadErrorQueue(std::uint32_t destination, std::uint16_t sequence, Answer* answer);

    int m_fd;
    int m_wake; // an eventfd that IcmpAbandon raises to end the wait
    IcmpSocketKind m_kind;
    // The raw socket fills in the identifier itself; the datagram socket's is chosen by the
    // kernel, which also hands it only its own answers.
    std::uint16_t m_identifier;
    std::vector<std::uint8_t> m_request;
    std::vector<std::uint8_t> m_packet;
    std::vector<std::uint8_t> m_control;
};

// Whatever queued up since the last exchange (late answers, other hosts' echo traffic seen by
// the raw socket, errors of earlier requests) is thrown away, so the receive buffer has room
// for this exchange's answer and stale errors do not wake the wait.
void IcmpEndpoint::Discard() {
    for (int i = 0; i < kDrainLimit; ++i) {
        if (RetryOnEintr(
                [&] { return recv(m_fd, m_packet.data(), m_packet.size(), MSG_DONTWAIT); }) < 0)
            break;
    }
    if (m_kind == IcmpSocketKind::Datagram) {
        for (int i = 0; i < kDrainLimit; ++i) {
            msghdr message{};
            if (RetryOnEintr([&] { return recvmsg(m_fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT); }) <
                0)
                break;
        }
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length);
}

bool IcmpEndpoint::ApplyOptions(const IP_OPTION_INFORMATION* options) {
    // -1 asks for the system's default time-to-live.
    const int ttl = options != nullptr && options->Ttl != 0 ? options->Ttl : -1;
    const int tos = options != nullptr ? options->Tos : 0;
    return setsockopt(m_fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
           setsockopt(m_fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
}

std::uint32_t IcmpEndpoint::Exchange(std::uint32_t destination, const void* data,
                                     std::uint16_t size, const IP_OPTION_INFORMATION* options,
                                     Answer* answer, std::chrono::milliseconds timeout) {
    if (!ApplyOptions(options))
        return IP_BAD_OPTION;
    Discard();

    const std::uint16_t sequence = ++g_sequence;
    const std::uint16_t identifier = m_kind == IcmpSocketKind::Raw ? m_identifier : 0;
    m_request.assign(kIcmpHeader + size, 0);
    m_request[0] = kEchoRequest;
    m_request[4] = static_cast<std::uint8_t>(identifier >> 8);
    m_request[5] = static_cast<std::uint8_t>(identifier);
    m_request[6] = static_cast<std::uint8_t>(sequence >> 8);
    m_request[7] = static_cast<std::uint8_t>(sequence);
    if (size > 0)
        std::memcpy(m_request.data() + kIcmpHeader, data, size);
    // The datagram socket recomputes it after setting its own identifier.
    const std::uint16_t checksum = Checksum(m_request.data(), m_request.size());
    m_request[2] = static_cast<std::uint8_t>(checksum >> 8);
    m_request[3] = static_cast<std::uint8_t>(checksum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;

    // One absolute deadline for the whole exchange: answers for others and stray packets wake
    // the wait but never lengthen it.
    answer->sent = Clock::now();
    const Clock::time_point deadline = answer->sent + timeout;
    for (;;) {
        const ssize_t n = RetryOnEintr([&] {
            return sendto(m_fd, m_request.data(), m_request.size(), 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof to);
        });
        if (n >= 0)
            break;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return StatusOfLocalError(errno);
        if (Clock::now() >= deadline)
            return IP_REQ_TIMED_OUT;
        pollfd writable[] = {{m_fd, POLLOUT, 0}, {m_wake, POLLIN, 0}};
        if (poll(writable, 2, 10) > 0 && (writable[1].revents & POLLIN) != 0)
            return IP_REQ_TIMED_OUT;
    }

    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return IP_REQ_TIMED_OUT;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
        const timespec wait{static_cast<time_t>(nanoseconds.count() / 1000000000),
                            static_cast<long>(nanoseconds.count() % 1000000000)};
        pollfd watched[] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const pollfd& ready = watched[0];
        const int polled = ppoll(watched, 2, &wait, nullptr);
        if (polled < 0) {
            // Not RetryOnEintr: the wait left must be taken anew from the deadline.
            if (errno == EINTR)
                continue;
            return IP_GENERAL_FAILURE;
        }
        if (polled == 0)
            continue; // the deadline check above ends the wait
        if ((watched[1].revents & POLLIN) != 0)
            return IP_REQ_TIMED_OUT;
        const Clock::time_point woken = Clock::now();
        bool mine = false;
        if (m_kind == IcmpSocketKind::Datagram && (ready.revents & POLLERR) != 0)
            mine = ReadErrorQueue(destination, sequence, answer);
        if (!mine && (ready.revents & POLLIN) != 0)
            mine = m_kind == IcmpSocketKind::Raw ? ReadRaw(destination, sequence, answer)
                                                 : ReadDatagram(sequence, answer);
        if (mine) {
            answer->received = woken;
            return answer->status;
        }
    }
}

// The raw socket receives every ICMP message of its network namespace that the filter lets
// through, IP header first, our own looped-back requests included.
bool IcmpEndpoint::ReadRaw(std::uint32_t destination, std::uint16_t sequence, Answer* answer) {
    for (;;) {
        const ssize_t n = RetryOnEintr(
            [&] { return recv(m_fd, m_packet.data(), m_packet.size(), MSG_DONTWAIT); });
        if (n < 0)
            return false;
        const std::uint8_t* ip = m_packet.data();
        const auto length = static_cast<std::size_t>(n);
        if (length < kIpHeaderMin || (ip[0] >> 4) != 4)
            continue;
        const std::size_t header = (ip[0] & 0x0F) * 4u;
        if (header < kIpHeaderMin || length < header + kIcmpHeader)
            continue;
        const std::uint8_t* icmp = ip + header;
        const std::size_t icmpLength = length - header;
        const std::uint8_t type = icmp[0];

        if (type == kEchoReply) {
            if (Get16(icmp + 4) != m_identifier || Get16(icmp + 6) != sequence)
                continue;
            answer->status = IP_SUCCESS;
            answer->data = icmp + kIcmpHeader;
            answer->dataSize = icmpLength - kIcmpHeader;
        } else if (type == kDestUnreachable || type == kTimeExceeded || type == kSourceQuench ||
                   type == kParameterProblem) {
            // The error quotes the IP header and the first bytes of the request it is about.
            const std::uint8_t* quoted = icmp + kIcmpHeader;
            const std::size_t quotedLength = icmpLength - kIcmpHeader;
            if (quotedLength < kIpHeaderMin || (quoted[0] >> 4) != 4)
                continue;
            const std::size_t quotedHeader = (quoted[0] & 0x0F) * 4u;
            if (quotedHeader < kIpHeaderMin || quotedLength < quotedHeader + kIcmpHeader ||
                quoted[9] != IPPROTO_ICMP || GetAddress(quoted + 16) != destination)
                continue;
            const std::uint8_t* request = quoted + quotedHeader;
            if (request[0] != kEchoRequest || Get16(request + 4) != m_identifier ||
                Get16(request + 6) != sequence)
                continue;
            answer->status = StatusOfIcmpError(type, icmp[1]);
        } else {
            continue;
        }
        answer->answered = true;
        answer->address = GetAddress(ip + 12);
        answer->ttl = ip[8];
        return true;
    }
}

ssize_t IcmpEndpoint::Receive(int flags, sockaddr_in* from, iovec* vector, msghdr* message) {
    *vector = iovec{m_packet.data(), m_packet.size()};
    *message = msghdr{};
    message->msg_name = from;
    message->msg_namelen = sizeof *from;
    message->msg_iov = vector;
    message->msg_iovlen = 1;
    message->msg_control = m_control.data();
    message->msg_controllen = m_control.size();
    return RetryOnEintr([&] { return recvmsg(m_fd, message, flags); });
}

// The datagram socket receives only echo replies to its own identifier, ICMP header first;
// the reply's TTL comes as ancillary data.
bool IcmpEndpoint::ReadDatagram(std::uint16_t sequence, Answer* answer) {
    for (;;) {
        sockaddr_in from{};
        iovec vector{};
        msghdr message{};
        const ssize_t n = Receive(MSG_DONTWAIT, &from, &vector, &message);
        // EAGAIN, or an ICMP error reported here once more: the error queue holds it.
        if (n < 0)
            return false;
        const auto length = static_cast<std::size_t>(n);
        if (length < kIcmpHeader || m_packet[0] != kEchoReply ||
            Get16(m_packet.data() + 6) != sequence)
            continue;
        answer->answered = true;
        answer->status = IP_SUCCESS;
        answer->address = from.sin_addr.s_addr;
        answer->data = m_packet.data() + kIcmpHeader;
        answer->dataSize = length - kIcmpHeader;
        answer->ttl = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                int ttl = 0;
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                answer->ttl = static_cast<std::uint8_t>(ttl);
            }
        }
        return true;
    }
}

// With IP_RECVERR the kernel queues the ICMP errors about our requests (time exceeded,
// unreachable) for the datagram socket, with the router that sent them and the quoted request.
bool IcmpEndpoint::ReadErrorQueue(std::uint32_t destination, std::uint16_t sequence,
                                  Answer* answer) {
    bool found = false;
    for (;;) {
        sockaddr_in original{};
        iovec vector{};
        msghdr message{};
        const ssize_t n = Receive(MSG_ERRQUEUE | MSG_DONTWAIT, &original, &vector, &message);
        if (n < 0)
            break;
        if (found)
            continue; // drained, so the wait does not wake for stale errors
        const auto length = static_cast<std::size_t>(n);
        const sock_extended_err* error = nullptr;
        int ttl = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP)
                continue;
            if (c->cmsg_type == IP_RECVERR)
                error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            else if (c->cmsg_type == IP_TTL)
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
        // Only an ICMP answer from the network concerns the request; errors the local stack
        // queues carry no quoted request and are drained with the rest.
        if (error == nullptr || error->ee_origin != SO_EE_ORIGIN_ICMP || length < kIcmpHeader ||
            m_packet[0] != kEchoRequest || Get16(m_packet.data() + 6) != sequence ||
            original.sin_addr.s_addr != destination)
            continue;
        sockaddr_in offender{};
        std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof offender);
        answer->answered = true;
        answer->status = StatusOfIcmpError(error->ee_type, error->ee_code);
        answer->address = offender.sin_addr.s_addr;
        answer->ttl = static_cast<std::uint8_t>(ttl);
        answer->data = nullptr;
        answer->dataSize = 0;
        found = true;
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &size);
    return found;
}

namespace {

struct Opened {
    int fd = -1;
    int error = 0;
    // Why the socket helper, when it was asked, gave no socket though it ran.
    QString helperFailure;
};

Opened OpenSocket(int type) {
    Opened result;
    result.fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (result.fd < 0)
        result.error = errno;
    return result;
}

bool Refused(int error) {
    return error == EPERM || error == EACCES;
}

// How long the helper may take to answer; it only opens a socket, so this is generous.
constexpr int kHelperTimeoutMs = 5000;

std::mutex g_helperMutex;
QString g_helperFolder;

QString HelperFolder() {
    std::lock_guard lock(g_helperMutex);
    return g_helperFolder;
}

// The helper's path for the remedy: the one the program set, else the one beside the running
// executable, where the install rule puts it.
QString HelperPathForRemedy() {
    QString folder = HelperFolder();
    if (folder.isEmpty())
        folder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    return folder + QStringLiteral("/" KIVRA_ICMP_SOCKET_HELPER);
}

bool IsRawIcmpSocket(int fd) {
    return IsSocketOfKind(fd, AF_INET, SOCK_RAW, IPPROTO_ICMP);
}

// Reads the helper's one message from `channel`, waiting at most until `deadline`: a 32-bit
// error number, 0 with the raw socket attached.
Opened ReceiveFromHelper(int channel, Clock::time_point deadline) {
    Opened result;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{channel, POLLIN, 0};
        const int count = poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (count > 0)
            break;
        if (count == 0) {
            result.helperFailure = QStringLiteral("it did not answer in time");
            return result;
        }
        if (errno != EINTR) {
            result.helperFailure =
                QStringLiteral("waiting for it failed (%1)").arg(ErrnoText(errno));
            return result;
        }
    }
    std::int32_t error = 0;
    iovec data{&error, sizeof error};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length =
        RetryOnEintr([&] { return recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC); });
    if (length < 0) {
        result.helperFailure =
            QStringLiteral("its answer cannot be read (%1)").arg(ErrnoText(errno));
        return result;
    }
    // Every descriptor that came along is ours to close, whatever else the message holds.
    std::vector<int> received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            received.push_back(fd);
        }
    }
    const bool wellFormed = length == static_cast<ssize_t>(sizeof error) &&
                            (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                            (error == 0 ? received.size() == 1 : received.empty()) && error >= 0;
    if (wellFormed && error == 0 && IsRawIcmpSocket(received.front()) &&
        fcntl(received.front(), F_SETFL, O_NONBLOCK) == 0) {
        result.fd = received.front();
        return result;
    }
    for (const int fd : received)
        close(fd);
    if (wellFormed && error > 0)
        result.error = error;
    else
        result.helperFailure = QStringLiteral("it answered with something other than a raw ICMP "
                                              "socket");
    return result;
}

// Runs the helper at `path` with one end of a socket pair as its standard input and an empty
// environment, and takes the raw socket it sends. The helper ends once it has answered (or is
// ended when it does not, in time), and is always reaped.
Opened RunSocketHelper(const QString& path) {
    Opened result;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        result.helperFailure = QStringLiteral("no channel to it (%1)").arg(ErrnoText(errno));
        return result;
    }
    QByteArray program = QFile::encodeName(path);
    char* arguments[] = {program.data(), nullptr};
    char* environment[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    pid_t child = -1;
    const int spawnError =
        posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawnError != 0) {
        close(pair[0]);
        result.helperFailure =
            QStringLiteral("it cannot be started (%1)").arg(ErrnoText(spawnError));
        return result;
    }
    result = ReceiveFromHelper(pair[0], Clock::now() + std::chrono::milliseconds(kHelperTimeoutMs));
    close(pair[0]);
    // Its work is done once it answered; one that did not is not waited for any longer.
    kill(child, SIGKILL);
    RetryOnEintr([&] { return waitpid(child, nullptr, 0); });
    return result;
}

// A raw socket: opened here when this process has the right, else, when it is refused for want
// of rights, handed over by the helper that may hold CAP_NET_RAW, if the program has one.
Opened OpenRawSocket() {
    Opened opened = OpenSocket(SOCK_RAW);
    if (opened.fd >= 0 || !Refused(opened.error))
        return opened;
    const QString folder = HelperFolder();
    if (folder.isEmpty())
        return opened;
    const QString path = folder + QStringLiteral("/" KIVRA_ICMP_SOCKET_HELPER);
    if (::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return opened;
    Opened handed = RunSocketHelper(path);
    if (handed.fd >= 0 || handed.error != 0)
        return handed;
    opened.helperFailure = QStringLiteral("%1 gave no socket: %2").arg(path, handed.helperFailure);
    return opened;
}

bool Configure(int fd, IcmpSocketKind kind) {
    const int size = kReceiveBuffer;
    // Root may exceed net.core.rmem_max; anyone else gets what the system allows.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (kind == IcmpSocketKind::Raw) {
        // Let through only what can answer an echo request; a set bit blocks a type.
        icmp_filter filter{};
        filter.data = ~((1u << kEchoReply) | (1u << kDestUnreachable) | (1u << kSourceQuench) |
                        (1u << kTimeExceeded) | (1u << kParameterProblem));
        return setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
    }
    const int on = 1;
    return setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
}

QString DatagramRefusal(int error) {
    if (error == EACCES)
        return QStringLiteral("group %1 may not open datagram ICMP sockets "
                              "(net.ipv4.ping_group_range is \"%2\")")
            .arg(getegid())
            .arg(PingGroupRange());
    return QStringLiteral("datagram ICMP sockets cannot be opened (%1)").arg(ErrnoText(error));
}

QString RawRefusal(const Opened& raw) {
    QString text = Refused(raw.error)
                       ? QStringLiteral("raw ICMP sockets need root or CAP_NET_RAW (%1)")
                       : QStringLiteral("raw ICMP sockets cannot be opened (%1)");
    text = text.arg(ErrnoText(raw.error));
    if (!raw.helperFailure.isEmpty())
        text += QStringLiteral("; the helper ") + raw.helperFailure;
    return text;
}

// What a user or administrator can do about sockets refused for want of rights, in the ways
// Linux grants them to ping: the group in the ping range, or the raw-socket capability on the
// helper (never on the window program, which loads plugins that its user may choose).
QString Remedy(bool datagram, bool raw) {
    QStringList ways;
    if (datagram)
        ways << QStringLiteral("let group %1 open ping sockets by including it in "
                               "net.ipv4.ping_group_range (for example: sudo sysctl -w "
                               "net.ipv4.ping_group_range=\"0 2147483647\", kept across "
                               "restarts in /etc/sysctl.d)")
                    .arg(getegid());
    if (raw)
        ways << QStringLiteral("give the program the right to ping: sudo setcap "
                               "cap_net_raw+ep %1")
                    .arg(HelperPathForRemedy());
    return QStringLiteral(". To allow pings, ") + ways.join(QStringLiteral(", or ")) +
           QLatin1Char('.');
}

IcmpHandle Fail(int error, const QString& why) {
    t_lastError = static_cast<std::uint32_t>(WinsockErrorFromErrno(error));
    t_createFailure = why;
    return INVALID_ICMP_HANDLE;
}

IcmpHandle Adopt(Opened opened, IcmpSocketKind kind) {
    if (!Configure(opened.fd, kind)) {
        const int error = errno;
        close(opened.fd);
        return Fail(error,
                    QStringLiteral("the ICMP socket cannot be set up (%1)").arg(ErrnoText(error)));
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        close(opened.fd);
        return Fail(error,
                    QStringLiteral("the ICMP socket cannot be set up (%1)").arg(ErrnoText(error)));
    }
    t_lastError = 0;
    t_createFailure.clear();
    return new IcmpEndpoint(opened.fd, wake, kind);
}

} // namespace

IcmpHandle IcmpCreateFile() {
    return IcmpCreateFile(g_defaultKind.load());
}

IcmpHandle IcmpCreateFile(IcmpSocketKind kind) {
    if (kind == IcmpSocketKind::Raw) {
        const Opened raw = OpenRawSocket();
        if (raw.fd >= 0)
            return Adopt(raw, kind);
        return Fail(raw.error,
                    RawRefusal(raw) + (Refused(raw.error) ? Remedy(false, true) : QString()));
    }
    const Opened datagram = OpenSocket(SOCK_DGRAM);
    if (datagram.fd >= 0)
        return Adopt(datagram, IcmpSocketKind::Datagram);
    if (kind == IcmpSocketKind::Datagram)
        return Fail(datagram.error,
                    DatagramRefusal(datagram.error) +
                        (datagram.error == EACCES ? Remedy(true, false) : QString()));
    // Which failures of the datagram socket are worth a raw socket:
    //   EACCES           our group is outside net.ipv4.ping_group_range, the usual case
    //                    (the default range "1 0" allows nobody, not even root);
    //   EPERM            a security module or sandbox refuses the datagram kind but might
    //                    still grant raw sockets to a holder of CAP_NET_RAW;
    //   EPROTONOSUPPORT, ESOCKTNOSUPPORT, EAFNOSUPPORT
    //                    a kernel built without datagram ICMP sockets.
    // Anything else (EMFILE, ENFILE, ENOBUFS, ENOMEM) is a shortage that a raw socket would
    // meet just the same, so it is reported as it is.
    // Which failures of the raw socket are worth the helper (see OpenRawSocket):
    //   EPERM, EACCES    this process lacks CAP_NET_RAW, which the helper may hold.
    // Anything else the helper would meet just the same.
    switch (datagram.error) {
    case EACCES:
    case EPERM:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    case EAFNOSUPPORT:
        break;
    default:
        return Fail(datagram.error, DatagramRefusal(datagram.error));
    }
    const Opened raw = OpenRawSocket();
    if (raw.fd >= 0)
        return Adopt(raw, IcmpSocketKind::Raw);
    const bool groupCanBeAllowed = datagram.error == EACCES;
    QString why = DatagramRefusal(datagram.error) + QStringLiteral(", and ") + RawRefusal(raw);
    if (Refused(raw.error))
        why += Remedy(groupCanBeAllowed, true);
    return Fail(raw.error, why);
}

std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions,
                           void* replyBuffer, std::uint32_t replySize, std::uint32_t timeout) {
    if (handle == INVALID_ICMP_HANDLE || (requestSize > 0 && requestData == nullptr)) {
        t_lastError = IP_BAD_REQ;
        return 0;
    }
    if (replyBuffer == nullptr || replySize < sizeof(ICMP_ECHO_REPLY) + requestSize) {
        t_lastError = IP_BUF_TOO_SMALL;
        return 0;
    }
    if (destination == INADDR_NONE_NET) {
        t_lastError = IP_BAD_DESTINATION;
        return 0;
    }

    Answer answer;
    const std::uint32_t status =
        handle->Exchange(destination, requestData, requestSize, requestOptions, &answer,
                         std::chrono::milliseconds(timeout));
    t_lastError = status;
    // A reply exists only when someone answered; a timeout or local failure leaves the
    // buffer as it was.
    if (!answer.answered)
        return 0;

    auto* out = static_cast<std::uint8_t*>(replyBuffer);
    const std::size_t room = replySize - sizeof(ICMP_ECHO_REPLY);
    const std::size_t copied = std::min({answer.dataSize, room, std::size_t{0xFFFF}});
    ICMP_ECHO_REPLY reply;
    reply.Address = answer.address;
    reply.Status = status;
    reply.RoundTripTime = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(answer.received - answer.sent)
            .count());
    reply.DataSize = static_cast<std::uint16_t>(copied);
    reply.Data = out + sizeof(ICMP_ECHO_REPLY);
    reply.Options.Ttl = answer.ttl;
    std::memcpy(out, &reply, sizeof reply);
    if (copied > 0)
        std::memcpy(out + sizeof(ICMP_ECHO_REPLY), answer.data, copied);
    return 1;
}

void IcmpAbandon(IcmpHandle handle) {
    if (handle != INVALID_ICMP_HANDLE)
        handle->Abandon();
}

bool IcmpCloseHandle(IcmpHandle handle) {
    if (handle == INVALID_ICMP_HANDLE)
        return false;
    delete handle;
    return true;
}

std::uint32_t IcmpGetLastError() {
    return t_lastError;
}

QString IcmpCreateFailure() {
    return t_createFailure;
}

IcmpSocketKind IcmpHandleSocketKind(IcmpHandle handle) {
    return handle == INVALID_ICMP_HANDLE ? IcmpSocketKind::Automatic : handle->Kind();
}

void IcmpSetSocketHelperFolder(const QString& folder) {
    std::lock_guard lock(g_helperMutex);
    g_helperFolder = folder;
}

void IcmpSetDefaultSocketKind(IcmpSocketKind kind) {
    g_defaultKind.store(kind);
}

IcmpSocketKind IcmpDefaultSocketKind() {
    return g_defaultKind.load();
}

} // namespace kivra::net
