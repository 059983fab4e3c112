#pragma once
// A one-shot timer whose interval may exceed what QTimer can hold (2^31 - 1 ms, about 24.8
// days): it waits in steps no longer than that and fires once the whole interval has passed,
// measured on the monotonic clock.

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <limits>

namespace kivra::dialup {

class LongTimer : public QObject {
    Q_OBJECT

public:
    // `stepLimitMs` is the longest single wait; tests give a small one.
    explicit LongTimer(QObject* parent = nullptr,
                       std::int64_t stepLimitMs = std::numeric_limits<int>::max());

    void Start(std::int64_t intervalMs);
    void Stop();
    bool IsActive() const { return m_step.isActive(); }
    std::int64_t Interval() const { return m_interval; }
    // The wait now under way: at most the step limit.
    int StepMs() const { return m_step.interval(); }

Q_SIGNALS:
    void timeout();

private:
    void StepDone();

    QTimer m_step;
    QDeadlineTimer m_due;
    std::int64_t m_interval = 0;
    std::int64_t m_stepLimit;
};

} // namespace kivra::dialup
