#pragma once
// An echo responder of the test's own: a raw ICMP socket in the network namespace of the thread
// that makes it answers each echo request after the delay chosen for that request, or lets it go
// unanswered. Switch the kernel's own echo replies off in that namespace
// (net.ipv4.icmp_echo_ignore_all=1), or they answer first.

#include <atomic>
#include <functional>
#include <thread>

namespace kivra::test {

class DelayedEchoResponder {
public:
    // Milliseconds to wait before answering request `index` (0 for the first to arrive);
    // negative drops it.
    using Delay = std::function<int(int index)>;

    // Throws std::runtime_error when the raw socket cannot be opened.
    explicit DelayedEchoResponder(Delay delay);
    ~DelayedEchoResponder();
    DelayedEchoResponder(const DelayedEchoResponder&) = delete;
    DelayedEchoResponder& operator=(const DelayedEchoResponder&) = delete;

    // Echo requests seen and answered so far.
    int Seen() const { return m_seen; }
    int Answered() const { return m_answered; }

private:
    void Respond();

    int m_fd = -1;
    Delay m_delay;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_seen{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

} // namespace kivra::test
