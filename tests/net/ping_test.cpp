// TICMP and TPing as the program's features use them: properties, the payload on the wire,
// the events of one Ping, range checks, address resolution, the asynchronous lookup and its
// cancellation, and what the user learns when no ICMP socket can be opened.

#include "icmp_network.h"
#include "net/icmp_echo.h"
#include "net/ping.h"
#include "net/resolver.h"
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kivra::net {

namespace {

using test::Ip;
using Clock = std::chrono::steady_clock;

// A name the resolver refuses without asking any server: its first label is longer than 63.
const QString kUnresolvable = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");

// Everything a TPing reported, in order, with the Sender each report came with.
struct Recorder {
    struct Event {
        std::string what;
        QObject* sender;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;

    // Replaces all four callbacks of the ping; each appends a text naming the event and its
    // argument, so a test can compare the whole sequence at once. The lambdas hold this Recorder's
    // address.
    void Attach(TPing& ping) {
        ping.OnDisplay = [this](QObject* s, const QString& m) {
            events.push_back({"Display " + m.toStdString(), s});
        };
        ping.OnEchoRequest = [this](QObject* s) { events.push_back({"EchoRequest", s}); };
        ping.OnEchoReply = [this](QObject* s, int e) {
            events.push_back({"EchoReply " + std::to_string(e), s});
        };
        ping.OnDnsLookupDone = [this](QObject* s, int e) {
            events.push_back({"DnsLookupDone " + std::to_string(e), s});
        };
    }
};

// Lets gtest print an Event by its text alone when a comparison fails, leaving out the sender
// pointer.
void PrintTo(const Recorder::Event& e, std::ostream* os) {
    *os << e.what;
}

// Converts to std::string so EXPECT_EQ can compare against literals and print readable text on
// failure.
std::string S(const QString& text) {
    return text.toStdString();
}

// Which socket kind every TPing of a test opens.
class ForcedKind {
public:
    // Saves the current default socket kind before overriding it; the destructor puts it back, so
    // the forced kind ends with the scope and does not reach later tests.
    explicit ForcedKind(IcmpSocketKind kind) : m_previous(IcmpDefaultSocketKind()) {
        IcmpSetDefaultSocketKind(kind);
    }
    ~ForcedKind() { IcmpSetDefaultSocketKind(m_previous); }

private:
    IcmpSocketKind m_previous;
};

// A TPing whose ICMP socket lives in the namespace.
std::unique_ptr<TPing> PingIn(const test::NetNamespace& ns) {
    // While this guard lives the thread is inside the namespace, so the TPing built here opens its
    // socket there; a Linux socket stays in the namespace it was created in after the guard ends.
    test::ThreadInNamespace inside(ns);
    return std::make_unique<TPing>();
}

// --- properties and texts -------------------------------------------------------------------

TEST(TPingProperties, StartWithTheDefaults) {
    SKIP_UNLESS_ROOT();
    TPing ping;
    EXPECT_EQ(ping.Size(), 56);
    EXPECT_EQ(ping.TTL(), 64);
    EXPECT_EQ(ping.Timeout(), 4000);
    EXPECT_EQ(S(ping.Address()), "");
    EXPECT_EQ(S(ping.ErrorString()), "No error");
    EXPECT_EQ(S(ping.DnsResult()), "");
    // The setters forward to the engine, which is why the new values are read back through
    // Engine().
    ping.SetSize(300);
    ping.SetTTL(12);
    ping.SetTimeout(15000);
    EXPECT_EQ(ping.Engine().Size(), 300);
    EXPECT_EQ(ping.Engine().TTL(), 12);
    EXPECT_EQ(ping.Engine().Timeout(), 15000);
}

// A code found in the status table yields its text; any other code, including negatives, yields
// "ICMP error #" followed by the number.
TEST(IcmpErrorString, GivesTheTableTextOrTheNumber) {
    const std::pair<int, const char*> cases[] = {
        {0, "No error"},
        {IP_DEST_HOST_UNREACHABLE, "Destination host unreachable"},
        {IP_TTL_EXPIRED_TRANSIT, "TTL expired in transit"},
        {IP_BAD_DESTINATION, "Bad Destination"},
        {IP_PENDING, "Pending"},
        // Without a text of its own: the number.
        {11022, "ICMP error #11022"},
        {10013, "ICMP error #10013"},
        {-1, "ICMP error #-1"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(S(IcmpErrorString(code)), text) << code;

    // Collects the table's codes so a duplicate is caught on insert, and so the list of echo
    // statuses below can be checked against it.
    std::set<std::uint32_t> codes;
    for (const IcmpStatusText& row : IcmpStatusTexts()) {
        EXPECT_TRUE(codes.insert(row.code).second) << row.code << " twice";
        // Each code is either success (0) or lies above 11000 and at most IP_PENDING.
        EXPECT_TRUE(row.code == IP_SUCCESS || (row.code > 11000 && row.code <= IP_PENDING))
            << row.code;
        EXPECT_GT(std::strlen(row.text), 0u) << row.code;
        EXPECT_EQ(S(IcmpErrorString(static_cast<int>(row.code))), row.text);
    }
    // Every status the echo service reports has a text.
    for (const std::uint32_t status :
         {IP_REQ_TIMED_OUT, IP_DEST_NET_UNREACHABLE, IP_DEST_PORT_UNREACHABLE, IP_PACKET_TOO_BIG,
          IP_TTL_EXPIRED_REASSEM, IP_PARAM_PROBLEM, IP_SOURCE_QUENCH, IP_BAD_ROUTE,
          IP_GENERAL_FAILURE, IP_NO_RESOURCES, IP_BAD_OPTION, IP_BUF_TOO_SMALL, IP_BAD_REQ})
        EXPECT_EQ(codes.count(status), 1u) << status;
}

// --- one Ping over loopback -----------------------------------------------------------------

class TPingLoopback : public testing::TestWithParam<IcmpSocketKind> {};

// The payload on the wire is the identification text cut or padded with spaces to Size: with the
// 45-character text, size 10 sends its first 10 characters and size 100 sends the text plus 55
// spaces.
TEST_P(TPingLoopback, SendsTheIdentificationTextAndReportsTheReply) {
    SKIP_UNLESS_ROOT();
    test::LoopbackNetwork network;
    ForcedKind kind(GetParam());
    auto ping = PingIn(network.ns);
    // Confirms ForcedKind took effect before anything is measured, so each instantiation really
    // tests its own kind.
    ASSERT_EQ(ping->Engine().SocketKind(), GetParam());
    Recorder recorder;
    recorder.Attach(*ping);
    ping->SetAddress(QStringLiteral("127.0.0.1"));

    const std::string text = kIcmpIdentification;
    struct Case {
        int size;
        std::string payload;
    };
    const Case cases[] = {
        {0, ""},
        {10, text.substr(0, 10)},
        {45, text},
        {100, text + std::string(55, ' ')},
        {65500, text + std::string(65500 - 45, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A new sniffer for each case, so Requests sees only that case's echo request.
        test::EchoRequestSniffer sniffer(network.ns);
        recorder.events.clear();
        ping->SetSize(c.size);

        // Ping returns 1 when a reply with status 0 arrives.
        EXPECT_EQ(ping->Ping(), 1);
        // Echo events come with the engine as sender, not the TPing; DnsLookupDone below comes
        // with the TPing itself.
        QObject* engine = &ping->Engine();
        EXPECT_EQ(recorder.events,
                  (std::vector<Recorder::Event>{{"EchoRequest", engine}, {"EchoReply 1", engine}}));
        EXPECT_EQ(ping->Reply().Status, 0u);
        EXPECT_EQ(ping->Reply().Address, Ip("127.0.0.1"));
        EXPECT_EQ(ping->Reply().DataSize, c.size);
        EXPECT_LT(ping->Reply().RoundTripTime, 4000u);
        EXPECT_EQ(S(ping->ErrorString()), "No error");
        EXPECT_EQ(S(ping->Engine().HostName()), "127.0.0.1");
        EXPECT_EQ(S(ping->Engine().HostIP()), "127.0.0.1");

        const auto sent = sniffer.Requests(std::chrono::seconds(2));
        ASSERT_EQ(sent.size(), 1u);
        // Compared with EXPECT_TRUE so a mismatch does not print a payload up to 65500 bytes long.
        EXPECT_TRUE(std::string(sent[0].begin(), sent[0].end()) == c.payload);
    }
}

TEST_P(TPingLoopback, RejectsASizeOrTtlOutOfRangeBeforeSending) {
    SKIP_UNLESS_ROOT();
    test::LoopbackNetwork network;
    ForcedKind kind(GetParam());
    auto ping = PingIn(network.ns);
    Recorder recorder;
    recorder.Attach(*ping);
    ping->SetAddress(QStringLiteral("127.0.0.1"));
    test::EchoRequestSniffer sniffer(network.ns);

    // One step past each limit: Size above 65535 or below 0, TTL above 255 or below 0.
    const std::pair<int, int> cases[] = {{65536, 64}, {-1, 64}, {56, 256}, {56, -1}};
    for (const auto& [size, ttl] : cases) {
        SCOPED_TRACE(testing::Message() << "Size " << size << ", TTL " << ttl);
        recorder.events.clear();
        ping->SetSize(size);
        ping->SetTTL(ttl);
        // EchoRequest is still reported: the range check comes after that event and before
        // anything goes on the wire.
        EXPECT_THROW(ping->Ping(), ERangeError);
        EXPECT_EQ(recorder.events,
                  (std::vector<Recorder::Event>{{"EchoRequest", &ping->Engine()}}));
    }
    // Waits 300 ms for any request; none of the rejected cases may have sent one.
    EXPECT_TRUE(sniffer.Requests(std::chrono::milliseconds(300)).empty());

    // The limits themselves are fine.
    ping->SetSize(65535);
    // The limits themselves pass the check; the 65535 case checks only that no exception is
    // thrown, while Size 0 with TTL 0 must still get a reply over loopback.
    ping->SetTTL(255);
    EXPECT_NO_THROW(ping->Ping());
    ping->SetSize(0);
    ping->SetTTL(0);
    EXPECT_EQ(ping->Ping(), 1);
}

// Runs each TPingLoopback test once per socket kind, with KindName naming the instance.
INSTANTIATE_TEST_SUITE_P(BothKinds, TPingLoopback,
                         testing::Values(IcmpSocketKind::Raw, IcmpSocketKind::Datagram),
                         [](const auto& info) { return KindName(info.param); });

// --- failures the user sees -----------------------------------------------------------------

TEST(TPingFailure, AnAnswerFromARouterIsNotASuccess) {
    SKIP_UNLESS_ROOT();
    test::RoutedNetwork network;
    // The target ignores all echo requests, so the third case gets no answer at all and times out.
    network.target.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    auto ping = PingIn(network.client);
    Recorder recorder;
    recorder.Attach(*ping);
    QObject* engine = &ping->Engine();

    struct Case {
        const char* address;
        int ttl;
        const char* error;
        std::uint32_t answerer;
    };
    // TTL 1 expires at the router; the unrouted address is refused by the router; the silent
    // target gives a timeout with no answerer, hence 0.
    const Case cases[] = {
        {test::RoutedNetwork::kTarget, 1, "TTL expired in transit",
         Ip(test::RoutedNetwork::kRouter)},
        {test::RoutedNetwork::kNoRouteAtRouter, 64, "Destination network unreachable",
         Ip(test::RoutedNetwork::kRouter)},
        {test::RoutedNetwork::kTarget, 64, "Request timed out", 0},
    };
    // Shortens the wait so the timeout case ends after 500 ms.
    ping->SetTimeout(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        recorder.events.clear();
        ping->SetAddress(QString::fromLatin1(c.address));
        ping->SetTTL(c.ttl);
        // An ICMP answer from the router still makes Ping return 0; Reply().Address tells who
        // answered.
        EXPECT_EQ(ping->Ping(), 0);
        EXPECT_EQ(recorder.events,
                  (std::vector<Recorder::Event>{{"EchoRequest", engine}, {"EchoReply 0", engine}}));
        EXPECT_EQ(S(ping->ErrorString()), c.error);
        EXPECT_EQ(ping->Reply().Address, c.answerer);
    }
}

TEST(TPingFailure, AnUnresolvableNameIsReportedAndNothingIsSent) {
    SKIP_UNLESS_ROOT();
    test::LoopbackNetwork network;
    auto ping = PingIn(network.ns);
    Recorder recorder;
    recorder.Attach(*ping);
    test::EchoRequestSniffer sniffer(network.ns);

    // Resolved once; the new name must not go on pinging the old address.
    ping->SetAddress(QStringLiteral("127.0.0.1"));
    ASSERT_EQ(ping->Ping(), 1);
    ASSERT_EQ(sniffer.Requests(std::chrono::seconds(2)).size(), 1u);
    ping->SetAddress(kUnresolvable);

    QObject* engine = &ping->Engine();
    // Two reports in order: the resolution failure with the name, then the invalid address
    // message.
    const std::vector<Recorder::Event> expected{
        {"Display Unable to resolve " + kUnresolvable.toStdString(), engine},
        {"Display Invalid host address", engine}};
    // The second attempt resolves again and fails again, so a failure leaves Resolved false rather
    // than being remembered.
    for (int attempt = 0; attempt < 2; ++attempt) { // a failed resolution is tried again
        recorder.events.clear();
        EXPECT_EQ(ping->Ping(), 0);
        EXPECT_EQ(recorder.events, expected);
        EXPECT_EQ(S(ping->ErrorString()), "Bad Destination");
        EXPECT_FALSE(ping->Engine().Resolved());
    }
    EXPECT_TRUE(sniffer.Requests(std::chrono::milliseconds(300)).empty());
}

// Setting the same text keeps the resolution; any different text, even one differing only in case,
// clears it until the next Ping.
TEST(TPingAddress, OnlyADifferentTextIsResolvedAgain) {
    SKIP_UNLESS_ROOT();
    test::LoopbackNetwork network;
    auto ping = PingIn(network.ns);
    TICMP& engine = ping->Engine();

    ping->SetAddress(QStringLiteral("localhost")); // from /etc/hosts, no name server asked
    EXPECT_EQ(ping->Ping(), 1);
    EXPECT_TRUE(engine.Resolved());
    EXPECT_EQ(S(engine.HostName()), "localhost");
    EXPECT_EQ(S(engine.HostIP()), "127.0.0.1");

    ping->SetAddress(QStringLiteral("localhost"));
    EXPECT_TRUE(engine.Resolved());
    ping->SetAddress(QStringLiteral("LocalHost"));
    EXPECT_FALSE(engine.Resolved());
    EXPECT_EQ(ping->Ping(), 1);
    EXPECT_TRUE(engine.Resolved());
}

// The reasons the system gives are passed on with the remedy, so the user learns what to change.
TEST(TPingConstruction, FailsWithTheReasonWhenNoIcmpSocketCanBeOpened) {
    SKIP_UNLESS_ROOT();
    // If a datagram ICMP socket opens here, the Datagram case cannot fail, so the test cannot run.
    if (IcmpCreateFile(IcmpSocketKind::Datagram) != INVALID_ICMP_HANDLE)
        GTEST_SKIP() << "this namespace allows datagram ICMP sockets to every group";

    // withoutNetRaw runs the attempt with CAP_NET_RAW dropped; mentions are the texts the error
    // message must contain.
    struct Case {
        IcmpSocketKind kind;
        bool withoutNetRaw;
        std::vector<QString> mentions;
    };
    // The remedy names the socket helper beside the executable, the one place for a capability.
    const QString setcap =
        QStringLiteral("sudo setcap cap_net_raw+ep ") +
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path() +
        QStringLiteral("/kivra-icmp-socket.");
    // Datagram fails on the group range alone; Raw fails only without CAP_NET_RAW; Automatic fails
    // when both are missing, so its message names both remedies.
    const Case cases[] = {
        {IcmpSocketKind::Datagram,
         false,
         {QStringLiteral("net.ipv4.ping_group_range"), QStringLiteral("sudo sysctl -w")}},
        {IcmpSocketKind::Raw, true, {QStringLiteral("CAP_NET_RAW"), setcap}},
        {IcmpSocketKind::Automatic,
         true,
         {QStringLiteral("net.ipv4.ping_group_range"), QStringLiteral("CAP_NET_RAW"),
          QStringLiteral("sudo sysctl -w"), setcap}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ForcedKind kind(c.kind);
        std::string message;
        // "constructed" marks an unexpected success; it then fails the prefix check below, and the
        // message is printed.
        auto attempt = [&] {
            try {
                TPing ping;
                message = "constructed";
            } catch (const TICMPException& e) {
                message = e.what();
            }
        };
        // RunWithoutNetRaw reports whether it could run the attempt at all; without that, the case
        // would prove nothing.
        if (c.withoutNetRaw)
            ASSERT_TRUE(test::RunWithoutNetRaw(attempt));
        else
            attempt();
        const QString text = QString::fromStdString(message);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to get ping handle: "))) << message;
        for (const QString& word : c.mentions)
            EXPECT_TRUE(text.contains(word)) << message;
    }
}

// --- the asynchronous lookup ----------------------------------------------------------------

class TPingLookup : public testing::Test {
protected:
    // Each test gets a fresh TPing in the test process's own namespace, with the recorder attached
    // before any lookup starts.
    void SetUp() override {
        if (!test::CanCreateNamespaces())
            GTEST_SKIP() << "needs root: opens a raw ICMP socket";
        ping = std::make_unique<TPing>();
        recorder.Attach(*ping);
    }
    // Runs the event loop until some event is recorded; true once one has arrived.
    bool Reported() {
        return test::PumpUntil([this] { return !recorder.events.empty(); });
    }
    // Gives a late completion every chance to arrive.
    void Settle() { test::PumpFor(300); }

    std::unique_ptr<TPing> ping;
    Recorder recorder;
};

// A dotted form, here the short "127.1", needs no lookup: it is reported inside the call, with the
// TPing as sender, and nothing stays pending.
TEST_F(TPingLookup, ADottedAddressIsReportedBeforeDnsLookupReturns) {
    ping->DnsLookup(QStringLiteral("127.1"));
    EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{{"DnsLookupDone 0", ping.get()}}));
    EXPECT_EQ(S(ping->DnsResult()), "127.0.0.1");
    EXPECT_FALSE(ping->DnsLookupPending());
}

// A name is looked up in the background: nothing is reported and the result stays empty until the
// event loop delivers the completion.
TEST_F(TPingLookup, ANameIsReportedFromTheEventLoop) {
    ping->DnsLookup(QStringLiteral("localhost"));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(S(ping->DnsResult()), "");
    ASSERT_TRUE(Reported());
    EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{{"DnsLookupDone 0", ping.get()}}));
    EXPECT_EQ(S(ping->DnsResult()), "127.0.0.1");

    recorder.events.clear();
    ping->DnsLookup(kUnresolvable);
    EXPECT_EQ(S(ping->DnsResult()), "") << "cleared when a lookup starts";
    ASSERT_TRUE(Reported());
    ASSERT_EQ(recorder.events.size(), 1u);
    // An unresolvable name still gets exactly one DnsLookupDone, with a nonzero code and an empty
    // result.
    EXPECT_NE(recorder.events[0].what, "DnsLookupDone 0");
    EXPECT_EQ(S(ping->DnsResult()), "");
}

// The unresolvable lookup is replaced before it can finish; Settle gives its completion time to
// arrive, and only the localhost result may be reported.
TEST_F(TPingLookup, ASecondLookupSilentlyReplacesThePendingOne) {
    ping->DnsLookup(kUnresolvable);
    ping->DnsLookup(QStringLiteral("localhost"));
    ASSERT_TRUE(Reported());
    Settle();
    EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{{"DnsLookupDone 0", ping.get()}}));
    EXPECT_EQ(S(ping->DnsResult()), "127.0.0.1");
}

TEST_F(TPingLookup, CancelReportsInterruptedAtOnceAndDropsTheLateResult) {
    // With no lookup pending, Cancel reports nothing.
    ping->CancelDnsLookup(); // nothing pending: nothing to report
    EXPECT_TRUE(recorder.events.empty());

    ping->DnsLookup(QStringLiteral("localhost"));
    ping->CancelDnsLookup();
    // Cancelling reports code 10004 inside the call; Settle then shows the localhost result that
    // arrives later is dropped and not stored.
    EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{{"DnsLookupDone 10004", ping.get()}}));
    Settle();
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(S(ping->DnsResult()), "");
    EXPECT_FALSE(ping->DnsLookupPending());
}

TEST_F(TPingLookup, DestroyingWithALookupPendingReportsInterrupted) {
    ping->DnsLookup(QStringLiteral("localhost"));
    // The address is kept only to compare the sender; the object is destroyed on the next line.
    QObject* const sender = ping.get();
    ping.reset();
    // The destructor reports the pending lookup as interrupted with code 10004, and the later
    // completion is never delivered.
    EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{{"DnsLookupDone 10004", sender}}));
    Settle();
    EXPECT_EQ(recorder.events.size(), 1u);
}

} // namespace
} // namespace kivra::net
