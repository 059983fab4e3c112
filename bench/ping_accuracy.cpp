// How exactly the ping tool's echo component measures a round trip, against iputils ping in
// the same run. In a network namespace made for the run, the kernel's own echo replies are off
// and a responder of this program answers each echo request 25 ms after it arrived; both
// pingers ping 127.0.0.1 there. Prints both medians, whether they agree within 1 ms and whether
// both lie within 2 ms of 25. Needs root (namespaces, raw sockets); never fails on a figure.
//
//     build-bench/bench/ping_accuracy [COUNT]

#include "net/ping.h"
#include "support/echo_responder.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// How long the responder holds each echo request before it answers, and the figure both medians
// are judged against at the end.
constexpr int kDelayMs = 25;

// Runs the command through the shell with all of its output discarded; true only for exit status
// 0, so a missing tool and a failed step both read as false.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Enters the namespace on the calling thread; returns the descriptor of the one it left.
int Enter(const std::string& ns) {
    // The handle to the thread's current namespace is opened before the switch so that Leave can
    // return to it; setns acts on the calling thread only, hence thread-self.
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // Any failure to open either handle or to switch ends the program with status 1.
    if (home < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter %s: %s\n", ns.c_str(), std::strerror(errno));
        std::exit(1);
    }
    close(target);
    return home;
}

// Returns the calling thread to the namespace Enter left and closes that handle; it pairs with an
// Enter on the same thread.
void Leave(int home) {
    setns(home, CLONE_NEWNET);
    close(home);
}

// Sorts its own copy; empty gives -1. For {3, 1, 2} the middle of 1, 2, 3 is 2; for {4, 1, 3, 2}
// it is (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<double> OurPings(const std::string& ns, int count) {
    std::vector<double> times;
    // Only the construction of TPing happens inside the namespace; the thread has left it again
    // before the first ping.
    const int home = Enter(ns);
    kivra::net::TPing ping;
    Leave(home);
    ping.SetTimeout(1000);
    ping.SetAddress(QStringLiteral("127.0.0.1"));
    for (int i = 0; i < count; ++i) {
        // Only a result above zero counts as a reply; anything else leaves no entry, so the list
        // can be shorter than count.
        if (ping.Ping() > 0)
            times.push_back(ping.Reply().RoundTripTime);
        // 100 ms between pings, the same spacing as the -i 0.1 given to iputils.
        usleep(100000);
    }
    return times;
}

std::vector<double> IputilsPings(const std::string& ns, int count) {
    std::vector<double> times;
    // The same count, 100 ms spacing and 1 s wait as OurPings; ip netns exec runs ping inside the
    // namespace.
    const std::string command = "ip netns exec " + ns + " ping -n -c " + std::to_string(count) +
                                " -i 0.1 -W 1 127.0.0.1 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return times;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        // Each reply line carries "time=" and the milliseconds; atof reads the number and stops at
        // the text after it.
        if (const char* time = std::strstr(line, "time="))
            times.push_back(std::atof(time + 5));
    }
    pclose(out);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Default 20 pings; a count that parses to zero or less becomes 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // Every skip exits with status 0, so the bench never fails for want of privileges, tools or a
    // namespace.
    if (geteuid() != 0) {
        std::printf("skipped: needs root (network namespace, raw ICMP sockets)\n");
        return 0;
    }
    if (!Run("command -v ping")) {
        std::printf("skipped: iputils ping is not installed\n");
        return 0;
    }
    // The process id in the name keeps concurrent runs from sharing a namespace.
    const std::string ns = "kivra-pingacc-" + std::to_string(getpid());
    // Creates the namespace, brings its loopback up and silences the kernel's own echo replies so
    // that only the responder answers; on any failure the namespace is deleted again.
    if (!Run("ip netns add " + ns) || !Run("ip -n " + ns + " link set lo up") ||
        !Run("ip netns exec " + ns + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1")) {
        Run("ip netns del " + ns);
        std::printf("skipped: cannot set up the namespace %s\n", ns.c_str());
        return 0;
    }

    std::unique_ptr<kivra::test::DelayedEchoResponder> responder;
    // The responder is built inside the namespace; if it throws, the error is printed and no pings
    // are taken.
    const int home = Enter(ns);
    try {
        responder =
            std::make_unique<kivra::test::DelayedEchoResponder>([](int) { return kDelayMs; });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    Leave(home);
    std::vector<double> ours;
    std::vector<double> theirs;
    if (responder) {
        ours = OurPings(ns, count);
        theirs = IputilsPings(ns, count);
    }
    // Read before the reset below destroys the responder, and the responder goes before its
    // namespace is deleted.
    const int answered = responder ? responder->Answered() : 0;
    responder.reset();
    Run("ip netns del " + ns);

    const double ourMedian = Median(ours);
    const double theirMedian = Median(theirs);
    // Both verdicts print "no" unless each pinger got at least one reply.
    const bool measured = !ours.empty() && !theirs.empty();
    std::printf("responder delay: %d ms, requests answered: %d\n", kDelayMs, answered);
    const auto report = [count](const char* who, const std::vector<double>& times, double median) {
        // On an empty list the min and max iterators are end(), so -1 is printed instead of
        // dereferencing them.
        const auto [low, high] = std::minmax_element(times.begin(), times.end());
        std::printf("%s %zu of %d replies, median %.3f ms (min %.3f, max %.3f)\n", who,
                    times.size(), count, median, times.empty() ? -1 : *low,
                    times.empty() ? -1 : *high);
    };
    report("TPing (ping tool):", ours, ourMedian);
    report("iputils ping:     ", theirs, theirMedian);
    std::printf("medians agree within 1 ms: %s\n",
                measured && std::abs(ourMedian - theirMedian) <= 1.0 ? "yes" : "no");
    std::printf("both within 2 ms of %d: %s\n", kDelayMs,
                measured && std::abs(ourMedian - kDelayMs) <= 2.0 &&
                        std::abs(theirMedian - kDelayMs) <= 2.0
                    ? "yes"
                    : "no");
    return 0;
}
