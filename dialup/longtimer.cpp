/*
 * Covers a long interval with a chain of single-shot QTimer waits. Start sets a monotonic deadline
 * and waits no longer than the step limit. Each step that ends early waits again for the time
 * left, again capped, and only a step that finds the deadline passed emits timeout.
 */
#include "dialup/longtimer.h"

#include <algorithm>

namespace kivra::dialup {

LongTimer::LongTimer(QObject* parent, std::int64_t stepLimitMs)
    : QObject(parent),
      m_stepLimit(std::clamp<std::int64_t>(stepLimitMs, 1, std::numeric_limits<int>::max())) {
    m_step.setSingleShot(true);
    m_step.setTimerType(Qt::CoarseTimer);
    connect(&m_step, &QTimer::timeout, this, &LongTimer::StepDone);
}

void LongTimer::Start(std::int64_t intervalMs) {
    // A negative interval counts as 0, and the timer then fires on its first step.
    m_interval = std::max<std::int64_t>(intervalMs, 0);
    m_due = QDeadlineTimer(m_interval);
    m_step.start(static_cast<int>(std::min(m_interval, m_stepLimit)));
}

void LongTimer::Stop() {
    m_step.stop();
}

void LongTimer::StepDone() {
    const std::int64_t remaining = m_due.remainingTime();
    if (remaining > 0) {
        m_step.start(static_cast<int>(std::min(remaining, m_stepLimit)));
        return;
    }
    Q_EMIT timeout();
}

} // namespace kivra::dialup
