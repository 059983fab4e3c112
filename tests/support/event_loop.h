#pragma once
// Letting the main thread's event loop run inside a test, as the program's own handlers do,
// until a condition holds or a generous bound passes.

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace kivra::test {

// Processes events until `done` holds or `boundMs` passes; returns whether it holds.
template <typename Pred> bool PumpUntil(Pred done, int boundMs = 10000) {
    QDeadlineTimer deadline(boundMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Processes events for `ms` milliseconds: for checking that something does not happen.
inline void PumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace kivra::test
