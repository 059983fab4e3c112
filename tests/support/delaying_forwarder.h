#pragma once
// A slow name server of the test's own: it listens for DNS queries on a UDP address, holds each
// one for the delay chosen for its question, then hands it on to the real server under a query id
// of its own (clients choose theirs independently) and hands each answer back to its client at
// once. It counts the queries it has seen.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kivra::test {

class DelayingForwarder {
public:
    // How long to hold a query, by its question's name ("1.60.200.10.in-addr.arpa").
    using Delay = std::function<std::chrono::milliseconds(const std::string& question)>;

    // ok() is false when either socket could not be bound (the reason goes to stderr).
    DelayingForwarder(const char* listenAddress, int listenPort, const char* serverAddress,
                      int serverPort, Delay delay);
    ~DelayingForwarder();
    DelayingForwarder(const DelayingForwarder&) = delete;
    DelayingForwarder& operator=(const DelayingForwarder&) = delete;

    bool ok() const { return m_thread.joinable(); }
    int Queries() const { return m_queries; }

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        std::vector<unsigned char> packet;
        sockaddr_in client;
    };
    struct Asker {
        sockaddr_in client;
        std::uint16_t id; // the client's own, network order
    };

    void Run();
    void Receive();
    void PassOnDue();
    void Answer();

    int m_listen = -1;
    int m_upstream = -1;
    sockaddr_in m_server{};
    Delay m_delay;
    std::multimap<Clock::time_point, Held> m_held;
    std::unordered_map<std::uint16_t, Asker> m_askers;
    std::uint16_t m_lastId = 0;
    std::atomic<int> m_queries{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace kivra::test
