#pragma once
// Network namespaces for tests that need real peers away from the machine's own network: a
// test builds namespaces, joins them with veth pairs, starts daemons inside them and talks to
// those daemons only. Everything is torn down by destructors, so a failing assertion still
// leaves nothing behind; namespaces left by a crashed test process are removed by the next
// process that creates one.
//
// Names carry the process id ("kivra-<tag>-<pid>-<n>"), so test programs running side by side
// never collide. Use addresses from 10.200.0.0/16 inside the namespaces.

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kivra::test {

struct CommandResult {
    int exitCode = -1;  // 128 + signal number when it was killed, -1 when it could not start
    std::string output; // standard output and standard error, interleaved
    bool timedOut = false;
};

// Runs a program (no shell) and waits for it, killing it after `timeout`.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnvironment = {});

// True when this process may create network namespaces (root or CAP_SYS_ADMIN).
bool CanCreateNamespaces();

// A background process, stopped (SIGTERM, then SIGKILL) and reaped by the destructor. It is
// also killed by the kernel when the test process dies, whatever the cause.
class Daemon {
public:
    explicit Daemon(const std::vector<std::string>& argv);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void Stop();
    // What the daemon wrote to standard output and standard error so far.
    std::string Log() const;

private:
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    std::string logPath_;
};

class NetNamespace {
public:
    // Creates the namespace with its loopback interface up. Throws std::runtime_error when the
    // namespace cannot be made (check CanCreateNamespaces() first to skip instead).
    explicit NetNamespace(const std::string& tag);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }

    // Runs a command inside the namespace.
    CommandResult Exec(const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Same, but throws std::runtime_error with the command's output when it fails.
    void Run(const std::vector<std::string>& argv) const;

    void Sysctl(const std::string& key, const std::string& value) const;
    void EnableForwarding() const;      // net.ipv4.ip_forward=1
    void DisableIcmpRateLimit() const;  // net.ipv4.icmp_ratelimit=0
    void AllowUnprivilegedPing() const; // net.ipv4.ping_group_range="0 2147483647"
    void AddAddress(const std::string& interfaceName, const std::string& cidr) const;
    void LinkUp(const std::string& interfaceName) const;
    // `destination` is a prefix such as "10.200.2.0/24" or "default".
    void AddRoute(const std::string& destination, const std::string& via) const;

    // Writes /etc/netns/<name>/<file> (resolv.conf, hosts, ...), which `ip netns exec` binds
    // over /etc/<file> for the commands it runs. The folder is removed with the namespace.
    void WriteEtcFile(const std::string& file, const std::string& content);
    void WriteResolvConf(const std::string& content) { WriteEtcFile("resolv.conf", content); }

    // Starts a daemon inside the namespace; the namespace stops it before going away.
    Daemon& StartDaemon(const std::vector<std::string>& argv);
    // Waits until something listens on the port inside the namespace (udp or tcp).
    bool WaitForListening(int port, bool udp,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    std::string name_;
    bool etcWritten_ = false;
    std::vector<std::unique_ptr<Daemon>> daemons_;
};

// A veth pair from one namespace to another, both ends up and addressed. A null namespace
// stands for the test process's own namespace; give that end a name unique to the process
// (UniqueInterfaceName). The pair goes away with either namespace, or with this object.
class VethPair {
public:
    VethPair(const NetNamespace* a, const std::string& interfaceA, const std::string& cidrA,
             const NetNamespace* b, const std::string& interfaceB, const std::string& cidrB);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

private:
    void Remove();

    std::string nsA_;
    std::string interfaceA_;
};

// An interface name no other test process uses (at most 15 characters).
std::string UniqueInterfaceName(char role);

// --- running a test inside a namespace ------------------------------------------------------
// The glibc resolver reads /etc/resolv.conf, which only `ip netns exec` replaces with the
// namespace's own. A test that needs it runs its body again in a child copy of the test program
// started under `ip netns exec`: the parent builds the namespace and its daemons, the child
// (InNamespaceChild() is true) makes the assertions, and the parent reports the child's result.

bool InNamespaceChild();
// Runs the current test in a child inside `ns`; the result holds the child's output.
CommandResult
RunCurrentTestInNamespace(const NetNamespace& ns,
                          std::chrono::milliseconds timeout = std::chrono::seconds(120));
// True when the child's output shows that exactly the one test ran and passed.
bool ChildPassed(const CommandResult& result);

// Opens a test whose body runs in a child inside a new namespace `name` of its own: the parent
// skips without root, or runs the child and reports its result; the child goes on.
#define KIVRA_RUN_IN_OWN_NAMESPACE(name)                                                           \
    do {                                                                                           \
        if (!::kivra::test::InNamespaceChild()) {                                                  \
            if (!::kivra::test::CanCreateNamespaces())                                             \
                GTEST_SKIP() << "needs root: runs in a network namespace of its own";              \
            const ::kivra::test::NetNamespace ns(name);                                            \
            const auto child = ::kivra::test::RunCurrentTestInNamespace(ns);                       \
            EXPECT_TRUE(::kivra::test::ChildPassed(child)) << child.output;                        \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// --- running a test with mounts of its own ---------------------------------------------------
// A test that mounts a file system (a tiny tmpfs standing for a full disk, say) runs its body
// again in a child under `unshare -m` (root only), whose mounts vanish with it.

bool InPrivateMountsChild();
CommandResult
RunCurrentTestWithPrivateMounts(std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Opens a test whose body runs in such a child, as KIVRA_RUN_IN_OWN_NAMESPACE does.
#define KIVRA_RUN_WITH_PRIVATE_MOUNTS()                                                            \
    do {                                                                                           \
        if (!::kivra::test::InPrivateMountsChild()) {                                              \
            if (!::kivra::test::CanCreateNamespaces())                                             \
                GTEST_SKIP() << "needs root: mounts a file system of its own";                     \
            const auto child = ::kivra::test::RunCurrentTestWithPrivateMounts();                   \
            EXPECT_TRUE(::kivra::test::ChildPassed(child)) << child.output;                        \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// For such a child: mounts a 64 KiB tmpfs on `folder` (made when missing). Returns an empty
// string, or why it failed.
std::string MountTinyDisk(const std::string& folder);
// Fills the disk of `folder` with `folder`/filler, then frees one page of it: a new file of more
// than a page starts but cannot finish. Returns an empty string, or why it failed.
std::string FillAllButOnePage(const std::string& folder);

} // namespace kivra::test
