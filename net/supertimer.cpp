#include "net/supertimer.h"

#include <QMetaObject>
#include <QPointer>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace kivra::net {

namespace {

// Nice values from idle to time-critical.
constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};

} // namespace

TSuperTimer::TSuperTimer(QObject* parent) : QObject(parent), m_thread([this] { Run(); }) {}

TSuperTimer::~TSuperTimer() {
    {
        const std::lock_guard lock(m_mutex);
        m_running = false;
        m_terminate = true;
        ++m_generation;
    }
    m_wake.notify_all();
    m_handled.notify_all();
    // The worker never waits for the main thread without also watching m_terminate, so this
    // join ends promptly, even when called from inside OnTimer.
    m_thread.join();
}

void TSuperTimer::SetEnabled(bool enabled) {
    if (enabled == m_enabled || (enabled && m_interval == 0))
        return;
    if (enabled) {
        m_startTime = Clock::now();
    } else {
        m_startValue = ElapsedMs();
    }
    m_enabled = enabled;
    {
        const std::lock_guard lock(m_mutex);
        m_running = enabled;
        m_listening = m_onTimer || m_countDown || m_stopAfter > 0;
        m_tickPending = false;
        ++m_generation;
        if (enabled)
            m_nextDue = m_startTime + std::chrono::milliseconds(m_interval);
    }
    m_wake.notify_all();
    m_handled.notify_all();
}

void TSuperTimer::UpdateListening() {
    {
        const std::lock_guard lock(m_mutex);
        const bool listening = m_onTimer || m_countDown || m_stopAfter > 0;
        if (listening == m_listening)
            return;
        m_listening = listening;
        if (listening)
            m_nextDue = Clock::now() + std::chrono::milliseconds(m_interval);
    }
    m_wake.notify_all();
}

void TSuperTimer::SetOnTimer(TNotifyEvent handler) {
    m_onTimer = std::move(handler);
    UpdateListening();
}

void TSuperTimer::SetStopAfter(std::int32_t stopAfter) {
    m_stopAfter = stopAfter;
    UpdateListening();
}

void TSuperTimer::SetInterval(std::uint16_t interval) {
    if (interval == 0)
        SetEnabled(false);
    const std::lock_guard lock(m_mutex);
    m_interval = interval;
}

void TSuperTimer::SetThreadPriority(TThreadPriority priority) {
    const std::lock_guard lock(m_mutex);
    m_priority = priority;
    ApplyPriority();
}

void TSuperTimer::ApplyPriority() {
    // On Linux every thread has its own nice value, addressed by its thread id. A failure
    // (raising without CAP_SYS_NICE) leaves the worker as it was, which only costs precision.
    if (m_workerTid != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(m_workerTid), kNice[m_priority]);
}

void TSuperTimer::SetCountDown(bool countDown) {
    if (countDown == m_countDown)
        return;
    if (m_enabled) {
        m_startValue = ElapsedMs();
        m_startTime = Clock::now();
    }
    m_countDown = countDown;
    UpdateListening();
}

std::int32_t TSuperTimer::ElapsedMs() const {
    if (!m_enabled)
        return m_startValue;
    const auto passed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_startTime).count();
    // Wraps around like the 32-bit count it is.
    const std::int64_t value =
        m_countDown ? std::int64_t{m_startValue} - passed : std::int64_t{m_startValue} + passed;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void TSuperTimer::SetElapsedMs(std::int32_t elapsedMs) {
    m_startValue = elapsedMs;
    m_startTime = Clock::now();
}

std::int32_t TSuperTimer::Ticks() const {
    return m_interval == 0 ? 0 : ElapsedMs() / m_interval;
}

void TSuperTimer::Tick() {
    QPointer<TSuperTimer> self(this);
    if (m_onTimer)
        m_onTimer(this);
    if (!self)
        return; // the handler destroyed the timer
    const std::int32_t elapsed = ElapsedMs();
    const std::int32_t ticks = Ticks();
    const bool stop = m_countDown ? elapsed <= 0 || ticks <= m_stopAfter
                                  : m_stopAfter > 0 && ticks >= m_stopAfter;
    if (!stop)
        return;
    SetEnabled(false);
    if (OnStop)
        OnStop(this);
}

void TSuperTimer::DeliverTick(std::uint64_t generation) {
    // Only the main thread changes m_generation, so reading it here needs no lock.
    if (generation != m_generation)
        return; // posted before a stop or restart
    // Whatever the handlers do (throw, stop, restart or destroy the timer), the worker that
    // posted this tick must learn it has been handled, if it still waits for it.
    struct Handled {
        QPointer<TSuperTimer> timer;
        std::uint64_t generation;
        ~Handled() {
            if (!timer)
                return;
            {
                const std::lock_guard lock(timer->m_mutex);
                if (timer->m_generation != generation)
                    return;
                timer->m_tickPending = false;
            }
            timer->m_handled.notify_all();
        }
    } handled{this, generation};
    Tick();
}

void TSuperTimer::Run() {
    pthread_setname_np(pthread_self(), "supertimer"); // to be told apart in ps and /proc
    std::unique_lock lock(m_mutex);
    m_workerTid = static_cast<int>(gettid());
    ApplyPriority();
    while (!m_terminate) {
        // A tick nobody hears is not worth a wake-up: at 1 ms those alone cost a few percent
        // of a core.
        if (!m_running || !m_listening) {
            m_wake.wait(lock, [this] { return m_terminate || (m_running && m_listening); });
            continue;
        }
        const std::uint64_t generation = m_generation;
        const auto abandoned = [this, generation] {
            return m_terminate || m_generation != generation;
        };
        // An absolute deadline on the monotonic clock at every interval, 1 ms included: the
        // thread sleeps instead of polling the clock, and a stop wakes it.
        const Clock::time_point due = m_nextDue;
        if (m_wake.wait_until(lock, due, abandoned))
            continue;
        // The last tick is normally handled by now, so the worker waits for it only when it is
        // not; handling a tick in time then wakes nobody, which halves the wake-ups at 1 ms.
        m_handled.wait(lock, [this, &abandoned] { return abandoned() || !m_tickPending; });
        if (abandoned())
            continue;
        // The next tick falls due one interval after this one was taken up, so ticks missed
        // while the main thread was busy are not made up in a burst.
        m_nextDue = Clock::now() + std::chrono::milliseconds(m_interval);
        m_tickPending = true;
        // Posted under the lock the destructor takes first: once it has run nothing more is
        // posted, and a tick already queued is discarded with the object.
        QMetaObject::invokeMethod(
            this, [this, generation] { DeliverTick(generation); }, Qt::QueuedConnection);
    }
}

} // namespace kivra::net
