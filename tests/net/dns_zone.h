#pragma once
// A private DNS zone for lookup tests: dnsmasq inside a fresh network namespace, answering on
// the namespace's own loopback for "kivra.test" and the reverse zone, with the namespace's
// resolv.conf pointing at it. Nothing is forwarded anywhere else.
//
// A test that needs it starts with KIVRA_RUN_IN_DNS_ZONE(): in the test process this builds the
// zone, runs the same test again in a child inside the namespace (where the system resolver
// reads the zone's resolv.conf) and reports the child's result; in the child it falls through
// to the rest of the body.

#include "support/netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kivra::test {

// The zone's records. The several addresses of "multi" are in an order that neither sorting
// nor moving the reachable (loopback) one to the front leaves unchanged.
inline const std::vector<std::string> kMultiAddresses{"198.51.100.7", "10.200.1.4", "203.0.113.5",
                                                      "127.0.0.9"};
inline const char* const kMultiName = "multi.kivra.test";
inline const char* const kSingleName = "one.kivra.test";
inline const char* const kSingleAddress = "10.200.7.9";
inline const char* const kUnknownName = "nothing-here.kivra.test";
inline const char* const kAddressWithoutName = "10.200.7.10";
// Known only to the namespace's hosts file, not to dnsmasq (which reads no hosts file).
inline const char* const kHostsFileName = "from-hosts-file.kivra.test";
inline const char* const kHostsFileAddress = "10.200.9.9";
// The first name server of the zone's resolv.conf. Nothing listens there, so the resolver
// moves on to dnsmasq at once; a test that binds a silent UDP socket to it makes every lookup
// wait one second first (the resolver's time-out), which keeps a lookup pending on demand.
inline const char* const kSlowServerAddress = "127.0.0.3";

class DnsZone {
public:
    DnsZone() : m_ns("dns") {
        m_ns.WriteResolvConf(std::string("nameserver ") + kSlowServerAddress +
                             "\nnameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        m_ns.WriteEtcFile("hosts", std::string("127.0.0.1 localhost\n") + kHostsFileAddress + " " +
                                       kHostsFileName + "\n");
        std::vector<std::string> argv{"dnsmasq",
                                      "-k",
                                      "-C",
                                      "/dev/null",
                                      "--no-resolv",
                                      "--no-hosts",
                                      "--no-round-robin",
                                      "--pid-file=", // none: zones run side by side
                                      "--listen-address=127.0.0.1",
                                      "--bind-interfaces",
                                      "--local=/kivra.test/",
                                      "--local=/in-addr.arpa/",
                                      std::string("--host-record=") + kSingleName + "," +
                                          kSingleAddress};
        for (const auto& address : kMultiAddresses)
            argv.push_back(std::string("--host-record=") + kMultiName + "," + address);
        m_daemon = &m_ns.StartDaemon(argv);
        if (!m_ns.WaitForListening(53, true))
            throw std::runtime_error("dnsmasq did not start: " + m_daemon->Log());
    }

    const NetNamespace& ns() const { return m_ns; }

private:
    NetNamespace m_ns;
    Daemon* m_daemon = nullptr;
};

// A UDP socket on the zone's first name server address that never answers: while it exists,
// each lookup waits out the resolver's one-second time-out before dnsmasq answers it.
class SilentNameServer {
public:
    SilentNameServer() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(53);
        sa.sin_addr.s_addr = inet_addr(kSlowServerAddress);
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~SilentNameServer() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool bound() const { return m_bound; }

    // How many lookups have asked this server so far (never waits). Each lookup asks from a
    // socket of its own, so lookups are told apart by their source port.
    int Lookups() {
        for (;;) {
            char packet[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            if (recvfrom(m_fd, packet, sizeof packet, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &len) < 0)
                break;
            m_sources.insert(ntohs(from.sin_port));
        }
        return static_cast<int>(m_sources.size());
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    std::set<int> m_sources;
};

} // namespace kivra::test

// In the test process, builds a `Zone` (a class with ns(), the namespace of its DNS server), runs
// the current test again in a child inside that namespace and reports the child's result; in
// the child, falls through to the rest of the test's body.
#define KIVRA_RUN_IN_ZONE(Zone)                                                                    \
    do {                                                                                           \
        if (!::kivra::test::InNamespaceChild()) {                                                  \
            if (!::kivra::test::CanCreateNamespaces())                                             \
                GTEST_SKIP() << "needs root: builds a network namespace with its own DNS server";  \
            Zone zone;                                                                             \
            const auto child = ::kivra::test::RunCurrentTestInNamespace(zone.ns());                \
            EXPECT_TRUE(::kivra::test::ChildPassed(child)) << child.output;                        \
            return;                                                                                \
        }                                                                                          \
    } while (0)

#define KIVRA_RUN_IN_DNS_ZONE() KIVRA_RUN_IN_ZONE(::kivra::test::DnsZone)
