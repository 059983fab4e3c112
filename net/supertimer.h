#pragma once
// A timer that fires at intervals down to one millisecond, below what the event loop's own
// timers promise. A worker thread sleeps to each due time and has the tick run on the main
// thread; it also keeps an elapsed (or, counting down, remaining) time in milliseconds.

#include "net/events.h"

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kivra::net {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TSuperTimer : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC

    explicit TSuperTimer(QObject* parent = nullptr);
    ~TSuperTimer() override;
    TSuperTimer(const TSuperTimer&) = delete;
    TSuperTimer& operator=(const TSuperTimer&) = delete;

    bool Enabled() const { return m_enabled; }
    // Enabling keeps ElapsedMs and counts on from it; enabling with an Interval of 0 does
    // nothing, since a zero period would tick without pause. A timer with no tick handler and
    // nothing to stop on has nobody to tell of a tick: its worker sleeps until that changes,
    // while ElapsedMs counts on.
    void SetEnabled(bool enabled);

    std::uint16_t Interval() const { return m_interval; }
    // 0 disables the timer; another value takes effect from the next due time.
    void SetInterval(std::uint16_t interval);

    TThreadPriority ThreadPriority() const { return m_priority; }
    // Applied to the worker at once. Raising a thread above normal needs CAP_SYS_NICE; without
    // it the worker keeps the priority it has.
    void SetThreadPriority(TThreadPriority priority);

    bool CountDown() const { return m_countDown; }
    void SetCountDown(bool countDown);

    // The milliseconds counted since enabling, read from the monotonic clock at the moment of
    // asking, so a busy main thread delays ticks but never the count.
    std::int32_t ElapsedMs() const;
    void SetElapsedMs(std::int32_t elapsedMs);
    // ElapsedMs / Interval.
    std::int32_t Ticks() const;

    std::int32_t StopAfter() const { return m_stopAfter; }
    // -1: never stop by tick count.
    void SetStopAfter(std::int32_t stopAfter);

    // One tick as the worker delivers it: OnTimer, then the check whether to stop. Public so a
    // handler's effect can be checked without waiting for the clock.
    void Tick();

    // The tick handler (OnTimer).
    void SetOnTimer(TNotifyEvent handler);
    // Fired when the timer stops itself (StopAfter or a count down reaching 0).
    TNotifyEvent OnStop;

private:
    void Run();
    void DeliverTick(std::uint64_t generation);
    void ApplyPriority(); // under m_mutex
    // Tells the worker whether a tick would reach anyone; called whenever that may change.
    void UpdateListening();

    TNotifyEvent m_onTimer;
    bool m_enabled = false;
    bool m_countDown = false;
    std::int32_t m_stopAfter = -1;
    // ElapsedMs is m_startValue plus (or minus) the time since m_startTime while enabled.
    std::int32_t m_startValue = 0;
    Clock::time_point m_startTime;

    // Shared with the worker under m_mutex. Each enable or disable starts a new generation, so
    // a wait or a posted tick of an earlier one is abandoned.
    std::mutex m_mutex;
    std::condition_variable m_wake;    // due times, enabling, disabling, destruction
    std::condition_variable m_handled; // a tick handled, and all that m_wake signals
    std::uint16_t m_interval = 1000;
    TThreadPriority m_priority = tpHigher;
    bool m_running = false;
    bool m_listening = false; // OnTimer is assigned, or a tick may stop the timer
    bool m_terminate = false;
    bool m_tickPending = false;
    std::uint64_t m_generation = 0;
    Clock::time_point m_nextDue;
    int m_workerTid = 0;
    std::thread m_thread; // started last, once the members it uses exist
};

} // namespace kivra::net
