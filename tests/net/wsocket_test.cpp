// TWSocket against real loopback peers (plain POSIX sockets in the test) and against a real DNS
// server in a private namespace.
#include "dns_zone.h"
#include "icmp_network.h"
#include "net/winsock.h"
#include "net/wsockbuf.h"
#include "net/wsocket.h"
#include "support/event_loop.h"
#include "support/loopback_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kivra::net;

namespace {

using kivra::test::LoopbackPeer;
using kivra::test::PumpFor;
using kivra::test::PumpUntil;
using kivra::test::RefusingPort;

// Turns a TSocketState into the recorder's text by indexing the array directly, so the array must
// follow the enum's order from the first state to wsClosed.
const char* StateName(TSocketState s) {
    static const char* const names[] = {"invalid",   "opened",    "bound",     "connecting",
                                        "connected", "accepting", "listening", "closed"};
    return names[s];
}

// Records the socket's events, in order, as short texts.
struct Recorder {
    // Events as texts in arrival order, such as "state connecting" or "closed 0", compared whole
    // in several tests.
    std::vector<std::string> events;
    int dataSent = 0;
    int sessionClosed = 0;

    // Replaces the socket's four handlers. A test that assigns one of them afterwards, as the
    // reconnect test does, has to record for itself.
    void Attach(TWSocket& s) {
        // Only the new state is kept; the previous one is dropped.
        s.OnChangeState = [this](QObject*, TSocketState, TSocketState now) {
            events.push_back(std::string("state ") + StateName(now));
        };
        s.OnSessionConnected = [this](QObject*, std::uint16_t e) {
            events.push_back("connected " + std::to_string(e));
        };
        s.OnSessionClosed = [this](QObject*, std::uint16_t e) {
            ++sessionClosed;
            events.push_back("closed " + std::to_string(e));
        };
        s.OnDataSent = [this](QObject*, std::uint16_t e) {
            ++dataSent;
            events.push_back("sent " + std::to_string(e));
        };
    }
    // Asks whether an event occurred at any point, whatever its place in the order.
    bool Has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

// A socket connected to a loopback peer, with the connection settled (the connect and its
// first writable notice handled) and the peer's end accepted.
struct Connected {
    // Declared before the socket, so the socket is destroyed first and the peer's end stays open
    // until then.
    LoopbackPeer peer;
    TWSocket socket;
    Recorder rec;

    // The size is handed to the peer; the slow-reader tests use 4096 so that the loopback path
    // fills up quickly.
    explicit Connected(int peerReceiveBuffer = 0) : peer(peerReceiveBuffer) {}

    // Attaches the recorder before Connect so the state changes of the connect are seen. It then
    // accepts on the peer and waits for "connected 0".
    void Open() {
        ASSERT_TRUE(peer.ok());
        rec.Attach(socket);
        socket.SetAddr(QStringLiteral("127.0.0.1"));
        socket.SetPort(peer.port());
        socket.SetProto(QStringLiteral("tcp"));
        socket.Connect();
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(PumpUntil([&] { return rec.Has("connected 0"); }));
        // Lets the connect's first writable notice be handled now, so none of its events leak into
        // the test's own record after the clear.
        PumpFor(50);
        ASSERT_EQ(socket.State(), wsConnected);
        rec.events.clear();
        rec.dataSent = 0;
    }
};

// Returns the ESocketException's message, or a marker text that makes a missing raise show up in
// the comparison. Any other exception type passes through and fails the test.
std::string What(const std::function<void()>& f) {
    try {
        f();
    } catch (const ESocketException& e) {
        return e.what();
    }
    return "(nothing raised)";
}

} // namespace

// --- the send chunk -------------------------------------------------------------------------

TEST(SendChunk, FillsDrainsAndStartsOver) {
    // A size of 0 gives the default size of 1514 bytes.
    TBuffer chunk(0);
    EXPECT_EQ(chunk.BufSize(), 1514);
    const std::string big(2000, 'x');
    // Of 2000 bytes only 1514 fit, and a full chunk then accepts nothing at all.
    EXPECT_EQ(chunk.Write(big.data(), 2000), 1514); // takes only what fits
    EXPECT_EQ(chunk.Write("y", 1), 0);
    int length = 0;
    // Peek returns the unread bytes and reports how many there are through its argument.
    chunk.Peek(length);
    EXPECT_EQ(length, 1514);
    EXPECT_EQ(chunk.Remove(1000), 1000);
    const char* rest = chunk.Peek(length);
    EXPECT_EQ(length, 514);
    EXPECT_EQ(rest[0], 'x');
    // Removing 5000 from 514 unread bytes removes 514 and empties the chunk.
    EXPECT_EQ(chunk.Remove(5000), 514); // at most what is unread
    EXPECT_EQ(chunk.WrCount(), 0);      // drained: refillable from the front
    EXPECT_EQ(chunk.Write("abc", 3), 3);
    // Shrinking to 2 keeps the first 2 unread bytes, so "abc" becomes "ab".
    chunk.SetBufSize(2); // keeps what still fits
    const char* kept = chunk.Peek(length);
    EXPECT_EQ(std::string(kept, static_cast<std::size_t>(length)), "ab");
}

// --- texts, resolvers and property rules ----------------------------------------------------

TEST(SocketTexts, ErrorTextTable) {
    // 10000 equals WSABASEERR itself, which has no text, like a negative number or a number for an
    // errno with no counterpart.
    const std::pair<int, const char*> cases[] = {
        {0, "No Error"},
        {WSAEWOULDBLOCK, "Operation would block"},
        {WSAECONNREFUSED, "Connection refused"},
        {WSAEREMOTE, "Too many levels of remote in path"},
        {WSANO_DATA, "No Data"},
        // Numbers without a text of their own.
        {10000, "Not a WinSock error"},
        {-1, "Not a WinSock error"},
        {kUnmappedErrnoBase + ENOENT, "Not a WinSock error"},
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(WSocketErrorText(number).toStdString(), text) << number;

    std::set<int> codes;
    // The table's rules: every code appears once, is 0 or lies between WSABASEERR and 12000, and
    // has its own non-empty text that differs from the fallback.
    for (const WinsockErrorText& row : WinsockErrorTexts()) {
        EXPECT_TRUE(codes.insert(row.code).second) << row.code << " twice";
        EXPECT_TRUE(row.code == 0 || (row.code > WSABASEERR && row.code < 12000)) << row.code;
        EXPECT_GT(std::strlen(row.text), 0u) << row.code;
        EXPECT_NE(std::string(row.text), "Not a WinSock error") << row.code;
    }
    // Every failure of the system that has a Windows Sockets number is shown with its text.
    for (int e = 1; e < 134; ++e) {
        // The errnos from 1 to 133 are checked. Each one that maps below kUnmappedErrnoBase must
        // have a row in the table, so no mapped failure is shown with the fallback text.
        const int number = WinsockErrorFromErrno(e);
        if (number < kUnmappedErrnoBase) {
            EXPECT_EQ(codes.count(number), 1u) << "errno " << e;
        }
    }
}

TEST(SocketTexts, ErrnoBecomesTheWindowsSocketsNumber) {
    // As the last three cases show, an errno without a counterpart becomes 20000 plus the errno.
    // For ENOENT (2) that gives 20002.
    const std::pair<int, int> cases[] = {
        {EWOULDBLOCK, 10035},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},
        {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065},
        {EINVAL, 10022},
        {EINTR, 10004},
        {ENETDOWN, 10050},
        {EHOSTDOWN, 10064},
        // Without a counterpart: clear of every Windows Sockets number.
        {EDEADLK, 20000 + EDEADLK},
        {ENODATA, 20000 + ENODATA},
        {ENOENT, 20000 + ENOENT},
    };
    for (const auto& [posix, winsock] : cases)
        EXPECT_EQ(WinsockErrorFromErrno(posix), winsock) << posix;

    // No two causes share a number, except those that mean the same to a caller.
    const std::set<std::set<int>> alike{
        {EACCES, EPERM}, {EMFILE, ENFILE}, {ECONNRESET, EPIPE}, {ENOBUFS, ENOMEM}};
    // Groups errnos 1 to 133 by the number each one maps to.
    std::map<int, std::set<int>> causes;
    for (int e = 1; e < 134; ++e)
        causes[WinsockErrorFromErrno(e)].insert(e);
    // ECONNRESET and EPIPE share 10054 and pass because that pair is listed in alike. Any other
    // group larger than one fails.
    for (const auto& [number, errnos] : causes)
        EXPECT_TRUE(errnos.size() == 1 || alike.count(errnos) == 1) << number;
}

TEST(SocketResolvers, AnswersAndMessages) {
    // The leading digits make the port, so "8080abc" gives 8080.
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("80"), QStringLiteral("tcp")), 80);
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("8080abc"), QStringLiteral("tcp")), 8080);
    EXPECT_EQ(WSocketResolveProto(QStringLiteral("tcp")), IPPROTO_TCP);
    // Spaces around a protocol name are trimmed, and a number such as "17" is taken as the
    // protocol number.
    EXPECT_EQ(WSocketResolveProto(QStringLiteral(" udp ")), IPPROTO_UDP);
    EXPECT_EQ(WSocketResolveProto(QStringLiteral("17")), 17);
    EXPECT_EQ(InetNtoa(WSocketResolveHost(QStringLiteral(" 127.0.0.1 "))).toStdString(),
              "127.0.0.1");
    // The all-ones address is not an error; it comes back as INADDR_NONE_NET.
    EXPECT_EQ(WSocketResolveHost(QStringLiteral("255.255.255.255")), INADDR_NONE_NET);

    // Each call must raise exactly this message, so any change to the text of a failure shows up
    // here.
    const std::pair<std::function<void()>, std::string> failures[] = {
        {[] { WSocketResolveHost(QString()); }, "WSocketResolveHost: '' Invalid Hostname."},
        {[] { WSocketResolveHost(QString(257, QLatin1Char('a'))); },
         "WSocketResolveHost: '" + std::string(257, 'a') + "' Invalid Hostname."},
        {[] { WSocketResolveHost(QStringLiteral("1host.example")); },
         "WSocketResolveHost: '1host.example' Invalid IP address."},
        {[] { WSocketResolvePort(QString(), QStringLiteral("tcp")); },
         "WSocketResolvePort: Invalid Port."},
        {[] { WSocketResolvePort(QString(32, QLatin1Char('1')), QStringLiteral("tcp")); },
         "WSocketResolvePort: Invalid Port."},
        // A port beyond 65535 is refused instead of wrapping round to another port.
        {[] { WSocketResolvePort(QStringLiteral("70000"), QStringLiteral("tcp")); },
         "WSocketResolvePort: Invalid Port."},
        {[] { WSocketResolvePort(QStringLiteral("no-such-service"), QStringLiteral("tcp")); },
         "WSocketResolvePort: Cannot convert port 'no-such-service'"},
        // Only ASCII digits make a number; other scripts' digits are looked up as a name.
        {[] { WSocketResolvePort(QStringLiteral("\u0663"), QStringLiteral("tcp")); },
         "WSocketResolvePort: Cannot convert port '\u0663'"},
        {[] { WSocketResolveProto(QString()); }, "WSocketResolveProto: Invalid Protocol."},
        {[] { WSocketResolveProto(QStringLiteral("nosuchproto")); },
         "WSocketResolveProto: Cannot convert protocol 'nosuchproto'"},
    };
    // Each failing call runs through What, so one that raises nothing shows "(nothing raised)"
    // against the expected message.
    for (const auto& [call, message] : failures)
        EXPECT_EQ(What(call), message);
}

TEST(SocketProperties, ConnectChecksAndClosedOnlyChanges) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    TWSocket s;
    EXPECT_EQ(s.State(), wsClosed);
    EXPECT_EQ(s.Proto().toStdString(), "tcp");
    EXPECT_EQ(s.LocalPort().toStdString(), "0");
    // Connect checks the port first, then the address, then the protocol; each step gives one more
    // property and gets the next message.
    EXPECT_EQ(What([&] { s.Connect(); }), "Connect: No Port Specified");
    s.SetPort(peer.port());
    EXPECT_EQ(What([&] { s.Connect(); }), "Connect: No IP Address Specified");
    s.SetProto(QString());
    // The bad address is accepted when set and only fails when Connect resolves it, with "connect:
    // " put in front of the resolver's message.
    s.SetAddr(QStringLiteral("1host.example"));
    EXPECT_EQ(What([&] { s.Connect(); }), "Connect: No Protocol Specified");
    s.SetProto(QStringLiteral("tcp"));
    EXPECT_EQ(What([&] { s.Connect(); }),
              "connect: WSocketResolveHost: '1host.example' Invalid IP address.");

    s.SetAddr(QStringLiteral("  127.0.0.1  "));
    EXPECT_EQ(s.Addr().toStdString(), "127.0.0.1"); // stored trimmed
    s.Connect();
    // A second Connect while the first is still connecting is refused.
    EXPECT_EQ(What([&] { s.Connect(); }), "Connect: Socket already in use");
    ASSERT_TRUE(PumpUntil([&] { return s.State() == wsConnected; }));
    // Setting a property to the text it already holds passes while connected; any other value
    // raises, as the lines below show for each property.
    s.SetAddr(QStringLiteral("127.0.0.1")); // the same text: accepted silently
    s.SetPort(peer.port());
    EXPECT_EQ(What([&] { s.SetAddr(QStringLiteral("127.0.0.2")); }),
              "Cannot change Addr if not closed");
    EXPECT_EQ(What([&] { s.SetPort(QStringLiteral("81")); }), "Cannot change Port if not closed");
    EXPECT_EQ(What([&] { s.SetProto(QStringLiteral("udp")); }),
              "Cannot change Proto if not closed");
    EXPECT_EQ(What([&] { s.SetLocalPort(QStringLiteral("0")); }),
              "Cannot change LocalPort if not closed");
    // 7 is not a valid set of send flags, and it raises even though the socket is connected.
    EXPECT_EQ(What([&] { s.SetSendFlags(static_cast<TSocketSendFlags>(7)); }), "Invalid SendFlags");

    // Every close resets: the port must be given again before the next Connect.
    s.Close();
    // After Close, Port still returns the text, yet Connect reports no port, so a caller must set
    // the port again.
    EXPECT_EQ(s.Port(), peer.port());                                    // the text stays...
    EXPECT_EQ(What([&] { s.Connect(); }), "Connect: No Port Specified"); // ...but unassigned

    int errors = 0;
    s.OnError = [&](QObject*) { ++errors; };
    // Once OnError is assigned, the same failure goes to the handler once and nothing is raised.
    s.Connect(); // with OnError assigned nothing is raised
    EXPECT_EQ(errors, 1);
}

TEST(SocketProperties, LayersThatAreNotBuiltRefuseInsteadOfPassingThrough) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    TWSocket s;
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(peer.port());
    EXPECT_EQ(What([&] { s.SetSocksLevel(QStringLiteral("6")); }),
              "Invalid socks level. Must be 4, 4A or 5.");
    // "4A" is one of the accepted levels, alongside 4 and 5.
    s.SetSocksLevel(QStringLiteral("4A"));

    // With a SOCKS server set, nothing reaches the destination past the proxy.
    s.SetSocksServer(QStringLiteral(" 127.0.0.1 "));
    // With a SOCKS server set, Connect refuses both TCP and UDP and Listen refuses too. The state
    // stays closed, and the peer sees no connection within 100 ms.
    EXPECT_EQ(What([&] { s.Connect(); }), "socks server connections are not available");
    s.SetProto(QStringLiteral("udp"));
    EXPECT_EQ(What([&] { s.Connect(); }), "tcp is the only protocol supported thru socks server");
    EXPECT_EQ(What([&] { s.Listen(); }), "listening is not supported thru socks server");
    EXPECT_EQ(s.State(), wsClosed);
    s.SetProto(QStringLiteral("tcp"));
    EXPECT_FALSE(peer.Accept(100));

    // Without one, Connect goes straight to the destination.
    s.SetSocksServer(QString());
    // With the server cleared, the same settings connect straight to the peer.
    s.Connect();
    EXPECT_TRUE(peer.Accept());

    // Line mode cannot be switched on: received bytes would not come as the lines expected.
    EXPECT_EQ(What([&] { s.SetLineMode(true); }), "line mode is not available");
    EXPECT_NO_THROW(s.SetLineMode(false));
    EXPECT_FALSE(s.LineMode());
}

// --- name lookups ---------------------------------------------------------------------------

TEST(SocketLookup, DottedAddressAnswersBeforeReturning) {
    TWSocket s;
    std::vector<int> errors;
    s.OnDnsLookupDone = [&](QObject* sender, std::uint16_t e) {
        EXPECT_EQ(sender, &s);
        errors.push_back(e);
    };
    // "0x7f.1" is the hex first part, 127, and a 24-bit last part, 1, which gives 127.0.0.1.
    s.DnsLookup(QStringLiteral("0x7f.1")); // a dotted address in one of its other spellings
    // A dotted address is answered from inside DnsLookup, before it returns, and leaves the result
    // list empty.
    ASSERT_EQ(errors, std::vector<int>{0});
    EXPECT_EQ(s.DnsResult().toStdString(), "127.0.0.1");
    EXPECT_TRUE(s.DnsResultList().isEmpty());
}

TEST(SocketLookup, EmptyNameRaisesOrReportsThroughOnError) {
    TWSocket s;
    std::vector<std::string> log;
    s.OnDnsLookupDone = [&](QObject*, std::uint16_t e) {
        log.push_back("done " + std::to_string(e));
    };
    // Without OnError an empty name raises and no done event follows.
    EXPECT_EQ(What([&] { s.DnsLookup(QString()); }), "DNS lookup: invalid host name.");
    EXPECT_TRUE(log.empty());
    s.OnError = [&](QObject*) { log.push_back("error"); };
    s.DnsLookup(QString());
    // With OnError set, the handler runs first, and then the lookup reports done with 10022, the
    // Windows Sockets number for EINVAL.
    EXPECT_EQ(log, (std::vector<std::string>{"error", "done 10022"}));
}

TEST(SocketLookup, ForwardLookupFillsTheResultListInOrder) {
    KIVRA_RUN_IN_DNS_ZONE();
    TWSocket s;
    std::vector<int> errors;
    s.OnDnsLookupDone = [&](QObject*, std::uint16_t e) { errors.push_back(e); };
    s.DnsLookup(QString::fromUtf8(kivra::test::kMultiName));
    // A real name is answered later from the event loop, never from inside DnsLookup.
    EXPECT_TRUE(errors.empty()); // a name is answered later, from the event loop
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{0});
    std::vector<std::string> got;
    for (const auto& a : s.DnsResultList())
        got.push_back(a.toStdString());
    // The result list keeps the order the server gave, and DnsResult is its first entry.
    EXPECT_EQ(got, kivra::test::kMultiAddresses);
    EXPECT_EQ(s.DnsResult().toStdString(), kivra::test::kMultiAddresses.front());

    errors.clear();
    s.DnsLookup(QString::fromUtf8(kivra::test::kUnknownName));
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    // An unknown name reports WSAHOST_NOT_FOUND and clears both the single result and the list.
    EXPECT_EQ(errors, std::vector<int>{WSAHOST_NOT_FOUND});
    EXPECT_TRUE(s.DnsResult().isEmpty());
    EXPECT_TRUE(s.DnsResultList().isEmpty());
}

TEST(SocketLookup, CancelAndReplaceDropTheEarlierLookup) {
    KIVRA_RUN_IN_DNS_ZONE();
    // Every lookup now waits out a silent first name server, so each stays pending a while.
    kivra::test::SilentNameServer slow;
    ASSERT_TRUE(slow.bound());

    TWSocket s;
    std::vector<int> errors;
    s.OnDnsLookupDone = [&](QObject*, std::uint16_t e) { errors.push_back(e); };
    s.DnsLookup(QString::fromUtf8(kivra::test::kSingleName));
    // Cancelled while the worker waits for the name server, so its result comes late.
    ASSERT_TRUE(PumpUntil([&] { return slow.Lookups() >= 1; }));
    // Cancelling reports WSAEINTR at once; a second cancel has nothing pending and reports
    // nothing.
    s.CancelDnsLookup();
    EXPECT_EQ(errors, std::vector<int>{WSAEINTR}); // at once
    s.CancelDnsLookup();                           // nothing pending: nothing happens
    EXPECT_EQ(errors.size(), 1u);

    // A second lookup replaces a pending one silently: only the second reports.
    s.DnsLookup(QString::fromUtf8(kivra::test::kUnknownName));
    ASSERT_TRUE(PumpUntil([&] { return slow.Lookups() >= 2; }));
    s.DnsLookup(QString::fromUtf8(kivra::test::kMultiName));
    ASSERT_TRUE(PumpUntil([&] { return errors.size() >= 2; }));
    // Once the cancelled and the replaced lookups are out of the resolver, whatever they would
    // report is already queued.
    ASSERT_TRUE(PumpUntil([] { return LookupsRunning() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, (std::vector<int>{WSAEINTR, 0}));
    EXPECT_EQ(s.DnsResult().toStdString(), kivra::test::kMultiAddresses.front());
}

TEST(SocketLookup, ReverseLookups) {
    KIVRA_RUN_IN_DNS_ZONE();
    // The blocking reverse lookup returns the entry, or no value with the error written through
    // its second argument.
    const auto entry = WSocketHostByAddr(QString::fromUtf8(kivra::test::kSingleAddress));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name.toStdString(), kivra::test::kSingleName);
    int error = 0;
    EXPECT_FALSE(WSocketHostByAddr(QString::fromUtf8(kivra::test::kAddressWithoutName), &error));
    EXPECT_EQ(error, WSAHOST_NOT_FOUND);

    TWSocket s;
    std::vector<int> errors;
    s.OnDnsLookupDone = [&](QObject*, std::uint16_t e) { errors.push_back(e); };
    s.ReverseDnsLookup(QString::fromUtf8(kivra::test::kSingleAddress));
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{0});
    EXPECT_EQ(s.DnsResult().toStdString(), kivra::test::kSingleName);
    // A reverse lookup leaves exactly the name in the list.
    EXPECT_EQ(s.DnsResultList(), QStringList{s.DnsResult()});
}

// --- connections ----------------------------------------------------------------------------

TEST(SocketConnection, RefusedConnectionEventOrder) {
    RefusingPort refusing;
    TWSocket s;
    Recorder rec;
    rec.Attach(s);
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(refusing.port());
    s.Connect();
    ASSERT_TRUE(PumpUntil([&] { return rec.sessionClosed > 0; }));
    PumpFor(50);
    // A refused connect still passes through "state connected". It reports connected with 10061
    // (connection refused) and then closes with "closed 0".
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"state opened", "state connecting", "state connected",
                                        "connected 10061", "state closed", "closed 0"}));
    EXPECT_EQ(s.State(), wsClosed);
}

TEST(SocketConnection, ConnectWithoutARouteIsReportedLikeARefusal) {
    if (!kivra::test::CanCreateNamespaces())
        GTEST_SKIP() << "needs root: connects inside a network namespace of its own";
    // Inside the namespace, no route leads to 10.200.9.0/24 and an "unreachable" route covers
    // 10.200.4.0/24: connect() itself fails at once, without a packet sent.
    kivra::test::NetNamespace ns("wsroute");
    ns.Run({"ip", "route", "add", "unreachable", "10.200.4.0/24"});
    // No route gives ENETUNREACH (10051), and the unreachable route gives EHOSTUNREACH (10065), as
    // in the errno mapping test.
    const std::pair<const char*, int> cases[] = {{"10.200.9.1", WSAENETUNREACH},
                                                 {"10.200.4.1", WSAEHOSTUNREACH}};
    for (const auto& [address, error] : cases) {
        SCOPED_TRACE(address);
        TWSocket s;
        Recorder rec;
        rec.Attach(s);
        s.SetAddr(QString::fromLatin1(address));
        s.SetPort(QStringLiteral("80"));
        {
            // The socket is created and connected while this thread is inside the namespace; the
            // scope ends before the events are pumped.
            kivra::test::ThreadInNamespace inside(ns);
            // The failure does not raise; it arrives through the same events as a refusal, and the
            // handle is released.
            EXPECT_NO_THROW(s.Connect());
        }
        ASSERT_TRUE(PumpUntil([&] { return rec.sessionClosed > 0; }));
        PumpFor(50);
        EXPECT_EQ(rec.events,
                  (std::vector<std::string>{"state opened", "state connecting", "state connected",
                                            "connected " + std::to_string(error), "state closed",
                                            "closed 0"}));
        EXPECT_EQ(s.State(), wsClosed);
        EXPECT_EQ(s.HSocket(), INVALID_SOCKET);
    }
}

TEST(SocketConnection, SendWhileConnectingFailsAndLeavesTheSocketClosed) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    TWSocket s;
    Recorder rec;
    rec.Attach(s);
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(peer.port());
    s.Connect();
    // Still connecting, because the event loop has not yet run to complete the connect.
    ASSERT_EQ(s.State(), wsConnecting); // the event loop has not run yet
    // Sending before the connect completes raises WSAENOTCONN, closes the socket, releases its
    // handle and sets LastError.
    EXPECT_EQ(What([&] { s.Send("x", 1); }),
              "Error 10057 in function Send\r\nSocket is not connected");
    EXPECT_EQ(s.State(), wsClosed);
    EXPECT_EQ(s.HSocket(), INVALID_SOCKET);
    EXPECT_EQ(s.LastError(), WSAENOTCONN);
    PumpFor(100);
    EXPECT_FALSE(rec.Has("connected 0")); // the abandoned connect reports nothing

    // With OnError assigned, Send answers -1 instead of raising.
    int errors = 0;
    s.OnError = [&](QObject*) { ++errors; };
    // The port is set again because the close cleared it.
    s.SetPort(peer.port());
    s.Connect();
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(errors, 1);
}

TEST(SocketConnection, FullyTakenSendReportsDataSentOnceLater) {
    Connected c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    // All 5 bytes are taken at once and AllSent is true, yet OnDataSent comes only later from the
    // event loop, and only once.
    EXPECT_EQ(c.socket.Send("hello", 5), 5);
    EXPECT_EQ(c.rec.dataSent, 0); // not from inside Send
    EXPECT_TRUE(c.socket.AllSent());
    ASSERT_TRUE(PumpUntil([&] { return c.rec.dataSent > 0; }));
    PumpFor(100);
    EXPECT_EQ(c.rec.dataSent, 1);
    EXPECT_EQ(c.peer.Read(5), "hello");

    // Close ends the connection and reports it at once, once.
    c.socket.Close();
    // Close reports "closed 0" from inside the call, and pumping afterwards adds no second report.
    EXPECT_EQ(c.rec.events.back(), "closed 0");
    EXPECT_EQ(c.rec.sessionClosed, 1);
    PumpFor(50);
    EXPECT_EQ(c.rec.sessionClosed, 1);
}

TEST(SocketConnection, MegabyteThroughTheQueueReachesASlowReaderIntact) {
    Connected c(4096);
    ASSERT_NO_FATAL_FAILURE(c.Open());
    const int small = 4096;
    // Shrinking the socket's send buffer, together with the peer's small receive buffer, keeps the
    // kernel from taking the megabyte at once, so the socket's own queue must hold the rest.
    setsockopt(c.socket.HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::string payload(1024 * 1024, '\0');
    // Byte i is (7i + i/1514) & 0xFF, so each 1514-byte chunk is shifted by one. For i = 1514 that
    // is 10599 & 0xFF = 103, so chunks that were repeated or swapped would not compare equal.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 7 + i / 1514) & 0xFF);

    std::string received;
    std::atomic<bool> readerDone{false};
    // The peer reads up to 3000 bytes at a time with a 200 µs pause, on its own thread. It stops
    // when 10 s pass without data, or when the connection closes or fails.
    std::thread reader([&] {
        char buf[3000];
        while (received.size() < payload.size()) {
            pollfd p{c.peer.connection(), POLLIN, 0};
            if (poll(&p, 1, 10000) != 1)
                break;
            const ssize_t n = recv(c.peer.connection(), buf, sizeof buf, 0);
            if (n <= 0)
                break;
            received.append(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        readerDone = true;
    });

    EXPECT_EQ(c.socket.Send(payload.data(), static_cast<int>(payload.size())),
              static_cast<int>(payload.size())); // all of it accepted into the queue
    EXPECT_FALSE(c.socket.AllSent());            // the stack could not take it at once
    // The main thread pumps the socket's queue. Only the reader writes `received` until the join,
    // so it is compared only after the join.
    const bool finished = PumpUntil([&] { return readerDone.load() && c.rec.dataSent > 0; }, 60000);
    // Joined before the assert, so the thread never outlives the locals it uses.
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(c.rec.dataSent, 1);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

TEST(SocketConnection, FlushGivesUpAtFlushTimeoutAndFinishesOnceThePeerReads) {
    Connected c(4096);
    ASSERT_NO_FATAL_FAILURE(c.Open());
    const int small = 4096;
    setsockopt(c.socket.HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // The default flush timeout is 60 s.
    EXPECT_EQ(c.socket.FlushTimeout(), 60);
    const std::string payload(1024 * 1024, 'f');
    c.socket.Send(payload.data(), static_cast<int>(payload.size()));
    ASSERT_FALSE(c.socket.AllSent());

    // The peer reads nothing: Flush returns once its second has passed, the rest still queued.
    c.socket.SetFlushTimeout(1);
    // Flush blocks; with the peer reading nothing it gives up after about a second, leaving the
    // rest queued and the connection open.
    c.socket.Flush();
    EXPECT_FALSE(c.socket.AllSent());
    EXPECT_EQ(c.socket.State(), wsConnected);

    // Once the peer reads, Flush sends everything.
    std::string received;
    // The reader drains the whole payload on its own thread while this thread blocks in Flush,
    // with the timeout raised back to 60 s.
    std::thread reader([&] { received = c.peer.Read(payload.size(), 60000); });
    c.socket.SetFlushTimeout(60);
    c.socket.Flush();
    reader.join();
    EXPECT_TRUE(c.socket.AllSent());
    EXPECT_TRUE(received == payload);
}

TEST(SocketConnection, PeerCloseDeliversUnreadDataBeforeSessionClosed) {
    Connected c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    std::string got;
    c.socket.OnDataAvailable = [&](QObject*, std::uint16_t) {
        // Four-byte reads make the socket announce data again until the 14 bytes are used up.
        char buf[4]; // small reads: the loop must come back for the rest
        const int n = c.socket.Receive(buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            c.rec.events.push_back("data");
        }
    };
    c.peer.SendText("the last words");
    // The peer closes right after sending, so the data and the close are waiting together.
    c.peer.CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return c.rec.sessionClosed > 0; }));
    PumpFor(50);
    EXPECT_EQ(got, "the last words");
    ASSERT_FALSE(c.rec.events.empty());
    EXPECT_EQ(c.rec.events.front(), "data");
    const auto closed = std::find(c.rec.events.begin(), c.rec.events.end(), "closed 0");
    ASSERT_NE(closed, c.rec.events.end());
    // No data event comes after "closed 0": all unread bytes were delivered before the close was
    // reported.
    EXPECT_EQ(std::count(closed, c.rec.events.end(), "data"), 0);
    EXPECT_EQ(c.rec.sessionClosed, 1);
    EXPECT_EQ(c.socket.State(), wsClosed);
    // The count of received bytes goes back to 0 with the close.
    EXPECT_EQ(c.socket.ReadCount(), 0); // reset with the close
}

TEST(SocketConnection, PeerCloseIsSeenWhileBytesWaitUnread) {
    Connected c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    int calls = 0;
    c.socket.OnDataAvailable = [&](QObject*, std::uint16_t) { ++calls; }; // reads nothing
    c.peer.SendText("left for later");
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    PumpFor(300);
    // Bytes that are left unread are announced once, not again on every pass of the loop.
    EXPECT_EQ(calls, 1); // unread bytes are not announced again and again

    // The peer's close is still noticed and reported once, even though bytes are left unread.
    c.peer.CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return c.rec.sessionClosed > 0; }));
    PumpFor(50);
    EXPECT_TRUE(c.rec.Has("closed 0"));
    EXPECT_EQ(c.rec.sessionClosed, 1);
    EXPECT_EQ(c.socket.State(), wsClosed);
    EXPECT_EQ(c.socket.HSocket(), INVALID_SOCKET);
}

TEST(SocketConnection, ConnectFromSessionClosedStartsTheNextSession) {
    Connected c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    int reconnects = 0;
    // Replaces the recorder's handler, so the event and the count are kept by hand.
    c.socket.OnSessionClosed = [&](QObject*, std::uint16_t e) {
        c.rec.events.push_back("closed " + std::to_string(e));
        ++c.rec.sessionClosed;
        // Only the first close reconnects; without this the second session's end would start a
        // third session.
        if (reconnects++ == 0)
            c.socket.Connect();
    };
    // The close report runs inside Close, and the handler connects again to the same peer from
    // there.
    c.socket.Close();
    ASSERT_TRUE(c.peer.Accept());
    ASSERT_TRUE(PumpUntil([&] { return c.socket.State() == wsConnected; }));
    EXPECT_NE(c.socket.HSocket(), INVALID_SOCKET);
    EXPECT_EQ(c.socket.Send("again", 5), 5);
    EXPECT_EQ(c.peer.Read(5), "again");

    // The second session's end is reported as well.
    c.peer.CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return c.rec.sessionClosed == 2; }));
    EXPECT_EQ(c.socket.State(), wsClosed);
}

TEST(SocketConnection, RaisingDataHandlerEndsTheLoopAndKeepsTheConnection) {
    Connected c;
    ASSERT_NO_FATAL_FAILURE(c.Open());
    int calls = 0;
    int background = 0;
    std::string got;
    c.socket.OnBgException = [&](QObject*, const std::exception&, bool&) { ++background; };
    c.socket.OnDataAvailable = [&](QObject*, std::uint16_t) {
        // The first call raises without reading. OnBgException is not called, the session is not
        // closed, and the loop does not call again for the unread "abc".
        if (++calls == 1)
            throw std::runtime_error("handler failed");
        char buf[64];
        const int n = c.socket.Receive(buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
    };
    c.peer.SendText("abc");
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    PumpFor(100);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(background, 0);
    EXPECT_EQ(c.rec.sessionClosed, 0);
    EXPECT_EQ(c.socket.State(), wsConnected);

    // The connection still works both ways.
    char buf[8];
    // The 3 bytes left by the failed call are still there to read.
    EXPECT_EQ(c.socket.Receive(buf, sizeof buf), 3);
    c.peer.SendText("def");
    ASSERT_TRUE(PumpUntil([&] { return got == "def"; }));
    EXPECT_EQ(c.socket.Send("ok", 2), 2);
    EXPECT_EQ(c.peer.Read(2), "ok");
    // 6 is the 3 bytes read here plus the 3 bytes of "def" read by the handler.
    EXPECT_EQ(c.socket.ReadCount(), 6);
}

TEST(SocketConnection, RaisingConnectHandlerAbortsUnlessCanCloseIsCleared) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "CanClose cleared" : "CanClose left");
        LoopbackPeer peer;
        ASSERT_TRUE(peer.ok());
        TWSocket s;
        Recorder rec;
        rec.Attach(s);
        std::string caught;
        s.OnSessionConnected = [&](QObject*, std::uint16_t) {
            rec.events.push_back("connected");
            throw std::runtime_error("connect handler failed");
        };
        // canClose comes in as true; clearing it keeps the connection open after the handler
        // raised, and leaving it closes the connection with one close report.
        s.OnBgException = [&](QObject* sender, const std::exception& e, bool& canClose) {
            EXPECT_EQ(sender, &s);
            EXPECT_TRUE(canClose);
            caught = e.what();
            canClose = !keep;
        };
        s.SetAddr(QStringLiteral("127.0.0.1"));
        s.SetPort(peer.port());
        s.Connect();
        ASSERT_TRUE(PumpUntil([&] { return !caught.empty(); }));
        PumpFor(50);
        EXPECT_EQ(caught, "connect handler failed");
        EXPECT_EQ(s.State(), keep ? wsConnected : wsClosed);
        EXPECT_EQ(rec.sessionClosed, keep ? 0 : 1);
    }
}

TEST(SocketConnection, ListeningSocketAcceptsIntoAnotherSocket) {
    TWSocket server;
    TWSocket served;
    TWSocket client;
    std::string got;
    server.SetAddr(QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose the port, which is read back with GetBoundPort.
    server.SetPort(QStringLiteral("0"));
    server.OnSessionAvailable = [&](QObject*, std::uint16_t e) {
        EXPECT_EQ(e, 0);
        // The accepted connection is handed to `served`, which then raises its own data events.
        served.Dup(server.Accept());
    };
    served.OnDataAvailable = [&](QObject*, std::uint16_t) {
        got += served.ReceiveStr().toStdString();
    };
    server.Listen();
    ASSERT_EQ(server.State(), wsListening);
    // Accept on a socket that is not listening raises.
    EXPECT_EQ(What([&] { client.Accept(); }), "not a listening socket");

    client.SetAddr(QStringLiteral("127.0.0.1"));
    client.SetPort(server.GetBoundPort());
    // The client sends from inside its connected event, so the text arrives only once the
    // connection exists.
    client.OnSessionConnected = [&](QObject*, std::uint16_t) { client.SendStr("over here"); };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return got == "over here"; }));
    EXPECT_EQ(served.State(), wsConnected);
    EXPECT_EQ(served.GetPeerAddr().toStdString(), "127.0.0.1");
    EXPECT_EQ(client.GetPeerAddr().toStdString(), "127.0.0.1");
}

// Counts the entries in /proc/self/fd, skipping "." and "..". The directory's own descriptor is
// counted on every call, so differences between counts still hold. It returns -1 if the directory
// cannot be opened.
int OpenDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(folder))
        count += entry->d_name[0] != '.';
    ::closedir(folder);
    return count;
}

// A failed bind once kept its descriptor, and a second Listen replaced a listening one.
TEST(SocketConnection, FailedOrRepeatedListenHoldsNoExtraDescriptor) {
    // `holder` takes a port, so binding `s` to that same port must fail.
    TWSocket holder;
    holder.SetAddr(QStringLiteral("127.0.0.1"));
    holder.SetPort(QStringLiteral("0"));
    holder.Listen();
    ASSERT_EQ(holder.State(), wsListening);
    // The baseline count already includes `holder`'s descriptor.
    const int before = OpenDescriptors();

    TWSocket s;
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(holder.GetBoundPort());
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each failed bind raises a message naming bind, leaves the socket closed with no handle,
        // and keeps no descriptor open.
        EXPECT_NE(What([&] { s.Listen(); }).find("bind"), std::string::npos);
        EXPECT_EQ(s.State(), wsClosed);
        EXPECT_EQ(s.HSocket(), INVALID_SOCKET);
        EXPECT_EQ(OpenDescriptors(), before) << "attempt " << attempt;
    }

    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(QStringLiteral("0"));
    s.Listen();
    ASSERT_EQ(s.State(), wsListening);
    // A second Listen is refused, and the socket keeps listening with a single descriptor.
    EXPECT_EQ(What([&] { s.Listen(); }), "Listen: Socket already in use");
    EXPECT_EQ(s.State(), wsListening);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    s.Close();
    // Closing gives that descriptor back, so the count returns to the baseline.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SocketConnection, DestroyingASocketReportsNothing) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    {
        TWSocket s;
        rec.Attach(s);
        s.SetAddr(QStringLiteral("127.0.0.1"));
        s.SetPort(peer.port());
        s.Connect();
        ASSERT_TRUE(PumpUntil([&] { return s.State() == wsConnected; }));
        // The connect's events are cleared, so anything recorded after this comes from the
        // destruction.
        rec.events.clear();
    }
    PumpFor(50);
    // `rec` outlives the socket; destroying a connected socket reports no state change and no
    // close.
    EXPECT_TRUE(rec.events.empty());
}
