#include "dialup/pppd.h"

#include "net/eintr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace kivra::dialup {

using kivra::net::RetryOnEintr;

namespace {

// A line of pppd's log longer than this is taken in pieces of this size: the buffer must stay
// bounded.
constexpr qsizetype MaxLineBytes = 4096;

const QString DeviceType = QStringLiteral("ppp");

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Interface names as the kernel allows them; anything else read from a pid file is ignored.
bool IsInterfaceName(const QString& name) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.:-]{1,15}$"));
    return valid.match(name).hasMatch();
}

QByteArray ReadSmallFile(const QString& path, qint64 bound = 4096) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(bound);
}

// The state of a live link that has no call of ours behind it, read from its interface. A
// link whose pid file names an interface that does not (or no longer) exist counts as
// connected: pppd writes the name only once the interface came up and removes the file when
// the link ends, so a missing interface is a moment of that ending or a stand-in without one.
int LinkState(const QString& device) {
    if (device.isEmpty())
        return RasState::ConnectDevice;
    const QByteArray flags =
        ReadSmallFile(QStringLiteral("/sys/class/net/%1/flags").arg(device), 64).trimmed();
    if (flags.isEmpty())
        return RasState::Connected;
    bool ok = false;
    const uint value = flags.toUInt(&ok, 0);
    return !ok || (value & 0x1) ? RasState::Connected : RasState::AllDevicesConnected;
}

// glibc 2.36 declares pidfd_open without C linkage: the system calls themselves.
int PidFdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int PidFdSendSignal(int pidFd, int signal) {
    return int(::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0));
}

// A process descriptor turns readable once its process has ended.
bool PidFdEnded(int pidFd) {
    pollfd watch{pidFd, POLLIN, 0};
    return RetryOnEintr([&] { return ::poll(&watch, 1, 0); }) > 0;
}

} // namespace

struct PppdDialUpService::Call {
    pid_t pid = -1;
    bool child = false; // started by Dial, so ours to reap
    bool ended = false;
    // HangUp sent SIGTERM: the handle is forgotten for its callers, the record stays until the
    // process has ended and been reaped.
    bool hangingUp = false;
    int endError = 0;
    int state = RasState::OpenPort;
    bool privilegeRefused = false; // pppd said an option needs root
    QString entry;
    QString device;
    int outFd = -1;
    // Ours for a child; for a link found by its pid file, opened when found, so that a pid
    // reused after that pppd ended is never taken for it.
    int pidFd = -1;
    QSocketNotifier* outNotifier = nullptr;
    QSocketNotifier* exitNotifier = nullptr;
    QTimer* exitPoll = nullptr;
    QTimer* killTimer = nullptr;
    QByteArray pending;
    QPointer<QObject> receiver;
    DialNotifier notify;
    QSet<int> reported;

    // Stops watching. The watchers may be the sender of the signal being handled: they go
    // through deleteLater.
    void StopWatching() {
        for (QObject* watcher :
             {static_cast<QObject*>(outNotifier), static_cast<QObject*>(exitNotifier),
              static_cast<QObject*>(exitPoll), static_cast<QObject*>(killTimer)}) {
            if (auto* notifier = qobject_cast<QSocketNotifier*>(watcher))
                notifier->setEnabled(false);
            if (auto* timer = qobject_cast<QTimer*>(watcher))
                timer->stop();
            if (watcher)
                watcher->deleteLater();
        }
        outNotifier = exitNotifier = nullptr;
        exitPoll = killTimer = nullptr;
        CloseFd(outFd);
        CloseFd(pidFd);
    }
    ~Call() { StopWatching(); }
};

PppdDialUpService::PppdDialUpService(QString program, QString phoneBookFolder, QString runFolder,
                                     QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_phoneBookFolder(std::move(phoneBookFolder)),
      m_runFolder(std::move(runFolder)) {}

PppdDialUpService::~PppdDialUpService() = default;

int PppdDialUpService::EnumEntries(const QString& phoneBook, int room, QStringList& entries) {
    entries.clear();
    const QDir folder(phoneBook.isEmpty() ? m_phoneBookFolder : phoneBook);
    if (!folder.exists() || !QFileInfo(folder.path()).isReadable())
        return RasError::PhonebookUnreadable;
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    entries = names.mid(0, room);
    return names.size() > room ? RasError::BufferTooSmall : RasError::Success;
}

int PppdDialUpService::Dial(const QString& phoneBook, const DialParams& params, QObject* receiver,
                            DialNotifier notify, RasConn& call) {
    call = 0;
    const QString& entry = params.EntryName;
    // pppd takes the entry as a file name inside the phonebook folder.
    if (entry.isEmpty() || entry.contains(QLatin1Char('/')) || entry.contains(QChar(0)) ||
        entry == QLatin1String(".") || entry == QLatin1String(".."))
        return RasError::EntryInvalid;
    const QString folder = phoneBook.isEmpty() ? m_phoneBookFolder : phoneBook;
    const QFileInfo entryFile(QDir(folder).filePath(entry));
    if (!entryFile.isFile())
        return RasError::EntryNotFound;
    const QFileInfo program(m_program);
    if (!program.isFile() || !program.isExecutable())
        return RasError::ProgramMissing;

    // The password travels through a pipe whose read end pppd inherits (passwordfd plugin):
    // never on the command line or in the environment, where other users could read it.
    int outPipe[2] = {-1, -1};
    int passwordPipe[2] = {-1, -1};
    int execPipe[2] = {-1, -1};
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto closeAll = [&] {
        for (int* fd : {&outPipe[0], &outPipe[1], &passwordPipe[0], &passwordPipe[1], &execPipe[0],
                        &execPipe[1], &devNull})
            CloseFd(*fd);
    };
    const QByteArray password = params.Password.toUtf8();
    if (devNull < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(execPipe, O_CLOEXEC) != 0 ||
        (!password.isEmpty() && ::pipe2(passwordPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return RasError::StartFailed;
    }
    if (!password.isEmpty()) {
        // A few hundred bytes at most: the pipe holds them without a reader.
        qsizetype written = 0;
        while (written < password.size()) {
            const ssize_t n = RetryOnEintr([&] {
                return ::write(passwordPipe[1], password.constData() + written,
                               size_t(password.size() - written));
            });
            if (n <= 0) {
                closeAll();
                return RasError::StartFailed;
            }
            written += n;
        }
        CloseFd(passwordPipe[1]);
    }

    std::vector<std::string> args;
    args.push_back(QFile::encodeName(m_program).toStdString());
    if (QDir(folder).absolutePath() == QDir(m_phoneBookFolder).absolutePath()) {
        args.insert(args.end(), {"call", entry.toStdString()});
    } else {
        // "call" reads only the system's peers folder; another phonebook names its file.
        args.insert(args.end(),
                    {"file", QFile::encodeName(entryFile.absoluteFilePath()).toStdString()});
    }
    args.insert(args.end(), {"nodetach", "linkname", entry.toStdString()});
    if (!params.UserName.isEmpty())
        args.insert(args.end(), {"user", params.UserName.toStdString()});
    if (passwordPipe[0] >= 0)
        args.insert(args.end(),
                    {"plugin", "passwordfd.so", "passwordfd", std::to_string(passwordPipe[0])});

    // pppd has no option for the number to dial: the entry's connect script reads it from
    // TELEPHONE (for example chat -T "$TELEPHONE"). A number is no secret.
    std::vector<std::string> env;
    for (char** var = environ; var && *var; ++var) {
        if (std::string_view(*var).rfind("TELEPHONE=", 0) != 0)
            env.emplace_back(*var);
    }
    if (!params.PhoneNumber.isEmpty())
        env.push_back("TELEPHONE=" + params.PhoneNumber.toStdString());

    // Everything the child needs is ready before fork(): after it only async-signal-safe calls.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& var : env)
        envp.push_back(var.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        closeAll();
        return RasError::StartFailed;
    }
    if (pid == 0) {
        // Its own session: the link must not end with the terminal or the program.
        ::setsid();
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(outPipe[1], 2);
        if (passwordPipe[0] >= 0)
            ::fcntl(passwordPipe[0], F_SETFD, 0);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
            ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(execPipe[1], &error, sizeof error);
        ::_exit(127);
    }

    CloseFd(outPipe[1]);
    CloseFd(passwordPipe[0]);
    CloseFd(execPipe[1]);
    CloseFd(devNull);
    // The exec pipe closes on a successful exec; otherwise it carries errno.
    int execError = 0;
    const ssize_t got =
        RetryOnEintr([&] { return ::read(execPipe[0], &execError, sizeof execError); });
    CloseFd(execPipe[0]);
    if (got == ssize_t(sizeof execError)) {
        RetryOnEintr([&] { return ::waitpid(pid, nullptr, 0); });
        CloseFd(outPipe[0]);
        return ErrorFromExecFailure(execError, m_program);
    }

    const RasConn handle = m_nextHandle++;
    auto record = std::make_unique<Call>();
    Call& c = *record;
    c.pid = pid;
    c.child = true;
    c.entry = entry;
    c.receiver = receiver ? receiver : this;
    c.notify = std::move(notify);
    c.outFd = outPipe[0];
    ::fcntl(c.outFd, F_SETFL, ::fcntl(c.outFd, F_GETFL) | O_NONBLOCK);
    c.outNotifier = new QSocketNotifier(c.outFd, QSocketNotifier::Read, this);
    connect(c.outNotifier, &QSocketNotifier::activated, this, [this, handle] {
        const auto it = m_calls.find(handle);
        if (it != m_calls.end())
            ReadOutput(handle, *it->second);
    });
    c.pidFd = PidFdOpen(pid);
    WatchEnd(handle, c);
    m_calls.emplace(handle, std::move(record));
    call = handle;
    Report(c, handle, RasState::OpenPort, 0);
    return RasError::Success;
}

void PppdDialUpService::WatchEnd(RasConn handle, Call& call) {
    if (call.pidFd >= 0) {
        call.exitNotifier = new QSocketNotifier(call.pidFd, QSocketNotifier::Read, this);
        connect(call.exitNotifier, &QSocketNotifier::activated, this,
                [this, handle] { Ended(handle); });
    } else {
        // A kernel without process descriptors: look for the end now and then.
        call.exitPoll = new QTimer(this);
        connect(call.exitPoll, &QTimer::timeout, this, [this, handle] { Ended(handle); });
        call.exitPoll->start(100);
    }
}

void PppdDialUpService::ReadOutput(RasConn handle, Call& call) {
    char buffer[4096];
    while (call.outFd >= 0) {
        const ssize_t n = RetryOnEintr([&] { return ::read(call.outFd, buffer, sizeof buffer); });
        if (n > 0) {
            call.pending.append(buffer, n);
            continue;
        }
        if (n == 0 || errno != EAGAIN) {
            // End of the output (or a broken pipe): the end of the process tells the rest.
            if (call.outNotifier)
                call.outNotifier->setEnabled(false);
        }
        break;
    }
    for (;;) {
        qsizetype end = call.pending.indexOf('\n');
        if (end < 0 && call.pending.size() < MaxLineBytes)
            break;
        // A longer line is cut at the bound however it was read; the cut drops no byte, as
        // there is no newline to drop there.
        const bool cut = end < 0 || end > MaxLineBytes;
        const QByteArray line = call.pending.left(cut ? MaxLineBytes : end);
        call.pending.remove(0, cut ? MaxLineBytes : end + 1);
        TakeLine(handle, call, QString::fromUtf8(line).trimmed());
    }
}

// pppd's own log texts, in the order a call meets them.
void PppdDialUpService::TakeLine(RasConn handle, Call& call, const QString& line) {
    static const QRegularExpression connect(QStringLiteral("^Connect: (\\S+) <--> "));
    static const QRegularExpression usingInterface(QStringLiteral("^Using interface (\\S+)$"));
    if (const auto match = usingInterface.match(line); match.hasMatch()) {
        if (IsInterfaceName(match.captured(1)))
            call.device = match.captured(1);
    } else if (line.startsWith(QLatin1String("Serial connection established"))) {
        Report(call, handle, RasState::DeviceConnected, 0);
    } else if (const auto link = connect.match(line); link.hasMatch()) {
        if (IsInterfaceName(link.captured(1)))
            call.device = link.captured(1);
        Report(call, handle, RasState::AllDevicesConnected, 0);
        Report(call, handle, RasState::Authenticate, 0);
    } else if (line.contains(QLatin1String("authentication succeeded"), Qt::CaseInsensitive) &&
               !line.contains(QLatin1String("peer authentication"), Qt::CaseInsensitive)) {
        // "PAP/CHAP authentication succeeded" is ours; "... peer authentication succeeded for"
        // is the peer proving itself to us.
        Report(call, handle, RasState::Authenticated, 0);
    } else if (line.contains(QLatin1String("requires root privilege"))) {
        call.privilegeRefused = true;
    } else if (line.startsWith(QLatin1String("local  IP address")) ||
               line.startsWith(QLatin1String("local  LL address"))) {
        Report(call, handle, RasState::Connected, 0);
    }
}

// Each state is reported once per call, queued to the receiver's thread.
void PppdDialUpService::Report(Call& call, RasConn handle, int state, int error) {
    if (call.reported.contains(state))
        return;
    call.reported.insert(state);
    call.state = state;
    if (!call.receiver || call.hangingUp)
        return;
    QPointer<PppdDialUpService> self(this);
    QMetaObject::invokeMethod(
        call.receiver.data(),
        [self, handle, state, error] {
            if (!self)
                return;
            const auto it = self->m_calls.find(handle);
            if (it == self->m_calls.end() || !it->second->notify)
                return;
            // A copy: the handler may hang the call up, which drops the record.
            const DialNotifier notify = it->second->notify;
            notify(handle, state, error);
        },
        Qt::QueuedConnection);
}

void PppdDialUpService::Ended(RasConn handle) {
    const auto it = m_calls.find(handle);
    if (it == m_calls.end() || it->second->ended)
        return;
    Call& c = *it->second;
    if (!c.child) {
        // Only a hung-up link of another process is watched; its parent reaps it.
        if (!IsRunning(c))
            m_calls.erase(it);
        return;
    }
    int status = 0;
    const pid_t reaped = RetryOnEintr([&] { return ::waitpid(c.pid, &status, WNOHANG); });
    if (reaped == 0)
        return;
    if (c.hangingUp) {
        m_calls.erase(it);
        return;
    }
    ReadOutput(handle, c);
    if (!c.pending.isEmpty()) {
        const QByteArray tail = std::exchange(c.pending, {});
        TakeLine(handle, c, QString::fromUtf8(tail).trimmed());
    }
    c.ended = true;
    c.endError = reaped == c.pid ? ErrorFromWaitStatus(status) : RasError::EndedUnexpectedly;
    // Exit status 2 alone says only that an option was wrong.
    if (c.privilegeRefused && c.endError == RasError::PppdExit + 2)
        c.endError = RasError::PrivilegedOptionsRefused;
    c.StopWatching();
    Report(c, handle, RasState::Disconnected, c.endError);
}

int PppdDialUpService::ErrorFromWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        const int code = WEXITSTATUS(waitStatus);
        // 0: ended at the peer's request; 5: hung up by SIGTERM, SIGINT or SIGHUP.
        if (code == 0 || code == 5)
            return RasError::Success;
        return code <= 21 ? RasError::PppdExit + code : RasError::EndedUnexpectedly;
    }
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP)
            return RasError::Success;
    }
    return RasError::EndedUnexpectedly;
}

int PppdDialUpService::ErrorFromExecFailure(int execErrno, const QString& program) {
    if (execErrno == EACCES) {
        // A program that someone may run, but not this user: Debian installs pppd setuid root
        // and executable by the group dip only.
        struct stat info {};
        if (::stat(QFile::encodeName(program).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
            return RasError::NotInDialGroup;
        return RasError::ProgramMissing;
    }
    return execErrno == ENOENT || execErrno == ENOEXEC ? RasError::ProgramMissing
                                                       : RasError::StartFailed;
}

// Asynchronous, as hanging up is on the platform we follow: pppd gets SIGTERM and runs its
// ip-down and disconnect scripts while the window goes on; SIGKILL only if it takes far too
// long.
int PppdDialUpService::HangUp(RasConn handle) {
    const auto it = m_calls.find(handle);
    if (it == m_calls.end() || it->second->hangingUp)
        return RasError::InvalidHandle;
    Call& c = *it->second;
    if (!IsRunning(c)) {
        m_calls.erase(it);
        return RasError::Success;
    }
    const int sent = c.pidFd >= 0 ? PidFdSendSignal(c.pidFd, SIGTERM) : ::kill(c.pid, SIGTERM);
    if (sent != 0) {
        if (errno == EPERM)
            return RasError::HangUpRefused;
        // Gone meanwhile. A child of ours still needs reaping, and its watcher does that.
        if (!c.child) {
            m_calls.erase(it);
            return RasError::Success;
        }
    }
    c.hangingUp = true;
    c.notify = nullptr;
    c.receiver = nullptr;
    if (!c.child)
        WatchEnd(handle, c);
    c.killTimer = new QTimer(this);
    c.killTimer->setSingleShot(true);
    connect(c.killTimer, &QTimer::timeout, this, [this, handle] {
        const auto found = m_calls.find(handle);
        if (found == m_calls.end())
            return;
        const Call& call = *found->second;
        if (call.pidFd >= 0)
            PidFdSendSignal(call.pidFd, SIGKILL);
        else if (IsRunning(call))
            ::kill(call.pid, SIGKILL);
    });
    c.killTimer->start(m_hangUpKillMs);
    return RasError::Success;
}

int PppdDialUpService::GetConnectStatus(RasConn handle, RasConnStatus& status) {
    const auto it = m_calls.find(handle);
    if (it == m_calls.end())
        return RasError::InvalidHandle;
    const Call& c = *it->second;
    status.DeviceType = DeviceType;
    status.DeviceName = c.device;
    status.Error = 0;
    if (c.hangingUp) {
        // Hung up: forgotten for the caller while pppd still ends.
        status.State = RasState::Disconnected;
        return RasError::InvalidHandle;
    }
    if (!IsRunning(c)) {
        status.State = RasState::Disconnected;
        status.Error = c.child ? c.endError : 0;
        return status.Error ? status.Error : RasError::ConnectionEnded;
    }
    status.State = c.child ? c.state : LinkState(c.device);
    return RasError::Success;
}

int PppdDialUpService::EnumConnections(int room, QList<RasConnection>& connections) {
    connections.clear();
    // Links found earlier whose pppd has gone are forgotten.
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (!it->second->child && !IsRunning(*it->second))
            it = m_calls.erase(it);
        else
            ++it;
    }
    const QFileInfoList files =
        QDir(m_runFolder).entryInfoList({QStringLiteral("ppp-*.pid")}, QDir::Files, QDir::Name);
    int result = RasError::Success;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        const QString entry = name.mid(4, name.size() - 8);
        const QList<QByteArray> lines = ReadSmallFile(file.filePath(), 256).split('\n');
        bool ok = false;
        const pid_t pid = lines.value(0).trimmed().toInt(&ok);
        if (entry.isEmpty() || !ok || pid <= 0 || !IsLivePppd(pid))
            continue;
        QString device = QString::fromUtf8(lines.value(1).trimmed());
        if (!IsInterfaceName(device))
            device.clear();
        if (connections.size() == room) {
            result = RasError::BufferTooSmall;
            break;
        }
        RasConn handle = HandleForPid(pid);
        if (handle != 0 && m_calls[handle]->hangingUp)
            continue;
        if (handle == 0) {
            const int pidFd = PidFdOpen(pid);
            if (pidFd < 0 && errno == ESRCH)
                continue;
            // The descriptor holds the process: checked again, it is the pppd just seen.
            if (pidFd >= 0 && !IsLivePppd(pid)) {
                ::close(pidFd);
                continue;
            }
            handle = m_nextHandle++;
            auto record = std::make_unique<Call>();
            record->pid = pid;
            record->pidFd = pidFd;
            record->entry = entry;
            record->device = device;
            record->state = RasState::Connected;
            m_calls.emplace(handle, std::move(record));
        } else if (!device.isEmpty()) {
            m_calls[handle]->device = device;
        }
        connections.append({handle, entry, DeviceType, m_calls[handle]->device});
    }
    return result;
}

RasConn PppdDialUpService::HandleForPid(pid_t pid) const {
    for (const auto& [handle, call] : m_calls) {
        if (call->pid == pid && !(call->child && call->ended))
            return handle;
    }
    return 0;
}

bool PppdDialUpService::IsRunning(const Call& call) const {
    if (call.child)
        return !call.ended;
    return call.pidFd >= 0 ? !PidFdEnded(call.pidFd) : IsLivePppd(call.pid);
}

// A process that exists (a pppd of another user answers EPERM), is not a zombie, and runs
// pppd or our program: a pid file left behind names a dead or reused pid.
bool PppdDialUpService::IsLivePppd(pid_t pid) const {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const QByteArray stat = ReadSmallFile(proc + QStringLiteral("stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    if (state == 'Z' || state == 'X')
        return false;
    const QString ours = QFileInfo(m_program).fileName();
    QStringList names{QStringLiteral("pppd"), ours, ours.left(15)};
    if (names.contains(QString::fromUtf8(ReadSmallFile(proc + QStringLiteral("comm")).trimmed())))
        return true;
    // A pppd started through an interpreter shows in its first two arguments.
    const QList<QByteArray> args = ReadSmallFile(proc + QStringLiteral("cmdline")).split('\0');
    for (int i = 0; i < qMin<qsizetype>(2, args.size()); ++i) {
        if (names.contains(QFileInfo(QFile::decodeName(args.at(i))).fileName()))
            return true;
    }
    return false;
}

QString PppdDialUpService::ErrorText(int code) const {
    static const std::map<int, const char*> texts = {
        {RasError::InvalidHandle, "The connection does not exist."},
        {RasError::BufferTooSmall, "There are more entries than there is room for."},
        {RasError::ProgramMissing, "The dial-up program pppd is missing or cannot be run."},
        {RasError::StartFailed, "The dial-up program pppd could not be started."},
        {RasError::EntryNotFound, "The phonebook entry does not exist."},
        {RasError::EntryInvalid, "The phonebook entry name is not valid."},
        {RasError::PhonebookUnreadable, "The phonebook cannot be read."},
        {RasError::HangUpRefused, "Permission refused: the connection cannot be hung up."},
        // Short enough for the status line's 100 characters.
        {RasError::NotInDialGroup,
         "Permission refused: the user must be in the group dip to run pppd (sudo adduser $USER "
         "dip)."},
        {RasError::PrivilegedOptionsRefused,
         "Permission refused: pppd takes the options linkname and plugin only from root."},
        {RasError::PppdExit + 1, "pppd stopped on a fatal error."},
        {RasError::PppdExit + 2, "pppd rejected its options: check the phonebook entry."},
        {RasError::PppdExit + 3, "Permission refused: pppd must run as root or be setuid root."},
        {RasError::PppdExit + 4, "The kernel has no PPP support."},
        {RasError::PppdExit + 6, "The modem's serial port is in use: it could not be locked."},
        {RasError::PppdExit + 7, "The modem's serial port could not be opened."},
        {RasError::PppdExit + 8, "The connect script failed: the line is busy or there was no "
                                 "answer."},
        {RasError::PppdExit + 9, "The entry's pty command could not be run."},
        {RasError::PppdExit + 10, "The PPP negotiation failed."},
        {RasError::PppdExit + 11, "The remote computer failed to authenticate itself."},
        {RasError::PppdExit + 12, "The link was idle and has been disconnected."},
        {RasError::PppdExit + 13, "The connect time limit was reached."},
        {RasError::PppdExit + 14, "Callback was negotiated: the remote computer will call back."},
        {RasError::PppdExit + 15, "The remote computer is not responding."},
        {RasError::PppdExit + 16, "The modem hung up."},
        {RasError::PppdExit + 17, "The line is looped back: serial loopback was detected."},
        {RasError::PppdExit + 18, "The modem's init script failed."},
        {RasError::AuthenticationFailed, "Authentication failed: the user name or password is "
                                         "not valid."},
        {RasError::PppdExit + 20, "The traffic limit of the connection was reached."},
        {RasError::PppdExit + 21, "The caller number (CNID) was refused: authentication failed."},
        {RasError::EndedUnexpectedly, "pppd ended unexpectedly."},
        {RasError::ConnectionEnded, "The connection has ended."},
    };
    const auto it = texts.find(code);
    return it == texts.end() ? QString() : QString::fromUtf8(it->second);
}

DialUpService& DefaultDialUpService() {
    // Never destroyed: connections outlive the components that dialed them.
    static auto* service = new PppdDialUpService();
    return *service;
}

} // namespace kivra::dialup
