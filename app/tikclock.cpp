#include "app/tikclock.h"

#include <QMetaObject>
#include <QPointer>
#include <QTime>
#include <stdexcept>

namespace kivra::app {

TTickingThread::TTickingThread(TTickingClock* clock, std::chrono::milliseconds interval,
                               std::uint64_t generation)
    : m_clock(clock), m_interval(interval), m_generation(generation), m_thread([this] { Run(); }) {}

TTickingThread::~TTickingThread() {
    Stop();
}

void TTickingThread::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TTickingThread::TickHandled() {
    {
        const std::lock_guard lock(m_mutex);
        m_tickPending = false;
    }
    m_wake.notify_all();
}

void TTickingThread::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // steady_clock waits on CLOCK_MONOTONIC: a change of the wall clock neither shortens
        // nor stretches the sleep.
        const auto deadline = std::chrono::steady_clock::now() + m_interval;
        if (m_wake.wait_until(lock, deadline, [this] { return m_stop; }))
            return;
        // Posted under the lock that Stop() takes first, so once Stop() has run nothing more is
        // posted; a tick already queued for a clock being destroyed is discarded with it.
        m_tickPending = true;
        TTickingClock* const clock = m_clock;
        const std::uint64_t generation = m_generation;
        QMetaObject::invokeMethod(
            clock, [clock, generation] { clock->DeliverTick(generation); }, Qt::QueuedConnection);
        m_wake.wait(lock, [this] { return m_stop || !m_tickPending; });
        if (m_stop)
            return;
    }
}

TTickingClock::TTickingClock(QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent), m_interval(interval) {}

TTickingClock::~TTickingClock() {
    StopThread();
}

void TTickingClock::SetMode(TTickingClockMode mode) {
    if (mode == m_mode)
        return;
    const bool wasRunning = m_mode != tcmIdle;
    m_mode = mode;
    if (mode == tcmIdle)
        StopThread();
    else if (!wasRunning)
        StartThread();
}

void TTickingClock::SetInterval(std::chrono::milliseconds interval) {
    m_interval = interval;
    if (m_thread) {
        StopThread();
        StartThread();
    }
}

void TTickingClock::SetElapsed(int hours, int minutes, int seconds) {
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        throw std::out_of_range("Elapsed time out of range");
    m_hours = static_cast<quint8>(hours);
    m_minutes = static_cast<quint8>(minutes);
    m_seconds = static_cast<quint8>(seconds);
}

QString TTickingClock::Text() const {
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(m_hours, 2, 10, zero)
        .arg(m_minutes, 2, 10, zero)
        .arg(m_seconds, 2, 10, zero);
}

void TTickingClock::Tick() {
    if (m_mode == tcmClock) {
        const QTime now = QTime::currentTime();
        SetElapsed(now.hour(), now.minute(), now.second());
    } else if (m_seconds < 59) {
        ++m_seconds;
    } else {
        m_seconds = 0;
        if (m_minutes < 59) {
            ++m_minutes;
        } else {
            m_minutes = 0;
            m_hours = m_hours < 23 ? static_cast<quint8>(m_hours + 1) : 0;
        }
    }
    if (OnTick)
        OnTick(this);
}

void TTickingClock::DeliverTick(std::uint64_t generation) {
    if (!m_thread || generation != m_generation)
        return;
    // Whatever OnTick does (throw, stop or restart the clock, even destroy it), the thread that
    // posted this tick must learn that it has been handled, if it still runs.
    struct Handled {
        QPointer<TTickingClock> clock;
        std::uint64_t generation;
        ~Handled() {
            if (clock && clock->m_thread && clock->m_generation == generation)
                clock->m_thread->TickHandled();
        }
    } handled{this, generation};
    Tick();
}

void TTickingClock::StartThread() {
    ++m_generation;
    m_thread = std::make_unique<TTickingThread>(this, m_interval, m_generation);
}

void TTickingClock::StopThread() {
    if (!m_thread)
        return;
    m_thread->Stop();
    m_thread.reset();
}

} // namespace kivra::app
