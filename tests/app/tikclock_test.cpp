// The chronometer: its count, and its tick thread against the real event loop.
#include "app/tikclock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTime>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace kivra::app {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds; false after a generous time-out.
template <typename Done> bool RunEventsUntil(Done done, std::chrono::milliseconds timeout = 10s) {
    // The deadline is checked only after done() fails, so a condition that already holds returns
    // true even with a zero time-out.
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        // The short sleep keeps the loop from spinning at full speed while other threads post
        // events.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The condition never holds, so this always runs until the time-out; the false result is
// deliberately dropped.
void RunEventsFor(std::chrono::milliseconds span) {
    RunEventsUntil([] { return false; }, span);
}

// Tick adds one second with carries into minutes and hours, and 23:59:59 wraps to 00:00:00.
// SetElapsed rejects hours from 24, minutes from 60 and negative values with out_of_range, and
// Reset returns to zero.
TEST(TickingClockTest, TickCarriesSecondsMinutesAndHours) {
    struct Case {
        int h, m, s;
        const char* after;
    };
    const Case cases[] = {
        {0, 0, 0, "00:00:01"},    {0, 0, 58, "00:00:59"}, {0, 0, 59, "00:01:00"},
        {0, 59, 59, "01:00:00"},  {9, 5, 7, "09:05:08"},  {22, 59, 59, "23:00:00"},
        {23, 59, 59, "00:00:00"},
    };
    // One clock serves every case, since each SetElapsed overwrites the whole count before its
    // tick.
    TTickingClock clock;
    for (const Case& c : cases) {
        clock.SetElapsed(c.h, c.m, c.s);
        clock.Tick();
        EXPECT_EQ(clock.Text(), QString::fromLatin1(c.after));
    }
    EXPECT_THROW(clock.SetElapsed(24, 0, 0), std::out_of_range);
    EXPECT_THROW(clock.SetElapsed(0, 60, 0), std::out_of_range);
    EXPECT_THROW(clock.SetElapsed(0, 0, -1), std::out_of_range);
    clock.Reset();
    EXPECT_EQ(clock.Text(), QStringLiteral("00:00:00"));
}

// A tick with no handler still counts, and so does one while Enabled is false. After two ticks
// from zero, Seconds is 2, the handler ran once (only for the second tick) and received the clock
// itself as sender.
TEST(TickingClockTest, CountsWhetherEnabledOrNotAndCallsItsHandler) {
    TTickingClock clock;
    clock.Tick(); // no handler assigned
    QObject* sender = nullptr;
    int calls = 0;
    clock.OnTick = [&](QObject* s) {
        sender = s;
        ++calls;
    };
    clock.Enabled = false;
    clock.Tick();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &clock);
    EXPECT_EQ(clock.Seconds(), 2);
}

// In clock mode a tick shows the time of day. The gap is measured both ways round midnight: shown
// 86399 and now 1 give apart 86398, so the distance used is min(86398, 2) = 2.
TEST(TickingClockTest, ClockModeShowsTheTimeOfDay) {
    TTickingClock clock;
    clock.SetMode(tcmClock);
    clock.Tick();
    const int shown = clock.Hours() * 3600 + clock.Minutes() * 60 + clock.Seconds();
    const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
    const int apart = std::abs(now - shown);
    EXPECT_LE(std::min(apart, 86400 - apart), 5);
}

// A 5 ms interval keeps the test short, while the default built without one is 1000 ms. The
// handler goes idle on its fifth tick, and 50 ms of further events at ten intervals show that no
// queued tick follows.
TEST(TickingClockTest, ThreadDeliversTicksOnTheMainThread) {
    TTickingClock clock(nullptr, 5ms);
    EXPECT_EQ(TTickingClock(nullptr).Interval(), 1000ms);
    int ticks = 0;
    bool allOnMainThread = true;
    clock.OnTick = [&](QObject*) {
        ++ticks;
        allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
        if (ticks == 5)
            clock.SetMode(tcmIdle);
    };
    clock.SetMode(tcmChronoMeter);
    ASSERT_TRUE(RunEventsUntil([&] { return ticks >= 5; }));
    EXPECT_EQ(clock.Text(), QStringLiteral("00:00:05"));
    EXPECT_TRUE(allOnMainThread);
    RunEventsFor(50ms);
    EXPECT_EQ(ticks, 5) << "ticks arrived after the clock went idle";
}

TEST(TickingClockTest, WaitsForEachTickToBeHandled) {
    // The first tick's handler holds the main thread for many intervals. A thread that did not
    // wait would have queued a tick for each of them, delivered at once afterwards.
    constexpr auto interval = 20ms;
    TTickingClock clock(nullptr, interval);
    int ticks = 0;
    std::chrono::steady_clock::time_point firstDone, secondStart;
    clock.OnTick = [&](QObject*) {
        ++ticks;
        if (ticks == 1) {
            std::this_thread::sleep_for(10 * interval);
            firstDone = std::chrono::steady_clock::now();
        } else if (ticks == 2) {
            secondStart = std::chrono::steady_clock::now();
        }
    };
    clock.SetMode(tcmChronoMeter);
    ASSERT_TRUE(RunEventsUntil([&] { return ticks >= 2; }));
    clock.SetMode(tcmIdle);
    // The second tick started at least one full interval after the first handler returned, so the
    // thread waits for a tick to be handled before timing the next.
    EXPECT_GE(secondStart - firstDone, interval);
}

// Going idle and back to running from inside the handler must neither deadlock nor stop the ticks,
// for twenty rounds at 1 ms. Changing the interval on a running clock must also leave it ticking.
TEST(TickingClockTest, StopsAndRestartsFromItsOwnHandler) {
    TTickingClock clock(nullptr, 1ms);
    int ticks = 0;
    clock.OnTick = [&](QObject*) {
        ++ticks;
        clock.SetMode(tcmIdle);
        clock.SetMode(tcmChronoMeter);
    };
    clock.SetMode(tcmChronoMeter);
    ASSERT_TRUE(RunEventsUntil([&] { return ticks >= 20; }));
    clock.SetInterval(2ms);
    const int before = ticks;
    ASSERT_TRUE(RunEventsUntil([&] { return ticks >= before + 5; }));
}

// Three hundred rounds alternate the two running modes and let the clock run for round × 10 µs, up
// to 2.99 ms. Every third round adds a 2 ms sleep so that a tick is likely queued when the clock
// is destroyed.
TEST(TickingClockTest, DestroyingItWhileTickingNeitherHangsNorCrashes) {
    int ticks = 0;
    for (int round = 0; round < 300; ++round) {
        auto clock = std::make_unique<TTickingClock>(nullptr, 1ms);
        clock->OnTick = [&](QObject*) { ++ticks; };
        clock->SetMode(round % 2 ? tcmChronoMeter : tcmClock);
        // Leave the clock at every stage: asleep, with a tick queued, in the middle of handing
        // one over.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round * 10);
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents();
        if (round % 3 == 0)
            std::this_thread::sleep_for(2ms);
        const int before = ticks;
        clock.reset();
        // A tick still queued must be dropped, not delivered.
        QCoreApplication::processEvents();
        ASSERT_EQ(ticks, before) << "a tick arrived after the clock was destroyed, round " << round;
    }
}

} // namespace
} // namespace kivra::app
