// TSuperTimer: ticks on the main thread, stopping by count or by counting down, an elapsed time
// that follows the clock rather than the ticks, and stopping or destroying it from its own tick.

#include "net/supertimer.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace kivra::net {

namespace {

using test::PumpFor;
using test::PumpUntil;

TEST(SuperTimerTest, TicksRunOnTheMainThreadWithTheTimerAsSender) {
    TSuperTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_EQ(timer.ThreadPriority(), tpHigher);
    EXPECT_FALSE(timer.CountDown());
    EXPECT_EQ(timer.StopAfter(), -1);
    EXPECT_EQ(timer.ElapsedMs(), 0);

    int ticks = 0;
    bool allOnMain = true;
    timer.SetOnTimer([&](QObject* sender) {
        allOnMain = allOnMain && QThread::currentThread() == qApp->thread() && sender == &timer;
        ++ticks;
    });
    timer.SetInterval(2);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(allOnMain);
}

// The stop rule at the moment of a tick, fired directly with the elapsed time set by hand.
TEST(SuperTimerTest, DecidesWhenToStopItself) {
    struct Case {
        bool countDown;
        std::int32_t stopAfter;
        std::int32_t elapsedMs; // Interval is 10
        bool stops;
    };
    const Case cases[] = {
        {false, -1, 1000000, false}, // the default limit never stops a count up
        {false, 5, 49, false},       {false, 5, 50, true},
        {false, 0, 50, false},       {true, -1, 1, false},
        {true, -1, 0, true}, // a count down stops at 0
        {true, -1, -5, true},        {true, 3, 40, false},
        {true, 3, 39, true}, // Ticks 3 is no longer above StopAfter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "countDown " << c.countDown << " stopAfter "
                                        << c.stopAfter << " elapsed " << c.elapsedMs);
        TSuperTimer timer;
        timer.SetInterval(10);
        timer.SetCountDown(c.countDown);
        timer.SetStopAfter(c.stopAfter);
        timer.SetElapsedMs(c.elapsedMs);
        int timers = 0;
        int stops = 0;
        timer.SetOnTimer([&](QObject*) { ++timers; });
        timer.OnStop = [&](QObject* sender) {
            EXPECT_EQ(sender, &timer);
            EXPECT_FALSE(timer.Enabled());
            ++stops;
        };
        timer.Tick();
        EXPECT_EQ(timers, 1);
        EXPECT_EQ(stops, c.stops ? 1 : 0);
    }
}

// Running for real: each stop rule ends the ticks, fires OnStop once, and nothing follows.
TEST(SuperTimerTest, StopsItselfAndTicksNoMore) {
    for (const bool countDown : {false, true}) {
        SCOPED_TRACE(countDown ? "counting down" : "counting up");
        TSuperTimer timer;
        timer.SetInterval(5);
        timer.SetCountDown(countDown);
        if (countDown)
            timer.SetElapsedMs(30);
        else
            timer.SetStopAfter(4);
        int ticks = 0;
        int stops = 0;
        timer.SetOnTimer([&](QObject*) { ++ticks; });
        timer.OnStop = [&](QObject*) { ++stops; };
        timer.SetEnabled(true);
        ASSERT_TRUE(PumpUntil([&] { return stops > 0; }));
        const int ticksAtStop = ticks;
        PumpFor(50);
        EXPECT_FALSE(timer.Enabled());
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(ticks, ticksAtStop);
        // Each tick falls due at least one interval after the last, so the limit is reached
        // in no more ticks than it names.
        EXPECT_GE(ticks, 1);
        EXPECT_LE(ticks, countDown ? 6 : 4);
        if (countDown)
            EXPECT_LE(timer.ElapsedMs(), 0);
        else
            EXPECT_GE(timer.Ticks(), 4);
    }
}

TEST(SuperTimerTest, ElapsedFollowsTheClockWhileTheMainThreadIsBusy) {
    TSuperTimer timer;
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    timer.SetInterval(1);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // No tick could run, yet the time counts.
    EXPECT_EQ(ticks, 0);
    EXPECT_GE(timer.ElapsedMs(), 190);
    // The ticks that fell due meanwhile are not made up: one waits, the next follow at least
    // an interval apart.
    const auto pumpStart = std::chrono::steady_clock::now();
    PumpFor(20);
    const auto pumped = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - pumpStart)
                            .count();
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 2 + pumped);

    // Disabling freezes the count; enabling again counts on from it.
    timer.SetEnabled(false);
    const std::int32_t frozen = timer.ElapsedMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(timer.ElapsedMs(), frozen);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(timer.ElapsedMs(), frozen + 25);

    // Turning to count down starts from the value reached.
    timer.SetCountDown(true);
    const std::int32_t turned = timer.ElapsedMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(timer.ElapsedMs(), turned - 25);
}

// The times the timer's worker has woken, from the scheduler's count of its switches.
long WorkerWakeUps() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "supertimer")
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return -1;
}

// A timer with no tick handler and nothing to stop on keeps its time without waking its worker;
// giving it a reason to tick wakes it again.
TEST(SuperTimerTest, ATimerNobodyListensToSleepsWhileItsTimeCounts) {
    TSuperTimer timer;
    timer.SetInterval(1);
    timer.SetEnabled(true);
    PumpFor(10); // the worker settles into its wait
    const long before = WorkerWakeUps();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(WorkerWakeUps() - before, 2);
    EXPECT_GE(timer.ElapsedMs(), 100);

    // A handler given to the running timer is ticked at once; so is a timer that may now stop
    // itself, as only a delivered tick can stop it.
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    timer.SetOnTimer(nullptr);
    bool stopped = false;
    timer.OnStop = [&](QObject*) { stopped = true; };
    timer.SetStopAfter(timer.Ticks() + 20);
    EXPECT_TRUE(PumpUntil([&] { return stopped; }));
}

TEST(SuperTimerTest, ZeroIntervalDisables) {
    TSuperTimer timer;
    timer.SetEnabled(true);
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.Enabled());
}

// From inside its own tick the timer can be stopped, stopped and restarted, or destroyed: no
// hang, and no tick of the stopped run arrives later.
TEST(SuperTimerTest, HandlerMayStopRestartOrDestroyTheTimer) {
    enum Action { Stop, Restart, Destroy };
    for (const Action action : {Stop, Restart, Destroy}) {
        SCOPED_TRACE(action);
        auto timer = std::make_unique<TSuperTimer>();
        int ticks = 0;
        timer->SetOnTimer([&](QObject*) {
            ++ticks;
            if (action == Destroy) {
                timer.reset();
            } else if (ticks == 1) {
                timer->SetEnabled(false);
                if (action == Restart)
                    timer->SetEnabled(true);
            }
        });
        timer->SetInterval(1);
        timer->SetEnabled(true);
        ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
        if (action == Restart) {
            ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
            timer->SetEnabled(false);
        }
        const int ticksAtStop = ticks;
        PumpFor(50);
        EXPECT_EQ(ticks, ticksAtStop);
        EXPECT_EQ(timer == nullptr, action == Destroy);
    }
}

} // namespace

} // namespace kivra::net
