#pragma once
// A routed network for traceroute tests, all inside namespaces the test makes:
//
//   client 10.200.21.1 - .2 r1 .22.1 - .2 r2 .23.1 - .2 r3 .24.1 - .2 dest
//
// Three forwarding routers that send ICMP errors without rate limit, and a DNS server
// (dnsmasq on the client's loopback, the client's only name server) that names every router
// address "rN.trace.test" and the destination "dest.trace.test". Options: r2 sends no ICMP
// errors at all, the destination ignores echo requests.
//
// A test body runs in the client namespace by starting with KIVRA_RUN_IN_TRACE_CLIENT(...):
// in the test process it builds the network and runs the same test again in a child inside
// the client namespace (whose resolv.conf names the DNS server); in that child it falls
// through to the rest of the body.

#include "support/netns.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kivra::test {

inline const char* const kTraceDestination = "dest.trace.test";
inline const char* const kTraceDestinationIp = "10.200.24.2";
// Who answers each hop: the routers' addresses towards the client, then the destination.
inline const QStringList kTraceHopIps{"10.200.21.2", "10.200.22.2", "10.200.23.2", "10.200.24.2"};
inline const QStringList kTraceHopNames{"r1.trace.test", "r2.trace.test", "r3.trace.test",
                                        "dest.trace.test"};

struct TraceNetworkOptions {
    bool silentRouter2 = false;
    bool destinationDropsEchoes = false;
};

class TraceNetwork {
public:
    explicit TraceNetwork(TraceNetworkOptions options);

    NetNamespace client{"trc"};
    NetNamespace r1{"tr1"};
    NetNamespace r2{"tr2"};
    NetNamespace r3{"tr3"};
    NetNamespace dest{"trd"};

private:
    std::vector<std::unique_ptr<VethPair>> m_links;
};

// True when Debian's traceroute is installed (the reference the hops are compared with).
bool TracerouteInstalled();
// The addresses `traceroute -I -n` reports for each hop to `host` ("*" for a silent hop), run
// in the calling process's network namespace.
QStringList TracerouteHops(const char* host);

} // namespace kivra::test

#define KIVRA_RUN_IN_TRACE_CLIENT(...)                                                             \
    do {                                                                                           \
        if (!::kivra::test::InNamespaceChild()) {                                                  \
            if (!::kivra::test::CanCreateNamespaces())                                             \
                GTEST_SKIP() << "needs root: builds network namespaces with routers and DNS";      \
            ::kivra::test::TraceNetwork network(::kivra::test::TraceNetworkOptions{__VA_ARGS__});  \
            const auto child = ::kivra::test::RunCurrentTestInNamespace(network.client);           \
            EXPECT_TRUE(::kivra::test::ChildPassed(child)) << child.output;                        \
            return;                                                                                \
        }                                                                                          \
    } while (0)
