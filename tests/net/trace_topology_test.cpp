// The traceroute engine across three real routers (trace_network.h), in both modes, with the
// test packet on and off: routers named by their PTR records, the destination reached in the
// expected number of hops, a router that sends no ICMP errors, and a destination that ignores
// echo requests; and the same hop addresses as `traceroute -I -n` in the same network.

#include "net/mstrace.h"
#include "support/event_loop.h"
#include "trace_network.h"
#include "trace_recorder.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tuple>

namespace kivra::net {
namespace {

using Combination = std::tuple<TWSMode, bool>; // mode, test packet

std::string S(const QString& text) {
    return text.toStdString();
}

class TraceTopology : public testing::TestWithParam<Combination> {
protected:
    TWSMode Mode() const { return std::get<0>(GetParam()); }
    bool TestPacket() const { return std::get<1>(GetParam()); }

    // Traces the destination as the window's engine does, with a short time-out.
    void Trace(int timeoutMs, int timeToLive = 64) {
        trace.Mode = Mode();
        trace.SendTestPacket = TestPacket();
        trace.Resolve = true;
        trace.SetTimeOut(static_cast<std::uint32_t>(timeoutMs));
        trace.SetTimeToLive(static_cast<std::uint8_t>(timeToLive));
        recorder.Attach(trace);
        trace.Start(QString::fromLatin1(test::kTraceDestination));
        ASSERT_TRUE(test::PumpUntil([this] { return recorder.Ended() && !trace.Busy(); }, 60000))
            << S(recorder.events.join(QLatin1Char('|')));
    }
    // What the hop line of a router or of the destination reads.
    static void ExpectAnswered(const QString& line, int hop, const QString& name, bool reached) {
        const QRegularExpression pattern(
            QStringLiteral("^%1\\t\\d+\\t").arg(hop) + QRegularExpression::escape(name) +
            (reached ? QStringLiteral("\\treached$") : QStringLiteral("$")));
        EXPECT_TRUE(pattern.match(line).hasMatch()) << S(line);
    }
    QString ExpectedSummary(int hops) const {
        return QString::fromLatin1(test::kTraceDestination) +
               QStringLiteral(" reached in %1 hops.").arg(hops) +
               (TestPacket() ? QStringLiteral(" (expected: %1)").arg(hops) : QString());
    }
    QStringList Opening() const {
        return TestPacket() ? QStringList({QStringLiteral("test 4")}) : QStringList();
    }

    TMSTrace trace;
    test::TraceRecorder recorder;
};

TEST_P(TraceTopology, NamesEachRouterAndReachesTheDestination) {
    KIVRA_RUN_IN_TRACE_CLIENT();
    Trace(2000);
    EXPECT_EQ(recorder.events, Opening() + QStringList({"data 11013", "data 11013", "data 11013",
                                                        "data 0", "finished"}));
    ASSERT_EQ(recorder.hops.size(), 4);
    for (int hop = 0; hop < 4; ++hop)
        ExpectAnswered(recorder.hops[hop], hop + 1, test::kTraceHopNames[hop], hop == 3);
    EXPECT_EQ(S(recorder.result), S(ExpectedSummary(4)));
    EXPECT_EQ(trace.ExpectedHops(), TestPacket() ? 4 : 0);
    EXPECT_EQ(recorder.hopIPs, test::kTraceHopIps);
}

TEST_P(TraceTopology, ARouterThatSendsNoErrorsTimesOutAndTheTraceGoesOn) {
    KIVRA_RUN_IN_TRACE_CLIENT(.silentRouter2 = true);
    Trace(500);
    EXPECT_EQ(recorder.events, Opening() + QStringList({"data 11013", "data 11010", "data 11013",
                                                        "data 0", "finished"}));
    ASSERT_EQ(recorder.hops.size(), 4);
    ExpectAnswered(recorder.hops[0], 1, test::kTraceHopNames[0], false);
    EXPECT_EQ(S(recorder.hops[1]), "2\t*\ttimed out");
    ExpectAnswered(recorder.hops[2], 3, test::kTraceHopNames[2], false);
    ExpectAnswered(recorder.hops[3], 4, test::kTraceHopNames[3], true);
    EXPECT_EQ(S(recorder.result), S(ExpectedSummary(4)));
}

TEST_P(TraceTopology, ADestinationThatIgnoresEchoesFailsTheTestOrTimesOutToTheLastHop) {
    KIVRA_RUN_IN_TRACE_CLIENT(.destinationDropsEchoes = true);
    Trace(300, 6);
    if (TestPacket()) {
        EXPECT_EQ(recorder.events, QStringList({"error 11010 Request timed out"}));
        EXPECT_TRUE(recorder.hops.isEmpty());
        return;
    }
    EXPECT_EQ(recorder.events, QStringList({"data 11013", "data 11013", "data 11013", "data 11010",
                                            "data 11010", "data 11010", "finished"}));
    ASSERT_EQ(recorder.hops.size(), 6);
    for (int hop = 4; hop <= 6; ++hop)
        EXPECT_EQ(S(recorder.hops[hop - 1]), S(QStringLiteral("%1\t*\ttimed out").arg(hop)));
    EXPECT_EQ(S(recorder.result), "dest.trace.test: Request timed out");
}

// The hop addresses do not depend on the mode, so one combination is compared.
class TracerouteReference : public TraceTopology {};

TEST_P(TracerouteReference, HopAddressesEqualThoseTracerouteReports) {
    if (!test::InNamespaceChild() && !test::TracerouteInstalled())
        GTEST_SKIP() << "needs Debian's traceroute as the reference";
    KIVRA_RUN_IN_TRACE_CLIENT();
    Trace(2000);
    EXPECT_EQ(recorder.hopIPs, test::TracerouteHops(test::kTraceDestinationIp));
}

INSTANTIATE_TEST_SUITE_P(Async, TracerouteReference, testing::Values(Combination{wsmAsync, false}));

INSTANTIATE_TEST_SUITE_P(ModesAndTestPacket, TraceTopology,
                         testing::Combine(testing::Values(wsmAsync, wsmBlocking), testing::Bool()),
                         [](const testing::TestParamInfo<Combination>& info) {
                             return std::string(std::get<0>(info.param) == wsmAsync ? "Async"
                                                                                    : "Blocking") +
                                    (std::get<1>(info.param) ? "WithTestPacket"
                                                             : "WithoutTestPacket");
                         });

} // namespace
} // namespace kivra::net
