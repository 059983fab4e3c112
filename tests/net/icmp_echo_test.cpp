// The ICMP echo service against the kernel's real ICMP: loopback echoes of every size, a router
// that answers with time-exceeded and unreachable, a host that never answers. Each case runs
// through both socket kinds, inside namespaces the test builds.

#include "icmp_network.h"
#include "net/icmp_echo.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace kivra::net {

namespace {

using test::Ip;
using test::RoutedNetwork;
using Clock = std::chrono::steady_clock;

// An open handle, closed again when the test ends.
struct Handle {
    explicit Handle(IcmpSocketKind kind) : handle(IcmpCreateFile(kind)) {}
    ~Handle() { IcmpCloseHandle(handle); }
    IcmpHandle handle;
};

struct Exchange {
    std::uint32_t count = 0;
    std::uint32_t lastError = 0;
    ICMP_ECHO_REPLY reply;
    std::vector<std::uint8_t> data;
    std::chrono::milliseconds elapsed{0};
};

// Sends one echo and captures everything the tests check, so each case reads like a table row. The
// clock brackets only the IcmpSendEcho call, which makes `elapsed` an upper bound for the reported
// RoundTripTime and the figure the time-out test measures against. TTL defaults to 64 and the wait
// to 3000 ms.
Exchange Echo(IcmpHandle handle, const char* destination, std::vector<std::uint8_t> payload,
              std::uint8_t ttl = 64, std::uint32_t timeout = 3000) {
    // The buffer is exactly reply header plus payload, the smallest size accepted. For 56 bytes
    // that is sizeof(ICMP_ECHO_REPLY) + 56. The 0xEE fill makes bytes the service did not write
    // stand out.
    std::vector<std::uint8_t> buffer(sizeof(ICMP_ECHO_REPLY) + payload.size(), 0xEE);
    // Only Ttl is set. The routed cases pass 1 here so the request expires at the router.
    IP_OPTION_INFORMATION options;
    options.Ttl = ttl;
    Exchange result;
    const auto start = Clock::now();
    result.count = IcmpSendEcho(handle, Ip(destination), payload.data(),
                                static_cast<std::uint16_t>(payload.size()), &options, buffer.data(),
                                static_cast<std::uint32_t>(buffer.size()), timeout);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Read straight after the send, before any later ICMP call on this thread could replace it.
    result.lastError = IcmpGetLastError();
    if (result.count > 0) {
        // Copied out because `buffer` is freed when Echo returns.
        std::memcpy(&result.reply, buffer.data(), sizeof result.reply);
        const auto* data = buffer.data() + sizeof(ICMP_ECHO_REPLY);
        // Data must point just past the header inside the caller's buffer. It is compared here,
        // while that buffer still exists.
        EXPECT_EQ(result.reply.Data, data);
        // DataSize bounds the copy. A 0-byte echo leaves `data` empty.
        result.data.assign(data, data + result.reply.DataSize);
    }
    return result;
}

// Byte i is i*7 mod 251: 0, 7, 14, …, and i=36 gives 252 mod 251 = 1. Because 7 and 251 share no
// factor, the sequence only repeats every 251 bytes. An echo shifted by fewer than 251 bytes
// therefore compares unequal.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return bytes;
}

// --- loopback -------------------------------------------------------------------------------

class IcmpEchoLoopback : public testing::TestWithParam<std::tuple<IcmpSocketKind, std::uint16_t>> {
};

TEST_P(IcmpEchoLoopback, EchoesThePayloadBackWithTheReplyTtl) {
    SKIP_UNLESS_ROOT();
    const auto [kind, size] = GetParam();
    test::LoopbackNetwork network;
    // This must come before `h`. The socket opens in whatever namespace the thread is in at that
    // moment, and reverse destruction closes `h` before the thread leaves.
    test::ThreadInNamespace inside(network.ns);
    Handle h(kind);
    ASSERT_NE(h.handle, INVALID_ICMP_HANDLE) << IcmpCreateFailure().toStdString();
    EXPECT_EQ(IcmpHandleSocketKind(h.handle), kind);

    const std::vector<std::uint8_t> payload = Pattern(size);
    const Exchange e = Echo(h.handle, "127.0.0.1", payload);
    ASSERT_EQ(e.count, 1u);
    EXPECT_EQ(e.lastError, IP_SUCCESS);
    EXPECT_EQ(e.reply.Status, IP_SUCCESS);
    EXPECT_EQ(e.reply.Address, Ip("127.0.0.1"));
    // RoundTripTime cannot exceed the wall time measured around the whole call.
    EXPECT_LE(e.reply.RoundTripTime, static_cast<std::uint32_t>(e.elapsed.count()));
    EXPECT_EQ(e.reply.DataSize, size);
    EXPECT_TRUE(e.data == payload) << "the echoed data differs from what was sent";
    // Loopback replies are not routed, so they keep the starting TTL of 64.
    EXPECT_EQ(e.reply.Options.Ttl, 64);
}

// 1472 is 1500 minus 20 bytes of IP header and 8 of ICMP header, which fills a 1500-byte frame.
// 65500 + 28 = 65528 stays under the 65535-byte IPv4 limit. The name lambda yields names such as
// "Datagram_1472".
INSTANTIATE_TEST_SUITE_P(BothKinds, IcmpEchoLoopback,
                         testing::Combine(testing::Values(IcmpSocketKind::Raw,
                                                          IcmpSocketKind::Datagram),
                                          testing::Values<std::uint16_t>(0, 56, 1472, 65500)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// --- through a router -----------------------------------------------------------------------

class IcmpEchoRouted : public testing::TestWithParam<IcmpSocketKind> {};

// One expected outcome of a routed echo. `count` and `status` are checked for every case. The
// reply fields are checked only when `answerer` is set. `replyTtl` is the TTL of the answer as the
// client receives it.
struct RoutedCase {
    const char* what;
    const char* destination;
    std::uint8_t ttl;
    std::uint32_t count;
    std::uint32_t status;
    const char* answerer; // nullptr: nobody answers
    std::uint8_t replyTtl;
};

TEST_P(IcmpEchoRouted, ReportsWhoAnsweredAndHow) {
    SKIP_UNLESS_ROOT();
    RoutedNetwork network;
    test::ThreadInNamespace inside(network.client);
    Handle h(GetParam());
    ASSERT_NE(h.handle, INVALID_ICMP_HANDLE) << IcmpCreateFailure().toStdString();

    // Hosts start their packets at TTL 64; the router takes one off on the way back.
    const RoutedCase cases[] = {
        {"target answers", RoutedNetwork::kTarget, 64, 1, IP_SUCCESS, RoutedNetwork::kTarget, 63},
        {"router's own address", RoutedNetwork::kRouter, 64, 1, IP_SUCCESS, RoutedNetwork::kRouter,
         64},
        {"TTL 1 dies at the router", RoutedNetwork::kTarget, 1, 1, IP_TTL_EXPIRED_TRANSIT,
         RoutedNetwork::kRouter, 64},
        {"router has no route", RoutedNetwork::kNoRouteAtRouter, 64, 1, IP_DEST_NET_UNREACHABLE,
         RoutedNetwork::kRouter, 64},
        {"router's route is unreachable", RoutedNetwork::kUnreachableAtRouter, 64, 1,
         IP_DEST_HOST_UNREACHABLE, RoutedNetwork::kRouter, 64},
        {"client refuses to route", RoutedNetwork::kNoRouteAtClient, 64, 0,
         IP_DEST_HOST_UNREACHABLE, nullptr, 0},
    };
    for (const RoutedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = Echo(h.handle, c.destination, Pattern(56), c.ttl);
        EXPECT_EQ(e.count, c.count);
        EXPECT_EQ(e.lastError, c.status);
        // A count mismatch has already failed at the line above. Without a reply there is nothing
        // more to compare.
        if (c.answerer == nullptr || e.count == 0)
            continue;
        EXPECT_EQ(e.reply.Status, c.status);
        EXPECT_EQ(e.reply.Address, Ip(c.answerer));
        EXPECT_EQ(e.reply.Options.Ttl, c.replyTtl);
        // ICMP error answers carry no echoed data, so DataSize is 0. Successful echoes return all
        // 56 bytes.
        EXPECT_EQ(e.reply.DataSize, c.status == IP_SUCCESS ? 56 : 0);
    }
}

TEST_P(IcmpEchoRouted, AHostThatDropsEchoesTimesOutAtTheDeadline) {
    SKIP_UNLESS_ROOT();
    RoutedNetwork network;
    network.target.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    test::ThreadInNamespace inside(network.client);
    Handle waiting(GetParam());
    Handle chatty(GetParam());
    ASSERT_NE(waiting.handle, INVALID_ICMP_HANDLE) << IcmpCreateFailure().toStdString();
    ASSERT_NE(chatty.handle, INVALID_ICMP_HANDLE);

    // Meanwhile another handle of this process keeps pinging the router: its answers reach
    // the raw socket too, and must neither be taken for ours nor stretch our wait.
    std::atomic<bool> done{false};
    // Uses its own handle with a 500 ms wait and a 5 ms pause, so router replies keep arriving
    // throughout the 800 ms wait. The 8-second cap ends the loop even if `done` were never set.
    std::thread noise([&] {
        const auto stop = Clock::now() + std::chrono::seconds(8);
        while (!done && Clock::now() < stop) {
            Echo(chatty.handle, RoutedNetwork::kRouter, Pattern(56), 64, 500);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::uint32_t timeout = 800;
    const Exchange e = Echo(waiting.handle, RoutedNetwork::kTarget, Pattern(56), 64, timeout);
    done = true;
    // Joining is required before `noise` is destroyed, because a joinable std::thread calls
    // std::terminate. It also finishes every use of `chatty` before that handle closes.
    noise.join();

    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(e.lastError, IP_REQ_TIMED_OUT);
    // Never sooner than the time-out. The 1500 ms ceiling (2300 ms in all) allows scheduling slack
    // but catches a wait prolonged by the noise replies.
    EXPECT_GE(e.elapsed.count(), timeout);
    EXPECT_LT(e.elapsed.count(), timeout + 1500) << "the wait outlasted its time-out";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, IcmpEchoRouted,
                         testing::Values(IcmpSocketKind::Raw, IcmpSocketKind::Datagram),
                         [](const auto& info) { return KindName(info.param); });

// --- requests refused before anything is sent ----------------------------------------------

TEST(IcmpEchoRequest, IsRefusedWithAStatusWhenItCannotBeSent) {
    // No namespace is entered here: each case is refused before anything is sent.
    SKIP_UNLESS_ROOT();
    Handle h(IcmpSocketKind::Raw);
    ASSERT_NE(h.handle, INVALID_ICMP_HANDLE);
    std::uint8_t payload[56] = {};
    std::vector<std::uint8_t> buffer(sizeof(ICMP_ECHO_REPLY) + sizeof payload);
    const std::uint32_t loopback = Ip("127.0.0.1");
    // Exactly header plus 56 bytes. `fits - 1` is the smallest size that is one byte short.
    const std::uint32_t fits = static_cast<std::uint32_t>(buffer.size());

    struct Case {
        const char* what;
        IcmpHandle handle;
        std::uint32_t destination;
        std::uint32_t bufferSize;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"no handle", INVALID_ICMP_HANDLE, loopback, fits, IP_BAD_REQ},
        {"reply buffer one byte short", h.handle, loopback, fits - 1, IP_BUF_TOO_SMALL},
        {"all-ones destination", h.handle, 0xFFFFFFFFu, fits, IP_BAD_DESTINATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Options may be nullptr. Every case must return 0 replies and leave its status in
        // IcmpGetLastError.
        EXPECT_EQ(IcmpSendEcho(c.handle, c.destination, payload, sizeof payload, nullptr,
                               buffer.data(), c.bufferSize, 1000),
                  0u);
        EXPECT_EQ(IcmpGetLastError(), c.status);
    }
    // Closing an invalid handle is reported as false rather than ignored.
    EXPECT_FALSE(IcmpCloseHandle(INVALID_ICMP_HANDLE));
}

} // namespace
} // namespace kivra::net
