#pragma once
// A stand-in pppd for tests: a shell script that records its arguments and the password it reads
// from the passwordfd descriptor, writes its pid file like pppd's linkname, prints pppd's log
// lines and then ends with a chosen status or stays up until SIGTERM (ending at once, after a
// second of cleanup, or not at all); with a phonebook and a run folder of the test's own, and the
// pppd service set up on them.

#include "dialup/pppd.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace kivra::test {

using dialup::PppdDialUpService;

// pppd's lines for a call that gets through.
inline const QStringList ConnectingLines = {
    QStringLiteral("Serial connection established."),
    QStringLiteral("Using interface ppp0"),
    QStringLiteral("Connect: ppp0 <--> /dev/ttyS0"),
    QStringLiteral("PAP authentication succeeded"),
    QStringLiteral("local  IP address 10.64.64.64"),
    QStringLiteral("remote IP address 10.112.112.112"),
};

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Running and not a zombie.
inline bool Alive(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return false;
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z';
}

// Hanging up only starts the end: these wait for it.
inline bool WaitEnded(pid_t pid) {
    return PumpUntil([pid] { return !Alive(pid); });
}

// Ended and reaped: no zombie left.
inline bool WaitReaped(pid_t pid) {
    return PumpUntil([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); });
}

// What a stand-in that stays up does on SIGTERM.
enum class OnTerm { End, EndAfterCleanup, Ignore };

class DialUpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"peers", "run", "record"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)));
        WriteEntry(QStringLiteral("isp"));
    }
    void TearDown() override {
        // A stand-in left running by a failed test ends with it.
        for (const QString& name : QDir(Run()).entryList({QStringLiteral("ppp-*.pid")})) {
            const pid_t pid = ReadAll(Run() + QLatin1Char('/') + name).split('\n').value(0).toInt();
            const bool standIn =
                ReadAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "pppd";
            if (pid > 0 && standIn && Alive(pid))
                ::kill(pid, SIGKILL);
        }
    }

    QString Path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString Peers() const { return Path(QStringLiteral("peers")); }
    QString Run() const { return Path(QStringLiteral("run")); }
    QString Record(const QString& name) const { return Path(QStringLiteral("record/") + name); }
    QString Program() const { return Path(QStringLiteral("pppd")); }

    void WriteEntry(const QString& name) {
        QFile entry(Peers() + QLatin1Char('/') + name);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("/dev/ttyS0 115200\n");
    }

    // The stand-in prints `lines` and exits with `status`, or stays up when `status` < 0.
    void WriteStandIn(const QStringList& lines, int status, OnTerm onTerm = OnTerm::End) {
        QString script = QStringLiteral(R"(#!/bin/sh
rec='%1'
run='%2'
printf '%s\n' "$@" > "$rec/args.$$"
# pppd's own option checks: the call names its entry (or its file) and stays attached.
case "$1" in
call) [ "$5" = "$2" ] || exit 2 ;;
file) [ "$5" = "${2##*/}" ] || exit 2 ;;
*) exit 2 ;;
esac
[ "$3" = nodetach ] && [ "$4" = linkname ] || exit 2
fd=; prev=
for a in "$@"; do [ "$prev" = passwordfd ] && fd=$a; prev=$a; done
[ -n "$fd" ] && cat "/proc/$$/fd/$fd" > "$rec/password.$$"
printf '%s\n' "$TELEPHONE" > "$rec/telephone.$$"
pidfile="$run/ppp-$5.pid"
# A later call of the same entry may write the file while an earlier one ends: the owner's
# check and the removal hold the entry's lock, as does the writing.
lock="$run/ppp-$5.lock"
flock "$lock" sh -c 'printf "%s\nppp0\n" $1 > "$2"' - $$ "$pidfile"
cleanup() {
    flock "$lock" sh -c 'read -r owner < "$2"; [ "$owner" = $1 ] && rm -f "$2"' - $$ "$pidfile"
}
)")
                             .arg(Path(QStringLiteral("record")), Run());
        for (const QString& line : lines)
            script += QStringLiteral("echo '%1'\n").arg(line);
        if (status >= 0) {
            script += QStringLiteral("cleanup\nexit %1\n").arg(status);
        } else {
            // pppd's ip-down and disconnect scripts take their time.
            const QString scripts =
                onTerm == OnTerm::EndAfterCleanup ? QStringLiteral("sleep 1; ") : QString();
            script +=
                onTerm == OnTerm::Ignore
                    ? QStringLiteral("trap '' TERM\n")
                    : QStringLiteral(
                          R"(trap 'kill $s 2>/dev/null; %1echo "Terminating on signal 15"; cleanup; exit 5' TERM
)")
                          .arg(scripts);
            script += QStringLiteral("while :; do sleep 1 & s=$!; wait $s; done\n");
        }
        QFile file(Program());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<PppdDialUpService> MakeService(const QString& program = {}) {
        return std::make_unique<PppdDialUpService>(program.isEmpty() ? Program() : program, Peers(),
                                                   Run());
    }

    // The pid the stand-in wrote for `entry`, once it has written it.
    pid_t WaitForPidFile(const QString& entry = QStringLiteral("isp")) {
        const QString path = Run() + QStringLiteral("/ppp-") + entry + QStringLiteral(".pid");
        PumpUntil([&] { return ReadAll(path).count('\n') >= 2; });
        return ReadAll(path).split('\n').value(0).toInt();
    }

    QTemporaryDir m_dir;
};

} // namespace kivra::test
