// Processor time a 1 ms TSuperTimer costs the program, set up as HTTPTimer is (time-critical
// worker), over 2 s or the seconds given as the first argument. Prints the figures; passes or
// fails on nothing.

#include "net/supertimer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Nanoseconds one thread of this process has run, from the scheduler's own count; the name
// it was given alongside.
struct ThreadCpu {
    QByteArray name;
    double seconds = 0;
};

ThreadCpu ReadThread(const QString& tid) {
    ThreadCpu thread;
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (comm.open(QIODevice::ReadOnly))
        thread.name = comm.readAll().trimmed();
    QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (schedstat.open(QIODevice::ReadOnly))
        thread.seconds = schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    return thread;
}

// The floor on this machine: processor time of a bare loop of absolute 1 ms sleeps, as a share
// of one core.
double BareSleepShare(int seconds) {
    const double cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (int i = 0; i < seconds * 1000; ++i) {
        due.tv_nsec += 1000000;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }
    return 100.0 * (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;

    kivra::net::TSuperTimer timer;
    timer.SetInterval(1);
    timer.SetThreadPriority(kivra::net::tpTimeCritical);
    long ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });

    const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = Seconds(CLOCK_MONOTONIC);
    timer.SetEnabled(true);
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const double wall = Seconds(CLOCK_MONOTONIC) - wallStart;
    const std::int32_t elapsed = timer.ElapsedMs();
    timer.SetEnabled(false);

    std::printf("TSuperTimer at 1 ms for %.3f s: %ld ticks, ElapsedMs %d\n", wall, ticks,
                static_cast<int>(elapsed));
    std::printf("process CPU %.3f s = %.2f %% of one core\n", cpu, 100.0 * cpu / wall);
    // The timer's worker names itself "supertimer".
    for (const QString& tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const ThreadCpu thread = ReadThread(tid);
        std::printf("  thread %s %s: %.4f s = %.2f %% of one core\n", qPrintable(tid),
                    thread.name.constData(), thread.seconds, 100.0 * thread.seconds / wall);
    }
    std::printf("for comparison, a bare loop of 1 ms clock_nanosleep: %.2f %% of one core\n",
                BareSleepShare(seconds));
    return 0;
}
