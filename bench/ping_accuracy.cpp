// How exactly the ping tool's echo component measures a round trip, against iputils ping in
// the same run. In a network namespace made for the run, the kernel's own echo replies are off
// and a responder of this program answers each echo request 25 ms after it arrived; both
// pingers ping 127.0.0.1 there. Prints both medians, whether they agree within 1 ms and whether
// both lie within 2 ms of 25. Needs root (namespaces, raw sockets); never fails on a figure.
//
//     build-bench/bench/ping_accuracy [COUNT]

#include "net/ping.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDelayMs = 25;

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Enters the namespace on the calling thread; returns the descriptor of the one it left.
int Enter(const std::string& ns) {
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter %s: %s\n", ns.c_str(), std::strerror(errno));
        std::exit(1);
    }
    close(target);
    return home;
}

void Leave(int home) {
    setns(home, CLONE_NEWNET);
    close(home);
}

std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<std::uint16_t>(~sum));
}

// Answers every echo request that reaches the namespace, kDelayMs after it arrived, until
// `stop` is set.
void Respond(const std::string& ns, const std::atomic<bool>& stop, std::atomic<int>& answered) {
    const int home = Enter(ns);
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    Leave(home);
    if (fd < 0) {
        std::perror("responder socket");
        return;
    }
    std::vector<std::uint8_t> packet(70000);
    while (!stop) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(fd, packet.data(), packet.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        timespec arrived{};
        clock_gettime(CLOCK_MONOTONIC, &arrived);
        if (got < 20)
            continue;
        const std::size_t header = (packet[0] & 0x0F) * 4u;
        if (static_cast<std::size_t>(got) < header + 8 || packet[header] != 8)
            continue; // not an echo request (our own replies come back here too)
        timespec due = arrived;
        due.tv_nsec += kDelayMs * 1000000L;
        due.tv_sec += due.tv_nsec / 1000000000L;
        due.tv_nsec %= 1000000000L;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        std::uint8_t* icmp = packet.data() + header;
        const std::size_t size = static_cast<std::size_t>(got) - header;
        icmp[0] = 0; // echo reply, same identifier, sequence and data
        icmp[2] = icmp[3] = 0;
        const std::uint16_t sum = Checksum(icmp, size);
        std::memcpy(icmp + 2, &sum, 2);
        if (sendto(fd, icmp, size, 0, reinterpret_cast<sockaddr*>(&from), sizeof from) > 0)
            ++answered;
    }
    close(fd);
}

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<double> OurPings(const std::string& ns, int count) {
    std::vector<double> times;
    const int home = Enter(ns);
    kivra::net::TPing ping;
    Leave(home);
    ping.SetTimeout(1000);
    ping.SetAddress(QStringLiteral("127.0.0.1"));
    for (int i = 0; i < count; ++i) {
        if (ping.Ping() > 0)
            times.push_back(ping.Reply().RoundTripTime);
        usleep(100000);
    }
    return times;
}

std::vector<double> IputilsPings(const std::string& ns, int count) {
    std::vector<double> times;
    const std::string command = "ip netns exec " + ns + " ping -n -c " + std::to_string(count) +
                                " -i 0.1 -W 1 127.0.0.1 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return times;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        if (const char* time = std::strstr(line, "time="))
            times.push_back(std::atof(time + 5));
    }
    pclose(out);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (geteuid() != 0) {
        std::printf("skipped: needs root (network namespace, raw ICMP sockets)\n");
        return 0;
    }
    if (!Run("command -v ping")) {
        std::printf("skipped: iputils ping is not installed\n");
        return 0;
    }
    const std::string ns = "kivra-pingacc-" + std::to_string(getpid());
    if (!Run("ip netns add " + ns) || !Run("ip -n " + ns + " link set lo up") ||
        !Run("ip netns exec " + ns + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1")) {
        Run("ip netns del " + ns);
        std::printf("skipped: cannot set up the namespace %s\n", ns.c_str());
        return 0;
    }

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread responder(Respond, ns, std::cref(stop), std::ref(answered));
    usleep(100000);

    const std::vector<double> ours = OurPings(ns, count);
    const std::vector<double> theirs = IputilsPings(ns, count);
    stop = true;
    responder.join();
    Run("ip netns del " + ns);

    const double ourMedian = Median(ours);
    const double theirMedian = Median(theirs);
    const bool measured = !ours.empty() && !theirs.empty();
    std::printf("responder delay: %d ms, requests answered: %d\n", kDelayMs, answered.load());
    const auto report = [count](const char* who, const std::vector<double>& times, double median) {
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
