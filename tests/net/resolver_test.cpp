// The socket service's name lookups against a real DNS server in a private namespace, and its
// address conversions.
#include "dns_zone.h"
#include "net/resolver.h"
#include "net/winsock.h"
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace kivra::net;

namespace {

using kivra::test::PumpFor;
using kivra::test::PumpUntil;

std::string Dotted(const QList<std::uint32_t>& addresses) {
    QStringList out;
    for (auto a : addresses)
        out << InetNtoa(a);
    return out.join(' ').toStdString();
}

std::string Expected(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

struct Completion {
    int calls = 0;
    LookupTask task = 0;
    int error = -1;
    HostEntry entry;
    QThread* thread = nullptr;
};

LookupDone Record(Completion* c) {
    return [c](LookupTask task, int error, const HostEntry& entry) {
        ++c->calls;
        c->task = task;
        c->error = error;
        c->entry = entry;
        c->thread = QThread::currentThread();
    };
}

} // namespace

TEST(InetAddress, ConvertsDottedTextBothWays) {
    struct Case {
        const char* text;
        std::optional<std::array<unsigned char, 4>> bytes; // none: not an address
    };
    const Case cases[] = {
        {"127.0.0.1", std::array<unsigned char, 4>{127, 0, 0, 1}},
        {"10.200.7.9", std::array<unsigned char, 4>{10, 200, 7, 9}},
        {"0.0.0.0", std::array<unsigned char, 4>{0, 0, 0, 0}},
        {"255.255.255.255", std::nullopt}, // all ones is also the "no address" answer
        {"1.2.3.256", std::nullopt},
        {"one.kivra.test", std::nullopt},
        {"", std::nullopt},
        {"1.2.3.4x", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::uint32_t a = InetAddr(QString::fromUtf8(c.text));
        if (!c.bytes) {
            EXPECT_EQ(a, INADDR_NONE_NET) << c.text;
            continue;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(&a);
        EXPECT_EQ((std::array<unsigned char, 4>{b[0], b[1], b[2], b[3]}), *c.bytes) << c.text;
        EXPECT_EQ(InetNtoa(a).toStdString(), c.text);
    }
    // A zero byte inside the text must not cut it short into a valid address.
    EXPECT_EQ(InetAddr(QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("junk")),
              INADDR_NONE_NET);
}

TEST(NameLookup, BlockingLookupsKeepTheResolverOrder) {
    KIVRA_RUN_IN_DNS_ZONE();
    HostEntry entry;
    ASSERT_EQ(GetHostByName(QString::fromUtf8(kivra::test::kMultiName), &entry), 0);
    EXPECT_EQ(Dotted(entry.addresses), Expected(kivra::test::kMultiAddresses));
    EXPECT_EQ(entry.name.toStdString(), kivra::test::kMultiName);

    HostEntry reverse;
    ASSERT_EQ(GetHostByAddr(InetAddr(QString::fromUtf8(kivra::test::kSingleAddress)), &reverse), 0);
    EXPECT_EQ(reverse.name.toStdString(), kivra::test::kSingleName);

    // The system resolver's other sources apply too: here the hosts file.
    HostEntry local;
    ASSERT_EQ(GetHostByName(QString::fromUtf8(kivra::test::kHostsFileName), &local), 0);
    EXPECT_EQ(Dotted(local.addresses), kivra::test::kHostsFileAddress);

    EXPECT_EQ(GetHostByName(QString::fromUtf8(kivra::test::kUnknownName), &entry),
              WSAHOST_NOT_FOUND);
    EXPECT_EQ(
        GetHostByAddr(InetAddr(QString::fromUtf8(kivra::test::kAddressWithoutName)), &reverse),
        WSAHOST_NOT_FOUND);
    EXPECT_EQ(GetHostByName(QString(), &entry), WSAHOST_NOT_FOUND);
}

TEST(NameLookup, AsyncLookupsArriveOnTheAskingThreadWithTheirHandle) {
    KIVRA_RUN_IN_DNS_ZONE();
    Completion forward, reverse, unknown;
    const LookupTask f =
        AsyncGetHostByName(QString::fromUtf8(kivra::test::kMultiName), nullptr, Record(&forward));
    const LookupTask r = AsyncGetHostByAddr(
        InetAddr(QString::fromUtf8(kivra::test::kSingleAddress)), nullptr, Record(&reverse));
    const LookupTask u =
        AsyncGetHostByName(QString::fromUtf8(kivra::test::kUnknownName), nullptr, Record(&unknown));
    ASSERT_NE(f, 0u);
    ASSERT_NE(r, 0u);
    ASSERT_NE(u, 0u);
    EXPECT_NE(f, r);
    // Nothing is delivered inside the call: only the event loop runs completions.
    EXPECT_EQ(forward.calls + reverse.calls + unknown.calls, 0);
    ASSERT_TRUE(PumpUntil([&] { return forward.calls && reverse.calls && unknown.calls; }));

    EXPECT_EQ(forward.task, f);
    EXPECT_EQ(forward.error, 0);
    EXPECT_EQ(Dotted(forward.entry.addresses), Expected(kivra::test::kMultiAddresses));
    EXPECT_EQ(forward.thread, QThread::currentThread());
    EXPECT_EQ(reverse.task, r);
    EXPECT_EQ(reverse.error, 0);
    EXPECT_EQ(reverse.entry.name.toStdString(), kivra::test::kSingleName);
    EXPECT_EQ(unknown.task, u);
    EXPECT_EQ(unknown.error, WSAHOST_NOT_FOUND);

    PumpFor(100);
    EXPECT_EQ(forward.calls, 1);
    EXPECT_EQ(CancelAsyncRequest(f), WSAEINVAL); // already finished
}

TEST(NameLookup, CancelledOrOrphanedLookupsNeverReport) {
    KIVRA_RUN_IN_DNS_ZONE();
    kivra::test::SilentNameServer slow;
    ASSERT_TRUE(slow.bound());
    Completion cancelled, orphaned, control;
    const LookupTask c = AsyncGetHostByName(QString::fromUtf8(kivra::test::kSingleName), nullptr,
                                            Record(&cancelled));
    auto context = std::make_unique<QObject>();
    AsyncGetHostByName(QString::fromUtf8(kivra::test::kSingleName), context.get(),
                       Record(&orphaned));
    // Both are under way (asking the name server) when they are dropped, so each worker
    // finishes with a result that must go nowhere.
    ASSERT_TRUE(PumpUntil([&] { return slow.Lookups() >= 2; }));
    EXPECT_EQ(CancelAsyncRequest(c), 0);
    EXPECT_EQ(CancelAsyncRequest(c), WSAEINVAL);
    EXPECT_EQ(CancelAsyncRequest(0), WSAEINVAL);
    context.reset();

    // Started after the others, so it finishes after them: once it has reported, theirs would
    // have been delivered too.
    AsyncGetHostByName(QString::fromUtf8(kivra::test::kSingleName), nullptr, Record(&control));
    ASSERT_TRUE(PumpUntil([&] { return control.calls > 0; }));
    PumpFor(300);
    EXPECT_EQ(control.error, 0);
    EXPECT_EQ(cancelled.calls, 0);
    EXPECT_EQ(orphaned.calls, 0);
}

TEST(NameLookup, LookupsStartedTogetherRunSideBySide) {
    KIVRA_RUN_IN_DNS_ZONE();
    // One earlier lookup leaves a worker waiting for work.
    Completion earlier;
    AsyncGetHostByName(QString::fromUtf8(kivra::test::kSingleName), nullptr, Record(&earlier));
    ASSERT_TRUE(PumpUntil([&] { return earlier.calls > 0; }));
    PumpFor(200);

    kivra::test::SilentNameServer slow;
    ASSERT_TRUE(slow.bound());
    Completion first, second;
    AsyncGetHostByName(QString::fromUtf8(kivra::test::kSingleName), nullptr, Record(&first));
    AsyncGetHostByName(QString::fromUtf8(kivra::test::kMultiName), nullptr, Record(&second));
    // Each waits out the silent server; the second must not queue behind the first.
    ASSERT_TRUE(
        PumpUntil([&] { return slow.Lookups() >= 2 || first.calls > 0 || second.calls > 0; }));
    EXPECT_EQ(slow.Lookups(), 2);
    EXPECT_EQ(first.calls + second.calls, 0);
    ASSERT_TRUE(PumpUntil([&] { return first.calls > 0 && second.calls > 0; }));
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(second.error, 0);
}

// LookupsRunning once counted only lookups inside the resolver: right after a start, with the
// task still queued for a worker, it said 0 while the result was yet to come.
TEST(NameLookup, NoLookupsRunningMeansEveryResultIsPosted) {
    constexpr int kLookups = 100; // more than there are workers, so some wait in the queue
    std::array<Completion, kLookups> done;
    for (Completion& completion : done)
        ASSERT_NE(AsyncGetHostByName(QStringLiteral("127.0.0.1"), nullptr, Record(&completion)),
                  0u);
    const QDeadlineTimer deadline(30000);
    while (LookupsRunning() != 0 && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_EQ(LookupsRunning(), 0);
    QCoreApplication::sendPostedEvents();
    for (const Completion& completion : done)
        EXPECT_EQ(completion.calls, 1);
}

// Workers that find nothing to do for the idle time end; lookups after that start new ones.
TEST(NameLookup, IdleWorkersEndAndLaterLookupsStillRun) {
    SetIdleWorkerTimeout(std::chrono::milliseconds(100));
    std::array<Completion, 8> done;
    for (Completion& completion : done)
        ASSERT_NE(AsyncGetHostByName(QStringLiteral("127.0.0.1"), nullptr, Record(&completion)),
                  0u);
    EXPECT_GT(ResolverWorkers(), 0);
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(done.begin(), done.end(), [](const Completion& c) { return c.calls; });
    }));
    ASSERT_TRUE(PumpUntil([] { return ResolverWorkers() == 0; }));

    Completion later;
    ASSERT_NE(AsyncGetHostByName(QStringLiteral("127.0.0.1"), nullptr, Record(&later)), 0u);
    ASSERT_TRUE(PumpUntil([&] { return later.calls > 0; }));
    EXPECT_EQ(later.error, 0);
    EXPECT_EQ(Dotted(later.entry.addresses), "127.0.0.1");
    SetIdleWorkerTimeout(std::chrono::seconds(30));
}
