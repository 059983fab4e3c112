/*
 * Builds the five-namespace chain declared in trace_network.h and the tools to check a trace
 * across it. The constructor links each pair of neighbours with a veth pair, adds routes in both
 * directions, makes r1 to r3 forward and send ICMP errors without rate limits, and applies the
 * options. It then starts dnsmasq on the client's loopback with the destination's address and a
 * PTR record for every router address, and throws if dnsmasq never listens on port 53. The two
 * free functions run traceroute as a reference and pull the hop addresses out of its output.
 */
#include "trace_network.h"

#include <QRegularExpression>
#include <stdexcept>

namespace kivra::test {

namespace {

std::string Cidr(const std::string& address) {
    return address + "/24";
}

} // namespace

TraceNetwork::TraceNetwork(TraceNetworkOptions options) {
    // Link n joins namespace n to namespace n + 1 on 10.200.(21 + n).0/24: .1 left, .2 right.
    const NetNamespace* chain[] = {&client, &r1, &r2, &r3, &dest};
    // Four links join five namespaces. For n = 2 the net is 10.200.23.x, with r2 on the "right"
    // end at .1 and r3 on the "left" end at .2.
    for (int n = 0; n < 4; ++n) {
        const std::string net = "10.200." + std::to_string(21 + n) + ".";
        m_links.push_back(std::make_unique<VethPair>(chain[n], "right", Cidr(net + "1"),
                                                     chain[n + 1], "left", Cidr(net + "2")));
    }
    client.AddRoute("default", "10.200.21.2");
    r1.AddRoute("default", "10.200.22.2");
    r2.AddRoute("default", "10.200.23.2");
    // r2's default route points onward to r3, so replies to the client's net need this route back
    // through r1's address on link 2.
    r2.AddRoute("10.200.21.0/24", "10.200.22.1");
    // r3 has no default route; it reaches both nets behind r2 through r2's address on link 3, and
    // it is directly on links 3 and 4.
    r3.AddRoute("10.200.21.0/24", "10.200.23.1");
    r3.AddRoute("10.200.22.0/24", "10.200.23.1");
    // This single route back through r3 covers every earlier link, so replies from dest reach the
    // client.
    dest.AddRoute("default", "10.200.24.1");
    for (const NetNamespace* router : {&r1, &r2, &r3}) {
        router->EnableForwarding();
        router->DisableIcmpRateLimit();
        // Shared token buckets would silence "time exceeded" for a second after each one.
        router->Sysctl("net.ipv4.icmp_ratemask", "0");
    }
    // Only packets that r2 makes itself are blackholed, because forwarded packets arrive on a veth
    // and not on "lo", so they skip table 100.
    if (options.silentRouter2) {
        // Packets r2 makes itself (its ICMP errors) are looked up with input interface "lo";
        // those find a black hole for the client, while forwarded packets pass as before.
        r2.Run({"ip", "rule", "add", "iif", "lo", "lookup", "100", "pref", "100"});
        r2.Run({"ip", "route", "add", "blackhole", "10.200.21.0/24", "table", "100"});
    }
    if (options.destinationDropsEchoes)
        dest.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");

    // The client's only name server is the local dnsmasq, with a 1-second timeout and 2 attempts.
    client.WriteResolvConf("nameserver 127.0.0.1\noptions timeout:1 attempts:2\n");
    client.WriteEtcFile("hosts", "127.0.0.1 localhost\n");
    // dnsmasq reads no config file, no upstream servers and no hosts file. The --local domains are
    // answered only from the records given here, so an unknown name is refused locally and not
    // forwarded.
    std::vector<std::string> argv{"dnsmasq",
                                  "-k",
                                  "-C",
                                  "/dev/null",
                                  "--no-resolv",
                                  "--no-hosts",
                                  "--pid-file=",
                                  "--listen-address=127.0.0.1",
                                  "--bind-interfaces",
                                  "--local=/trace.test/",
                                  "--local=/in-addr.arpa/",
                                  std::string("--host-record=") + kTraceDestination + "," +
                                      kTraceDestinationIp};
    for (int router = 1; router <= 3; ++router) {
        const std::string name = "r" + std::to_string(router) + ".trace.test";
        // Both addresses of router n: .2 on link n - 1 and .1 on link n.
        for (const std::string& ptr : {"2." + std::to_string(20 + router) + ".200.10",
                                       "1." + std::to_string(21 + router) + ".200.10"})
            argv.push_back("--ptr-record=" + ptr + ".in-addr.arpa," + name);
    }
    Daemon& dns = client.StartDaemon(argv);
    // If dnsmasq is not listening, the error carries the daemon's log, so the test fails with the
    // reason.
    if (!client.WaitForListening(53, true))
        throw std::runtime_error("dnsmasq did not start: " + dns.Log());
}

// Installed means that `traceroute --version` ran and exited with 0.
bool TracerouteInstalled() {
    return RunCommand({"traceroute", "--version"}).exitCode == 0;
}

// Sends ICMP echo probes, prints numeric addresses, uses one probe per hop, waits 2 seconds per
// probe and goes at most 8 hops.
QStringList TracerouteHops(const char* host) {
    const CommandResult result =
        RunCommand({"traceroute", "-I", "-n", "-q", "1", "-w", "2", "-m", "8", host});
    QStringList hops;
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\s+(\\S+)"));
    for (const QString& text : QString::fromStdString(result.output).split(QLatin1Char('\n'))) {
        const auto match = line.match(text);
        if (match.hasMatch())
            hops.append(match.captured(2));
    }
    return hops;
}

} // namespace kivra::test
