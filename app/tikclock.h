#pragma once
// The session chronometer: an elapsed-time count of hours (0-23), minutes and seconds that a
// worker thread advances once a second on the main thread.

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kivra::app {

// tcmChronoMeter counts elapsed time from the last Reset(); tcmClock sets the count to the
// local time of day at each tick; tcmIdle stops the ticks.
enum TTickingClockMode { tcmIdle, tcmChronoMeter, tcmClock };

class TTickingClock;

// The clock's worker. It sleeps one interval to an absolute deadline on the monotonic clock,
// posts one tick to the clock on the main thread, and waits until that tick has been handled
// before it sleeps again, so ticks never pile up behind a busy main thread. It never blocks on
// the main thread itself: Stop() wakes it from either wait, so the main thread can always join
// it.
class TTickingThread {
public:
    TTickingThread(TTickingClock* clock, std::chrono::milliseconds interval,
                   std::uint64_t generation);
    ~TTickingThread();
    TTickingThread(const TTickingThread&) = delete;
    TTickingThread& operator=(const TTickingThread&) = delete;

    // Main thread only.
    void Stop();
    void TickHandled();

private:
    void Run();

    TTickingClock* const m_clock;
    const std::chrono::milliseconds m_interval;
    const std::uint64_t m_generation;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_tickPending = false;
    std::thread m_thread; // started last, once the members it uses exist
};

class TTickingClock : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    static constexpr std::chrono::milliseconds kDefaultInterval{1000};

    explicit TTickingClock(QObject* parent = nullptr,
                           std::chrono::milliseconds interval = kDefaultInterval);
    ~TTickingClock() override;

    TTickingClockMode Mode() const { return m_mode; }
    // Leaving tcmIdle starts the tick thread; returning to it stops and joins the thread.
    void SetMode(TTickingClockMode mode);

    std::chrono::milliseconds Interval() const { return m_interval; }
    // A running thread is restarted with the new interval.
    void SetInterval(std::chrono::milliseconds interval);

    quint8 Hours() const { return m_hours; }
    quint8 Minutes() const { return m_minutes; }
    quint8 Seconds() const { return m_seconds; }
    // Throws std::out_of_range for hours above 23 or minutes or seconds above 59.
    void SetElapsed(int hours, int minutes, int seconds);
    void Reset() { SetElapsed(0, 0, 0); }

    // "HH:MM:SS", each part two digits.
    QString Text() const;

    // One tick, as the thread delivers it: advance the count (or take the time of day), then
    // run OnTick when assigned.
    void Tick();

    TNotifyEvent OnTick;
    // Only the tick handler looks at this flag; the count advances either way.
    bool Enabled = true;

private:
    friend class TTickingThread;
    void DeliverTick(std::uint64_t generation);
    void StartThread();
    void StopThread();

    TTickingClockMode m_mode = tcmIdle;
    std::chrono::milliseconds m_interval;
    quint8 m_hours = 0;
    quint8 m_minutes = 0;
    quint8 m_seconds = 0;
    // Identifies the running thread, so a tick posted by a thread that has since been stopped
    // is recognised and dropped.
    std::uint64_t m_generation = 0;
    std::unique_ptr<TTickingThread> m_thread;
};

} // namespace kivra::app
