/*
 * Starts programs without a shell and either collects their merged output (RunCommand) or leaves
 * them running with a log file (Daemon), then builds Linux network namespaces, veth links and
 * re-runs of the current test on top of that. PreparedExec builds argv and envp before fork, Spawn
 * forks and executes, and the parent reads a pipe until every writer closes or the deadline
 * passes. NetNamespace puts "ip netns exec" in front of commands, owns the Daemons started inside
 * it and stops them before deleting itself. Namespace, log and interface names carry the pid and a
 * shared sequence, so a later run can find and remove what a crashed one left.
 */
#include "support/netns.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Copied by PreparedExec, because execvpe takes an explicit environment instead of inheriting one.
extern char** environ;

namespace kivra::test {

namespace {

// Set in a child's environment to the namespace name; InNamespaceChild tests only that it is
// present.
constexpr const char* kChildVariable = "KIVRA_NETNS_CHILD";
// Set to "1" for a child run under unshare; only its presence is tested.
constexpr const char* kMountsChildVariable = "KIVRA_PRIVATE_MOUNTS";
// Shared by daemon log names, namespace names and interface names, so that names made in one
// process differ; atomic because tests may create them from several threads.
std::atomic<int> g_sequence{0};

// Spaces between arguments, for error messages only: no quoting, so an argument that holds a space
// cannot be told apart.
std::string Joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

// Everything the child needs is prepared before fork(): after it only async-signal-safe calls
// are allowed, the test process being multi-threaded.
struct PreparedExec {
    // Owns the strings; argv points into their buffers, so storage must not change size after argv
    // is filled.
    std::vector<std::string> storage;
    std::vector<char*> argv;
    std::vector<std::string> envStorage;
    std::vector<char*> envp;

    // Example: with extraEnv {"GTEST_COLOR=no"} and an inherited "GTEST_COLOR=yes", the inherited
    // entry is dropped and the new one is appended after the others.
    PreparedExec(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
        : storage(args) {
        for (auto& arg : storage)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The extra settings replace inherited ones of the same name.
        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const auto& x) {
                return nameOf(x) == nameOf(entry);
            });
            if (!replaced)
                envStorage.push_back(entry);
        }
        for (const auto& e : extraEnv)
            envStorage.push_back(e);
        for (auto& e : envStorage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

// Forks and executes; the child gets its own process group (so a time-out can kill everything
// it started) and dies with the test process.
pid_t Spawn(PreparedExec& exec, int outputFd) {
    // Taken before fork so that the child can tell whether the parent died before the death signal
    // was armed.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A new group whose id is the child's pid, so kill(-pid) reaches the child's descendants as
    // well.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal will ever arrive; the child
    // leaves instead.
    if (getppid() != parent)
        _exit(127);
    // Input from /dev/null, so a program that reads stdin gets end of file rather than the test's
    // terminal.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0)
        dup2(devNull, STDIN_FILENO);
    // A negative outputFd leaves stdout and stderr inherited; otherwise both go to the same
    // descriptor and are merged. The dup2 copies lose close-on-exec, so they survive execvpe.
    if (outputFd >= 0) {
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
    }
    execvpe(exec.argv[0], exec.argv.data(), exec.envp.data());
    // Reached only when execvpe fails; RunCommand reports exit 127 without output as "cannot run".
    _exit(127);
}

// Exit code as a shell gives it: the exit status, or 128 plus the signal, e.g. SIGKILL (9) gives
// 137; -1 for any other state.
int DecodeStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// EPERM means the process exists but may not be signalled; any other error counts as gone.
bool ProcessAlive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// "kivra-<tag>-<pid>-<n>": true unless the name is well formed and its process is gone.
bool NameOwnedByLiveProcess(const std::string& name) {
    // Only the last two dashes count, so a tag with dashes works: "kivra-dns-x-4321-7" yields
    // pidText "4321". A name of this very process counts as live, so this run never removes its
    // own; over 9 digits stays live, which keeps stol in range.
    const auto last = name.rfind('-');
    if (last == std::string::npos || last == 0)
        return true;
    const auto before = name.rfind('-', last - 1);
    if (before == std::string::npos)
        return true;
    const std::string pidText = name.substr(before + 1, last - before - 1);
    if (pidText.empty() || pidText.size() > 9 ||
        pidText.find_first_not_of("0123456789") != std::string::npos)
        return true;
    const pid_t owner = static_cast<pid_t>(std::stol(pidText));
    return owner == getpid() || ProcessAlive(owner);
}

// Kills every process that still runs inside the namespace, so that it can be deleted.
void KillProcessesInNamespace(const std::string& name) {
    // Each all-digit line is a pid; other lines, such as an error, are skipped. Killed processes
    // are not waited for.
    const CommandResult pids = RunCommand({"ip", "netns", "pids", name});
    std::istringstream lines(pids.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            kill(static_cast<pid_t>(std::stol(line)), SIGKILL);
}

// Namespaces whose creating process is gone were left by a crash: take them away.
void RemoveStaleNamespaces() {
    // The scan runs once per test process, before its first namespace.
    static std::once_flag once;
    std::call_once(once, [] {
        const CommandResult list = RunCommand({"ip", "netns", "list"});
        std::istringstream lines(list.output);
        std::string line;
        while (std::getline(lines, line)) {
            // Only the text before the first space, since a listed name may be followed by an id
            // in parentheses.
            const std::string name = line.substr(0, line.find(' '));
            // rfind at position 0 tests whether the name starts with "kivra-".
            if (name.rfind("kivra-", 0) != 0 || NameOwnedByLiveProcess(name))
                continue;
            KillProcessesInNamespace(name);
            RunCommand({"ip", "netns", "delete", name});
            std::error_code ignored;
            std::filesystem::remove_all("/etc/netns/" + name, ignored);
        }
        // Folders of /etc/netns whose namespace is already gone.
        std::error_code error;
        // The error-code form gives an empty range when /etc/netns does not exist, rather than
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator("/etc/netns", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("kivra-", 0) == 0 && !NameOwnedByLiveProcess(name)) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    });
}

} // namespace

// With an empty argv the default result is returned and nothing runs.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnvironment) {
    CommandResult result;
    if (argv.empty())
        return result;
    // Close-on-exec on both ends, so children forked by other threads do not inherit a write end
    // that would keep the read from ever ending.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.output = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    PreparedExec exec(argv, extraEnvironment);
    const pid_t pid = Spawn(exec, pipeFds[1]);
    // The parent drops its write end at once; while it stays open, read never returns 0.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        result.output = std::string("fork: ") + std::strerror(errno);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            // Both the group and the pid, in case the child had not yet moved into its own group.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        // At most 1000 ms per wait so the deadline is checked again; e.g. 2500 ms left waits 1000
        // ms.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // every writer closed: the program (and what it started) is done
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child, killed or finished, retrying when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = DecodeStatus(status);
    // Spawn exits with 127 when exec fails; a program that itself exits 127 without output is
    // reported the same way.
    if (result.exitCode == 127 && result.output.empty())
        result.output = "cannot run " + argv[0];
    return result;
}

// Tests only for root, not for individual capabilities.
bool CanCreateNamespaces() {
    return geteuid() == 0;
}

// --- Daemon ---------------------------------------------------------------------------------

Daemon::Daemon(const std::vector<std::string>& argv) {
    // Unique per process and sequence, so daemons of parallel test processes do not share a log.
    logPath_ = "/tmp/kivra-daemon-" + std::to_string(getpid()) + "-" +
               std::to_string(++g_sequence) + ".log";
    const int logFd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0)
        throw std::runtime_error("cannot create " + logPath_);
    PreparedExec exec(argv, {});
    // The daemon's stdout and stderr both go to the log; the parent's descriptor closes right
    // after, the child keeps its copies.
    pid_ = Spawn(exec, logFd);
    close(logFd);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + Joined(argv));
}

Daemon::~Daemon() {
    // Stops first, then deletes the log, so Log() holds nothing once the Daemon is gone.
    Stop();
    unlink(logPath_.c_str());
}

// Reaps without blocking; once reaped, pid_ becomes -1 so later calls never wait on a pid the
// kernel may have reused.
bool Daemon::running() {
    if (pid_ < 0)
        return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        exitStatus_ = DecodeStatus(status);
        pid_ = -1;
        return false;
    }
    return true;
}

// SIGTERM to the group, up to 5 s of checks every 10 ms, then SIGKILL and a blocking wait;
// exitStatus_ is set only when the process ended within the grace period.
void Daemon::Stop() {
    if (!running())
        return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid_ >= 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

// Reads the whole file on each call, which works while the daemon is still writing.
std::string Daemon::Log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- NetNamespace ---------------------------------------------------------------------------

NetNamespace::NetNamespace(const std::string& tag) {
    RemoveStaleNamespaces();
    name_ = "kivra-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++g_sequence);
    // Example name: tag "dns" in process 4321 with sequence 7 gives "kivra-dns-4321-7", the form
    // NameOwnedByLiveProcess parses.
    const CommandResult added = RunCommand({"ip", "netns", "add", name_});
    if (added.exitCode != 0)
        throw std::runtime_error("ip netns add " + name_ + ": " + added.output);
    // If the loopback cannot be raised, the namespace just added is deleted before the error goes
    // on, so nothing is left behind.
    try {
        Run({"ip", "link", "set", "lo", "up"});
    } catch (...) {
        RunCommand({"ip", "netns", "delete", name_});
        throw;
    }
}

NetNamespace::~NetNamespace() {
    // Daemons first: each one's Stop signals and waits for it before the namespace is deleted.
    daemons_.clear();
    // Anything else still running inside (a child test that timed out, a helper) goes too.
    KillProcessesInNamespace(name_);
    RunCommand({"ip", "netns", "delete", name_});
    if (etcWritten_) {
        std::error_code ignored;
        std::filesystem::remove_all("/etc/netns/" + name_, ignored);
    }
}

CommandResult NetNamespace::Exec(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds timeout) const {
    // The command runs with the test process's environment; no extra settings are passed.
    std::vector<std::string> full{"ip", "netns", "exec", name_};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunCommand(full, timeout);
}

void NetNamespace::Run(const std::vector<std::string>& argv) const {
    const CommandResult result = Exec(argv);
    // Any non-zero exit, including a time-out kill, throws with the command's output.
    if (result.exitCode != 0)
        throw std::runtime_error("in " + name_ + ": " + Joined(argv) + " failed (" +
                                 std::to_string(result.exitCode) + "): " + result.output);
}

void NetNamespace::Sysctl(const std::string& key, const std::string& value) const {
    Run({"sysctl", "-q", "-w", key + "=" + value});
}

void NetNamespace::EnableForwarding() const {
    Sysctl("net.ipv4.ip_forward", "1");
}
void NetNamespace::DisableIcmpRateLimit() const {
    Sysctl("net.ipv4.icmp_ratelimit", "0");
}
void NetNamespace::AllowUnprivilegedPing() const {
    // The range spans all group ids, so any user in the namespace may open ICMP datagram sockets.
    Sysctl("net.ipv4.ping_group_range", "0 2147483647");
}

void NetNamespace::AddAddress(const std::string& interfaceName, const std::string& cidr) const {
    Run({"ip", "address", "add", cidr, "dev", interfaceName});
}

void NetNamespace::LinkUp(const std::string& interfaceName) const {
    Run({"ip", "link", "set", interfaceName, "up"});
}

void NetNamespace::AddRoute(const std::string& destination, const std::string& via) const {
    Run({"ip", "route", "add", destination, "via", via});
}

// Files under /etc/netns/<name> are what "ip netns exec" shows in place of those in /etc for
// commands it runs. The content goes to a temporary file renamed over the target, so a reader
// never sees half of it.
void NetNamespace::WriteEtcFile(const std::string& file, const std::string& content) {
    const std::filesystem::path folder = "/etc/netns/" + name_;
    std::filesystem::create_directories(folder);
    // Set before writing, so the destructor removes the folder even when the write below throws.
    etcWritten_ = true;
    const std::filesystem::path target = folder / file;
    const std::filesystem::path temporary = folder / ("." + file + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // flush returns the stream, which tests false when any write or the open failed.
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, target);
}

Daemon& NetNamespace::StartDaemon(const std::vector<std::string>& argv) {
    std::vector<std::string> full{"ip", "netns", "exec", name_};
    full.insert(full.end(), argv.begin(), argv.end());
    // Held by unique_ptr, so the returned reference stays valid when the vector grows, until the
    // namespace is destroyed.
    daemons_.push_back(std::make_unique<Daemon>(full));
    return *daemons_.back();
}

bool NetNamespace::WaitForListening(int port, bool udp, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string filter = "sport = :" + std::to_string(port);
    // Checks at least once even with a zero time-out; -H drops the header, so any non-blank output
    // is a matching socket.
    do {
        const CommandResult sockets = Exec({"ss", "-H", udp ? "-lnu" : "-lnt", filter});
        if (sockets.exitCode == 0 && sockets.output.find_first_not_of(" \n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// --- VethPair -------------------------------------------------------------------------------

VethPair::VethPair(const NetNamespace* a, const std::string& interfaceA, const std::string& cidrA,
                   const NetNamespace* b, const std::string& interfaceB, const std::string& cidrB)
    : nsA_(a ? a->name() : std::string()), interfaceA_(interfaceA) {
    // A null namespace leaves that end in the test's own namespace. Only side A is remembered,
    // since deleting one end of a veth pair deletes both.
    std::vector<std::string> add{"ip", "link", "add", interfaceA};
    if (a) {
        add.push_back("netns");
        add.push_back(a->name());
    }
    add.insert(add.end(), {"type", "veth", "peer", "name", interfaceB});
    if (b) {
        add.push_back("netns");
        add.push_back(b->name());
    }
    const CommandResult created = RunCommand(add);
    if (created.exitCode != 0)
        throw std::runtime_error(Joined(add) + ": " + created.output);
    // Adds the address only when cidr is not empty, then raises the link, inside the given
    // namespace when there is one.
    auto configure = [](const NetNamespace* ns, const std::string& interfaceName,
                        const std::string& cidr) {
        std::vector<std::string> prefix;
        if (ns)
            prefix = {"ip", "netns", "exec", ns->name()};
        auto run = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), prefix.begin(), prefix.end());
            const CommandResult r = RunCommand(argv);
            if (r.exitCode != 0)
                throw std::runtime_error(Joined(argv) + ": " + r.output);
        };
        if (!cidr.empty())
            run({"ip", "address", "add", cidr, "dev", interfaceName});
        run({"ip", "link", "set", interfaceName, "up"});
    };
    // If either side fails to configure, the pair is deleted before the error goes on.
    try {
        configure(a, interfaceA, cidrA);
        configure(b, interfaceB, cidrB);
    } catch (...) {
        Remove();
        throw;
    }
}

VethPair::~VethPair() {
    Remove();
}

void VethPair::Remove() {
    // "ip -n" runs the delete inside namespace A; failure is ignored.
    std::vector<std::string> del{"ip"};
    if (!nsA_.empty()) {
        del.push_back("-n");
        del.push_back(nsA_);
    }
    del.insert(del.end(), {"link", "delete", interfaceA_});
    RunCommand(del); // already gone when its namespace was removed first
}

std::string UniqueInterfaceName(char role) {
    // "kv" + pid (at most 7 digits) + role + sequence: within the 15 characters allowed.
    return "kv" + std::to_string(getpid()) + role + std::to_string(++g_sequence % 10000);
}

// --- running a test inside a namespace ------------------------------------------------------

bool InNamespaceChild() {
    return std::getenv(kChildVariable) != nullptr;
}

namespace {

// Runs the current test again in a child started by `launcher` + the test program, with
// `variable` in its environment.
CommandResult RunCurrentTestUnder(std::vector<std::string> launcher, const std::string& variable,
                                  std::chrono::milliseconds timeout) {
    // Null when called outside a running test.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return CommandResult{-1, "not inside a test", false};
    std::error_code error;
    // The running program's full path, however it was started.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        return CommandResult{-1, "cannot find the test program: " + error.message(), false};
    launcher.push_back(self);
    // Suite and test name select only this test; the GTEST_FILTER=* below replaces an inherited
    // filter, while gtest lets the command-line flag override it.
    launcher.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." +
                       info->name());
    // The child runs just this test, in full, writes no report files of its own and prints
    // plain text for ChildPassed() to read.
    return RunCommand(launcher, timeout,
                      {variable, "GTEST_TOTAL_SHARDS=1", "GTEST_SHARD_INDEX=0",
                       "GTEST_OUTPUT=", "GTEST_COLOR=no", "GTEST_REPEAT=1", "GTEST_FILTER=*"});
}

} // namespace

CommandResult RunCurrentTestInNamespace(const NetNamespace& ns, std::chrono::milliseconds timeout) {
    return RunCurrentTestUnder({"ip", "netns", "exec", ns.name()},
                               std::string(kChildVariable) + "=" + ns.name(), timeout);
}

bool InPrivateMountsChild() {
    return std::getenv(kMountsChildVariable) != nullptr;
}

CommandResult RunCurrentTestWithPrivateMounts(std::chrono::milliseconds timeout) {
    // Mounts made in the child, such as MountTinyDisk's, stay out of the parent's mount namespace
    // and go away when the child exits.
    return RunCurrentTestUnder({"unshare", "-m", "--propagation", "private"},
                               std::string(kMountsChildVariable) + "=1", timeout);
}

// Empty on success, otherwise the reason; mounting needs privilege.
std::string MountTinyDisk(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot make " + folder + ": " + error.message();
    if (::mount("kivra-full", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
    return {};
}

// Writes 4096-byte pages until one comes back short, then shrinks the file by one page, so about
// one page stays free. Example: 15 full pages fit, the file ends at 14; a partial last write is
// not counted and the truncate drops it too. Fails if not one page fitted.
std::string FillAllButOnePage(const std::string& folder) {
    constexpr std::size_t kPage = 4096;
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot create " + path + ": " + std::strerror(errno);
    const std::string page(kPage, 'f');
    off_t size = 0;
    while (::write(fd, page.data(), kPage) == static_cast<ssize_t>(kPage))
        size += kPage;
    const bool freed = size >= static_cast<off_t>(kPage) && ::ftruncate(fd, size - kPage) == 0;
    const std::string reason = freed ? std::string() : "cannot free a page of " + path;
    ::close(fd);
    return reason;
}

// Needs exit 0, no time-out, gtest's summary of exactly one passing test and no skip marker, so a
// test that skipped itself in the child does not count as passed.
bool ChildPassed(const CommandResult& result) {
    return result.exitCode == 0 && !result.timedOut &&
           result.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
           result.output.find("[  SKIPPED ]") == std::string::npos;
}

} // namespace kivra::test
