#pragma once
// Networks for the ICMP echo tests, all inside namespaces the test makes: a thread can step
// into one to open its ICMP sockets there, a routed network gives a router that answers with
// ICMP errors, and a sniffer sees the echo requests that were really sent.

#include "net/icmp_echo.h"
#include "support/netns.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kivra::net {

// Names the socket kind in test names and listings (PrintTo is found by argument-dependent
// lookup).
inline const char* KindName(IcmpSocketKind kind) {
    return kind == IcmpSocketKind::Raw        ? "Raw"
           : kind == IcmpSocketKind::Datagram ? "Datagram"
                                              : "Automatic";
}

inline void PrintTo(IcmpSocketKind kind, std::ostream* os) {
    *os << KindName(kind);
}

} // namespace kivra::net

// For tests that build namespaces or open raw sockets; `test` names kivra::test.
#define SKIP_UNLESS_ROOT()                                                                         \
    if (!test::CanCreateNamespaces())                                                              \
    GTEST_SKIP() << "needs root: builds network namespaces and opens raw ICMP sockets"

namespace kivra::test {

// Moves the calling thread into a network namespace, and back when it goes out of scope.
// Sockets opened meanwhile keep working in that namespace from any thread.
class ThreadInNamespace {
public:
    explicit ThreadInNamespace(const NetNamespace& ns);
    ~ThreadInNamespace();
    ThreadInNamespace(const ThreadInNamespace&) = delete;
    ThreadInNamespace& operator=(const ThreadInNamespace&) = delete;

private:
    int m_home = -1;
};

// A namespace with only its loopback, where every group may open datagram ICMP sockets.
struct LoopbackNetwork {
    LoopbackNetwork();
    NetNamespace ns{"icmplo"};
};

// client 10.200.1.1 --- 10.200.1.254 router 10.200.2.254 --- 10.200.2.1 target
//
// The router forwards, sends ICMP errors without rate limit, has no route to 10.200.3.0/24
// (network unreachable) and an "unreachable" route for 10.200.4.0/24 (host unreachable). The
// client's only route goes through the router, except for 10.200.9.0/24, which it refuses
// itself. Every namespace allows datagram ICMP sockets.
struct RoutedNetwork {
    RoutedNetwork();

    static constexpr const char* kClient = "10.200.1.1";
    static constexpr const char* kRouter = "10.200.1.254";
    static constexpr const char* kTarget = "10.200.2.1";
    static constexpr const char* kNoRouteAtRouter = "10.200.3.1";
    static constexpr const char* kUnreachableAtRouter = "10.200.4.1";
    static constexpr const char* kNoRouteAtClient = "10.200.9.1";

    NetNamespace client{"icmpc"};
    NetNamespace router{"icmpr"};
    NetNamespace target{"icmpt"};
    std::unique_ptr<VethPair> clientLink;
    std::unique_ptr<VethPair> targetLink;
};

// A raw ICMP socket in a namespace that records the echo requests arriving there (on the
// loopback it sees every request the namespace sends to itself).
class EchoRequestSniffer {
public:
    explicit EchoRequestSniffer(const NetNamespace& ns);
    ~EchoRequestSniffer();
    EchoRequestSniffer(const EchoRequestSniffer&) = delete;
    EchoRequestSniffer& operator=(const EchoRequestSniffer&) = delete;

    // The payloads of the echo requests received so far, waiting up to `wait` for the first.
    std::vector<std::vector<std::uint8_t>> Requests(std::chrono::milliseconds wait);

private:
    int m_fd = -1;
};

// Takes CAP_NET_RAW from the calling thread for good, and from the threads it starts later
// (capabilities belong to a thread). False when it could not.
bool DropNetRaw();
// Runs `body` on a new thread whose effective and permitted capabilities lack CAP_NET_RAW
// (capabilities belong to a thread), and waits for it. Returns false when the capability could
// not be dropped.
bool RunWithoutNetRaw(const std::function<void()>& body);

// IPv4 text to network byte order.
std::uint32_t Ip(const char* dotted);

} // namespace kivra::test
