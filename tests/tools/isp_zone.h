#pragma once
// A provider's address block for the Resolve and ISP Tree tests: dnsmasq inside a fresh network
// namespace answers on the namespace's loopback for "isp.test" and the reverse zone, with names
// for a handful of addresses of 10.200.60.0/24 and none for the rest. The namespace's hosts file
// names this machine, so its own name resolves too. Nothing is forwarded anywhere else.
//
// A test starts with KIVRA_RUN_IN_ISP_ZONE(): in the test process this builds the zone, runs the
// same test again in a child inside the namespace (where the system resolver reads the zone's
// resolv.conf and hosts file) and reports the child's result; in the child it falls through to
// the rest of the body.

#include "dns_zone.h"
#include "net/resolver.h"
#include "support/delaying_forwarder.h"
#include "support/netns.h"

#include <QString>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace kivra::test {

inline const QString kIspBlock = QStringLiteral("10.200.60.");

// The named addresses of the block, in address order: last byte and name.
inline const std::vector<std::pair<int, QString>> kIspNames{
    {1, QStringLiteral("gw.isp.test")},         {7, QStringLiteral("mail.isp.test")},
    {40, QStringLiteral("www.isp.test")},       {41, QStringLiteral("dns.isp.test")},
    {200, QStringLiteral("dial-200.isp.test")}, {255, QStringLiteral("edge.isp.test")},
};
// The host whose block is mapped: its address ends in .40.
inline const QString kIspHost = QStringLiteral("www.isp.test");
// A name with two addresses outside the block, the first one listed first.
inline const QString kPoolName = QStringLiteral("pool.isp.test");
inline const QString kPoolFirstAddress = QStringLiteral("10.200.61.9");
inline const QString kPoolSecondAddress = QStringLiteral("10.200.61.3");
inline const QString kUnknownIspName = QStringLiteral("nothing-here.isp.test");
// This machine's address in the namespace's hosts file.
inline const QString kLocalAddress = QStringLiteral("10.200.62.5");

class IspZone {
public:
    IspZone() : m_ns("isp") {
        m_ns.WriteResolvConf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        m_ns.WriteEtcFile("hosts", "127.0.0.1 localhost\n" + kLocalAddress.toStdString() + " " +
                                       net::GetHostName().toStdString() + "\n");
        std::vector<std::string> argv{
            "dnsmasq", "-k", "-C", "/dev/null", "--no-resolv", "--no-hosts", "--no-round-robin",
            "--pid-file=", "--listen-address=127.0.0.1", "--bind-interfaces", "--local=/isp.test/",
            // A missing name is "not found", not "try again".
            "--local=/in-addr.arpa/"};
        // A host record gives the name's address and the address's name.
        for (const auto& [last, name] : kIspNames)
            argv.push_back("--host-record=" + name.toStdString() + "," +
                           (kIspBlock + QString::number(last)).toStdString());
        for (const QString& address : {kPoolFirstAddress, kPoolSecondAddress})
            argv.push_back("--host-record=" + kPoolName.toStdString() + "," +
                           address.toStdString());
        Daemon& daemon = m_ns.StartDaemon(argv);
        if (!m_ns.WaitForListening(53, true))
            throw std::runtime_error("dnsmasq did not start: " + daemon.Log());
    }

    const NetNamespace& ns() const { return m_ns; }

private:
    NetNamespace m_ns;
};

// The zone's server behind a slow forwarder, for a test inside the zone: while it exists, the
// resolver asks the forwarder, which holds each query for the delay chosen for its question.
class SlowIspServer {
public:
    explicit SlowIspServer(DelayingForwarder::Delay delay)
        : m_forwarder(kForwarderAddress, 53, "127.0.0.1", 53, std::move(delay)) {
        // Rewritten in place (the namespace's file is mounted over it); the resolver reads it
        // again when it changes.
        UseServer(kForwarderAddress);
    }
    ~SlowIspServer() { UseServer("127.0.0.1"); }
    SlowIspServer(const SlowIspServer&) = delete;
    SlowIspServer& operator=(const SlowIspServer&) = delete;

    bool ok() const { return m_forwarder.ok(); }
    int Queries() const { return m_forwarder.Queries(); }

private:
    static constexpr const char* kForwarderAddress = "127.0.0.4";

    static void UseServer(const std::string& address) {
        std::ofstream("/etc/resolv.conf", std::ios::trunc)
            << "nameserver " << address << "\noptions timeout:1 attempts:1\n";
    }

    DelayingForwarder m_forwarder;
};

} // namespace kivra::test

#define KIVRA_RUN_IN_ISP_ZONE() KIVRA_RUN_IN_ZONE(::kivra::test::IspZone)
