// The traceroute engine on loopback, inside namespaces the tests make: its properties, the
// expected hop count, the test packet that is never sent to this machine, a destination that
// never answers or has no name, cancellation, a second Start, a handler that throws, the event
// loop running while a probe waits, the engine going away with a probe in flight, and ICMP
// unavailable at start.
// The routed network with named routers is in trace_topology_test.cpp.

#include "icmp_network.h"
#include "net/mstrace.h"
#include "net/unhandled.h"
#include "support/event_loop.h"
#include "trace_recorder.h"

#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace kivra::net {
namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

TEST(TMSTraceProperties, StartWithTheDefaultsAndKeepThePacketSizeInRange) {
    TMSTrace trace;
    EXPECT_EQ(trace.Mode, wsmAsync);
    EXPECT_EQ(trace.PacketSize(), 56);
    EXPECT_EQ(trace.TimeOut(), 2500u);
    EXPECT_EQ(trace.TimeToLive(), 32);
    EXPECT_EQ(trace.CurrentTTL(), 32);
    EXPECT_FALSE(trace.Resolve);
    EXPECT_FALSE(trace.SendTestPacket);
    EXPECT_FALSE(trace.Busy());
    EXPECT_EQ(trace.ExpectedHops(), 0);
    EXPECT_EQ(S(trace.HopText()), "");

    const std::pair<int, int> sizes[] = {{3, 8}, {-5, 8}, {8, 8}, {9, 9}, {70000, 65535}};
    for (const auto& [given, stored] : sizes) {
        trace.SetPacketSize(given);
        EXPECT_EQ(trace.PacketSize(), stored) << given;
    }
    // More than a 16-bit count holds: 70 seconds stay 70 seconds.
    trace.SetTimeOut(70000);
    EXPECT_EQ(trace.TimeOut(), 70000u);
}

// Hosts start at 255, 128 or 64: the count must be right for each, not only for 255.
TEST(ExpectedHopsFor, CountsFromTheNearestStartingTtl) {
    const std::pair<int, int> cases[] = {{255, 1}, {245, 11}, {129, 127}, {128, 1}, {126, 3},
                                         {65, 64}, {64, 1},   {62, 3},    {1, 64}};
    for (const auto& [ttl, hops] : cases)
        EXPECT_EQ(ExpectedHopsFor(static_cast<std::uint8_t>(ttl)), hops) << ttl;
}

// ---- traces on a namespace's loopback -------------------------------------------------------

class TMSTraceLoopback : public testing::TestWithParam<TWSMode> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        network = std::make_unique<test::LoopbackNetwork>();
        inside = std::make_unique<test::ThreadInNamespace>(network->ns);
        trace = std::make_unique<TMSTrace>();
        trace->Mode = GetParam();
        trace->Resolve = true;
        recorder.Attach(*trace);
    }
    void TearDown() override {
        trace.reset();
        inside.reset();
        network.reset();
    }
    // Starts a trace and lets the event loop run until it has ended.
    void Run(const QString& host) {
        trace->Start(host);
        ASSERT_TRUE(test::PumpUntil([this] { return recorder.Ended() && !trace->Busy(); }))
            << S(recorder.events.join(QLatin1Char('|')));
    }
    void DropEchoes() { network->ns.Sysctl("net.ipv4.icmp_echo_ignore_all", "1"); }

    std::unique_ptr<test::LoopbackNetwork> network;
    std::unique_ptr<test::ThreadInNamespace> inside;
    std::unique_ptr<TMSTrace> trace;
    test::TraceRecorder recorder;
};

TEST_P(TMSTraceLoopback, ReachesThisMachineInOneHopWithoutSendingTheTestPacket) {
    test::EchoRequestSniffer sniffer(network->ns);
    trace->SendTestPacket = true;
    trace->SetPacketSize(3);
    Run(QStringLiteral("127.0.0.1"));

    EXPECT_EQ(recorder.events, QStringList({"test 1", "data 0", "finished"}));
    ASSERT_EQ(recorder.hops.size(), 1);
    EXPECT_TRUE(recorder.hops[0].startsWith(QStringLiteral("1\t")));
    EXPECT_TRUE(recorder.hops[0].endsWith(QStringLiteral("\tlocalhost\treached")))
        << S(recorder.hops[0]);
    EXPECT_EQ(S(recorder.result), "localhost reached in 1 hops. (expected: 1)");
    EXPECT_EQ(S(trace->HostIP()), "127.0.0.1");
    EXPECT_EQ(S(trace->HopText()), ""); // no longer busy

    // Only the probe went out, with the payload of the smallest size, every byte 0xAA.
    const auto requests = sniffer.Requests(std::chrono::seconds(2));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<std::uint8_t>(8, 0xAA));
}

TEST_P(TMSTraceLoopback, WithoutATestPacketTheSummaryHasNoExpectedCount) {
    Run(QStringLiteral("localhost"));
    EXPECT_EQ(recorder.events, QStringList({"data 0", "finished"}));
    EXPECT_EQ(S(recorder.result), "localhost reached in 1 hops.");
    EXPECT_EQ(trace->ExpectedHops(), 0);
}

TEST_P(TMSTraceLoopback, ACancelTakesEffectWhenTheProbeInFlightCompletes) {
    trace->SendTestPacket = true;
    recorder.onTest = [this] { trace->Cancel(); };
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events,
              QStringList({"test 1", QStringLiteral("data %1").arg(kTraceCancelled), "finished"}));
    EXPECT_EQ(recorder.hops, QStringList({"<cancel>"}));
    EXPECT_EQ(S(recorder.result), "Trace Cancelled after 0 hops.");
}

TEST_P(TMSTraceLoopback, AStartDuringATraceIsRefusedAndLeavesItRunning) {
    recorder.onData = [this] {
        if (recorder.hops.size() == 1)
            trace->Start(QStringLiteral("127.0.0.1"));
    };
    trace->SendTestPacket = true;
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events,
              QStringList({"test 1", "data 0",
                           QStringLiteral("error %1 Already in Progress").arg(kAlreadyInProgress),
                           "finished"}));
    EXPECT_EQ(S(recorder.result), "localhost reached in 1 hops. (expected: 1)");
}

TEST_P(TMSTraceLoopback, AFailedStartLeavesTheEngineReadyForTheNext) {
    Run(QString());
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("error %1 No Address Specified").arg(kNoAddress)}));
    recorder.events.clear();
    Run(QStringLiteral("name-that-is-not-there.invalid"));
    ASSERT_EQ(recorder.events.size(), 1);
    EXPECT_TRUE(recorder.events[0].startsWith(QStringLiteral("error 1100")))
        << S(recorder.events[0]);
    recorder.events.clear();
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events, QStringList({"data 0", "finished"}));
}

TEST_P(TMSTraceLoopback, ADestinationThatNeverAnswersGivesEveryHopATimeOut) {
    DropEchoes();
    trace->SetTimeOut(200);
    trace->SetTimeToLive(3);
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events, QStringList({"data 11010", "data 11010", "data 11010", "finished"}));
    EXPECT_EQ(recorder.hops,
              QStringList({"1\t*\ttimed out", "2\t*\ttimed out", "3\t*\ttimed out"}));
    EXPECT_EQ(S(recorder.result), "localhost: Request timed out");
}

TEST_P(TMSTraceLoopback, ACancelFromTheHopHandlerEndsTheTraceAsCancelled) {
    DropEchoes();
    trace->SetTimeOut(200);
    trace->SetTimeToLive(3);
    recorder.onData = [this] {
        if (recorder.hops.size() == 1)
            trace->Cancel();
    };
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(
        recorder.events,
        QStringList({"data 11010", QStringLiteral("data %1").arg(kTraceCancelled), "finished"}));
    EXPECT_EQ(recorder.hops, QStringList({"1\t*\ttimed out", "<cancel>"}));
    EXPECT_EQ(S(recorder.result), "Trace Cancelled after 1 hops.");
}

// On the hop that reaches the destination the trace is over already: it keeps its result.
TEST_P(TMSTraceLoopback, ACancelFromTheHandlerOfTheLastHopKeepsTheTracesResult) {
    recorder.onData = [this] { trace->Cancel(); };
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events, QStringList({"data 0", "finished"}));
    EXPECT_EQ(recorder.hops.size(), 1);
    EXPECT_EQ(S(recorder.result), "localhost reached in 1 hops.");
}

// The test packet goes unanswered, so the cancel is surely pending when its time-out ends.
TEST_P(TMSTraceLoopback, ACancelDuringTheTestPacketEndsTheTraceBeforeProbeOne) {
    DropEchoes();
    trace->SetTimeOut(200);
    trace->SendTestPacket = true;
    const int before = ProbeThreadsRunning();
    trace->Start(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(test::PumpUntil([&] { return ProbeThreadsRunning() > before; }));
    trace->Cancel();
    ASSERT_TRUE(test::PumpUntil([this] { return recorder.Ended() && !trace->Busy(); }))
        << S(recorder.events.join(QLatin1Char('|')));
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("data %1").arg(kTraceCancelled), "finished"}));
    EXPECT_EQ(recorder.hops, QStringList({"<cancel>"}));
    EXPECT_EQ(S(recorder.result), "Trace Cancelled after 0 hops.");
}

// A handler that throws must not leave the engine busy: the next trace starts.
TEST_P(TMSTraceLoopback, AHandlerThatThrowsLeavesTheEngineIdle) {
    QStringList reported;
    const UnhandledErrorHandler previous =
        SetUnhandledErrorHandler([&](const QString& message) { reported.append(message); });
    const auto restore = qScopeGuard([&] { SetUnhandledErrorHandler(previous); });
    recorder.onData = [] { throw std::runtime_error("handler failed"); };
    if (GetParam() == wsmBlocking) {
        // Everything ran inside Start: the error reaches its caller.
        EXPECT_THROW(trace->Start(QStringLiteral("127.0.0.1")), std::runtime_error);
    } else {
        trace->Start(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(test::PumpUntil([&] { return !reported.isEmpty(); }));
        EXPECT_EQ(reported, QStringList({"handler failed"}));
    }
    EXPECT_FALSE(trace->Busy());

    recorder.onData = nullptr;
    recorder.events.clear();
    Run(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events, QStringList({"data 0", "finished"}));
}

// 127.0.0.2 has no name: the trace goes on under its address instead of failing the lookup.
TEST_P(TMSTraceLoopback, AnAddressWithoutANameIsTracedUnderItsAddress) {
    Run(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(recorder.events, QStringList({"data 0", "finished"}));
    EXPECT_EQ(recorder.hopIPs, QStringList({"127.0.0.2"}));
    EXPECT_EQ(S(recorder.result), "127.0.0.2 reached in 1 hops.");
}

TEST_P(TMSTraceLoopback, AnUnansweredTestPacketEndsTheTraceBeforeAnyHop) {
    DropEchoes();
    trace->SetTimeOut(200);
    trace->SendTestPacket = true;
    Run(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(recorder.events, QStringList({"error 11010 Request timed out"}));
    EXPECT_EQ(S(trace->HostName()), "127.0.0.2");
    EXPECT_FALSE(trace->Busy());
}

INSTANTIATE_TEST_SUITE_P(BothModes, TMSTraceLoopback, testing::Values(wsmAsync, wsmBlocking),
                         [](const testing::TestParamInfo<TWSMode>& info) {
                             return std::string(info.param == wsmAsync ? "Async" : "Blocking");
                         });

// ---- threads and lifetime ---------------------------------------------------------------------

class TMSTraceSilent : public testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        network = std::make_unique<test::LoopbackNetwork>();
        network->ns.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
        inside = std::make_unique<test::ThreadInNamespace>(network->ns);
        trace = std::make_unique<TMSTrace>();
        trace->SetTimeToLive(1);
        recorder.Attach(*trace);
    }
    void TearDown() override {
        trace.reset();
        inside.reset();
        network.reset();
    }
    std::unique_ptr<test::LoopbackNetwork> network;
    std::unique_ptr<test::ThreadInNamespace> inside;
    std::unique_ptr<TMSTrace> trace;
    test::TraceRecorder recorder;
};

// Ticks that arrive while the probe's thread waits and nothing is reported yet can only come
// from an event loop that runs meanwhile.
TEST_F(TMSTraceSilent, TheEventLoopRunsWhileAnAsynchronousProbeWaits) {
    trace->SetTimeOut(400);
    const int before = ProbeThreadsRunning();
    int ticksWhileWaiting = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ProbeThreadsRunning() > before && recorder.events.isEmpty())
            ++ticksWhileWaiting;
    });
    timer.start();
    trace->Start(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(trace->Busy());
    ASSERT_TRUE(test::PumpUntil([&] { return recorder.finished > 0; }));
    EXPECT_GT(ticksWhileWaiting, 1);
    EXPECT_EQ(recorder.hops, QStringList({"1\t*\ttimed out"}));
}

// A time-out of 65.6 s would wait only 150 ms if it were cut to 16 bits; the engine then goes
// away with the probe still waiting: its thread ends with it, without touching it or reporting.
TEST_F(TMSTraceSilent, ALongTimeOutIsKeptAndTheEngineMayGoWhileAProbeWaits) {
    const int before = ProbeThreadsRunning();
    trace->SetTimeOut(65536 + 150);
    trace->Start(QStringLiteral("127.0.0.1"));
    test::PumpFor(1000);
    EXPECT_TRUE(recorder.events.isEmpty()) << S(recorder.events.join(QLatin1Char('|')));
    EXPECT_TRUE(trace->Busy());
    trace.reset();
    EXPECT_EQ(ProbeThreadsRunning(), before);
    test::PumpFor(100);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(TMSTraceSilent, AnEngineDestroyedMidProbeLetsItsThreadEndQuietly) {
    const int before = ProbeThreadsRunning();
    trace->SetTimeOut(200);
    trace->Start(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(test::PumpUntil([&] { return ProbeThreadsRunning() > before; }));
    trace.reset();
    ASSERT_TRUE(test::PumpUntil([&] { return ProbeThreadsRunning() == before; }));
    test::PumpFor(50);
    EXPECT_TRUE(recorder.events.isEmpty());
}

// ---- ICMP unavailable at start ----------------------------------------------------------------

TEST(IcmpUnitStart, IgnoreGoesOnWithoutIcmpAndAbortSaysSo) {
    SKIP_UNLESS_ROOT();
    if (IcmpCreateFile(IcmpSocketKind::Datagram) != INVALID_ICMP_HANDLE)
        GTEST_SKIP() << "this namespace allows datagram ICMP sockets to every group";
    // A failed assertion must not leave ICMP switched off for the tests that follow.
    const bool wasAvailable = IcmpAvailable();
    const auto restore = qScopeGuard([&] { SetIcmpAvailable(wasAvailable); });
    QStringList asked;
    bool ignored = false;
    bool aborted = true;
    ASSERT_TRUE(test::RunWithoutNetRaw([&] {
        ignored = IcmpUnitStart([&](const QString& reason) {
            asked.append(reason);
            return false;
        });
        aborted = !IcmpUnitStart([&](const QString& reason) {
            asked.append(reason);
            return true;
        });
    }));
    EXPECT_TRUE(ignored);
    EXPECT_TRUE(aborted);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Unable to find icmp.dll"))) << S(asked[0]);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("CAP_NET_RAW"))) << S(asked[0]);
    EXPECT_FALSE(IcmpAvailable());

    TMSTrace trace;
    test::TraceRecorder recorder;
    recorder.Attach(trace);
    trace.Start(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("error %1 ICMP disabled: Winsock or icmp.dll not found")
                               .arg(kNoPingHandle),
                           "finished"}));
    // A refused trace is no success.
    EXPECT_EQ(S(recorder.result), "127.0.0.1: ICMP disabled: Winsock or icmp.dll not found");
    EXPECT_FALSE(trace.Busy());

    // Where a handle opens, the service is there again.
    EXPECT_TRUE(IcmpUnitStart(nullptr));
    EXPECT_TRUE(IcmpAvailable());
}

} // namespace
} // namespace kivra::net
