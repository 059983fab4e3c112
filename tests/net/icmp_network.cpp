/*
 * Builds the namespaced networks and helpers the ICMP tests run on. ThreadInNamespace moves the
 * calling thread with setns and moves it back when destroyed. The network structs wire namespaces
 * with veth pairs, routes and sysctls. A raw-socket sniffer collects echo-request payloads, and
 * the capability helpers run code on a thread without CAP_NET_RAW. Namespaces are opened as
 * /run/netns/<name>, so each NetNamespace must exist there under its name.
 */
#include "icmp_network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kivra::test {

// The home namespace is opened first so the destructor can return to it. On failure, errno text is
// captured before close() can change errno, and both descriptors are closed before throwing.
ThreadInNamespace::ThreadInNamespace(const NetNamespace& ns) {
    m_home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/run/netns/" + ns.name();
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_home < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        const std::string why = std::strerror(errno);
        if (target >= 0)
            close(target);
        if (m_home >= 0)
            close(m_home);
        throw std::runtime_error("cannot enter " + ns.name() + ": " + why);
    }
    // Only the setns call needed this descriptor. The thread stays in the namespace.
    close(target);
}

ThreadInNamespace::~ThreadInNamespace() {
    if (setns(m_home, CLONE_NEWNET) != 0)
        std::abort(); // a test thread left in the wrong network must not go on
    close(m_home);
}

LoopbackNetwork::LoopbackNetwork() {
    ns.AllowUnprivilegedPing();
}

RoutedNetwork::RoutedNetwork() {
    clientLink = std::make_unique<VethPair>(&client, "c0", std::string(kClient) + "/24", &router,
                                            "r0", std::string(kRouter) + "/24");
    // The router's side of the target link has its own address, which the target uses as its
    // default gateway.
    targetLink = std::make_unique<VethPair>(&router, "r1", "10.200.2.254/24", &target, "t0",
                                            std::string(kTarget) + "/24");
    for (const NetNamespace* ns : {&client, &router, &target})
        ns->AllowUnprivilegedPing();
    router.EnableForwarding();
    router.DisableIcmpRateLimit();
    // Errors of the types in the mask pass through a per-source token bucket that, with no
    // rate limit, is left empty after each one; the bucket is shared with the limiter of
    // "unreachable" answers, which would then stay silent for a second.
    router.Sysctl("net.ipv4.icmp_ratemask", "0");
    router.Run({"ip", "route", "add", "unreachable", "10.200.4.0/24"});
    client.AddRoute("default", kRouter);
    client.Run({"ip", "route", "add", "unreachable", "10.200.9.0/24"});
    target.AddRoute("default", "10.200.2.254");
}

EchoRequestSniffer::EchoRequestSniffer(const NetNamespace& ns) {
    ThreadInNamespace inside(ns);
    // Opened inside `ns`, the socket stays there after `inside` returns the thread. It is
    // non-blocking so Requests can drain it and then wait with poll.
    m_fd = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0)
        throw std::runtime_error(std::string("sniffer socket: ") + std::strerror(errno));
    const int size = 4 << 20;
    // 4 << 20 is a 4 MiB receive buffer. The result is ignored, so if the call fails the default
    // size applies.
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
}

EchoRequestSniffer::~EchoRequestSniffer() {
    close(m_fd);
}

std::vector<std::vector<std::uint8_t>>
EchoRequestSniffer::Requests(std::chrono::milliseconds wait) {
    std::vector<std::vector<std::uint8_t>> requests;
    std::vector<std::uint8_t> packet(65536);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const ssize_t n = recv(m_fd, packet.data(), packet.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!requests.empty())
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        // The IHL nibble times 4 gives the IP header length: 0x45 gives 20. Only type 8, echo
        // request, is kept, so replies are skipped. The payload starts after the 8-byte ICMP
        // header.
        const std::size_t header = (packet[0] & 0x0F) * 4u;
        if (static_cast<std::size_t>(n) < header + 8 || packet[header] != 8)
            continue;
        requests.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(header + 8),
                              packet.begin() + n);
    }
    return requests;
}

bool DropNetRaw() {
    // Version 3 with pid 0 addresses the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << CAP_NET_RAW;
    // CAP_NET_RAW is below 32, so only the first 32-bit word holds it. Clearing it from
    // `permitted` means the thread cannot raise it again.
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

bool RunWithoutNetRaw(const std::function<void()>& body) {
    bool dropped = false;
    // A fresh thread keeps the caller's capabilities intact. `dropped` is safe to read after join,
    // which orders the worker's writes before the read.
    std::thread worker([&] {
        dropped = DropNetRaw();
        if (dropped)
            body();
    });
    worker.join();
    return dropped;
}

std::uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

} // namespace kivra::test
