/*
 * Runs a UDP relay between clients and one DNS server on a background thread, started only when
 * both sockets bind. Receive queues each incoming query in a multimap keyed by its due time.
 * PassOnDue sends every query whose time has come upstream under a fresh id and records which
 * client and id it came from. Answer uses that record to restore the client's id and return the
 * reply. The queue, the id table and the id counter are touched only from Run's thread; the stop
 * flag and the query count are atomics shared with the test thread.
 */
#include "support/delaying_forwarder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivra::test {

namespace {

// A DNS header is 12 bytes; the question starts right after it, and shorter packets are dropped.
constexpr std::size_t kHeaderSize = 12;

// Port 0 lets the kernel choose the port; on failure the reason is printed and -1 is returned.
int BoundSocket(const char* address, int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &at.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::perror("binding the forwarder");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// The dotted name of a query's first question; empty when the packet is cut short.
std::string QuestionName(const std::vector<unsigned char>& packet) {
    std::string name;
    std::size_t at = kHeaderSize;
    // Labels are length-prefixed and end at a zero byte, so bytes 1 '1' 2 '6' '0' 0 give "1.60"; a
    // length above 63 or one that runs past the packet yields an empty name.
    while (at < packet.size() && packet[at] != 0) {
        const std::size_t length = packet[at];
        if (length > 63 || at + 1 + length > packet.size())
            return {};
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char*>(&packet[at + 1]), length);
        at += 1 + length;
    }
    return name;
}

} // namespace

DelayingForwarder::DelayingForwarder(const char* listenAddress, int listenPort,
                                     const char* serverAddress, int serverPort, Delay delay)
    : m_delay(std::move(delay)) {
    m_listen = BoundSocket(listenAddress, listenPort);
    // Bound to the server's address, so queries leave from an address on the same network as the
    // server.
    m_upstream = BoundSocket(serverAddress, 0);
    m_server.sin_family = AF_INET;
    m_server.sin_port = htons(static_cast<std::uint16_t>(serverPort));
    inet_pton(AF_INET, serverAddress, &m_server.sin_addr);
    if (m_listen >= 0 && m_upstream >= 0)
        m_thread = std::thread([this] { Run(); });
}

DelayingForwarder::~DelayingForwarder() {
    // Run sees the flag within about 50 ms; joining before closing keeps the thread from polling
    // closed descriptors.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
    if (m_upstream >= 0)
        close(m_upstream);
}

void DelayingForwarder::Run() {
    while (!m_stop) {
        // With queries held, poll waits only until the earliest is due: 12 ms left gives 12, an
        // overdue one gives 0.
        int waitMs = 50;
        if (!m_held.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_held.begin()->first - Clock::now());
            waitMs = std::clamp<int>(static_cast<int>(left.count()), 0, 50);
        }
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_upstream, POLLIN, 0}};
        poll(fds, 2, waitMs);
        if (fds[0].revents & POLLIN)
            Receive();
        // Called on every pass, even after a timeout, so held queries go out once due.
        PassOnDue();
        if (fds[1].revents & POLLIN)
            Answer();
    }
}

void DelayingForwarder::Receive() {
    unsigned char buffer[4096];
    Held held{{}, {}};
    socklen_t length = sizeof held.client;
    const ssize_t n = recvfrom(m_listen, buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&held.client), &length);
    // Too-short packets are neither counted nor queued.
    if (n < static_cast<ssize_t>(kHeaderSize))
        return;
    held.packet.assign(buffer, buffer + n);
    ++m_queries;
    const auto due = Clock::now() + m_delay(QuestionName(held.packet));
    // Equal due times keep their arrival order, and begin() is always the earliest.
    m_held.emplace(due, std::move(held));
}

void DelayingForwarder::PassOnDue() {
    while (!m_held.empty() && m_held.begin()->first <= Clock::now()) {
        Held& held = m_held.begin()->second;
        std::uint16_t clientId = 0;
        std::memcpy(&clientId, held.packet.data(), 2);
        // The counter wraps after 65535, and a new entry replaces any older one still waiting
        // under the same id.
        const std::uint16_t ownId = htons(++m_lastId);
        m_askers[ownId] = {held.client, clientId};
        std::memcpy(held.packet.data(), &ownId, 2);
        sendto(m_upstream, held.packet.data(), held.packet.size(), 0,
               reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
        // Erased whether or not sendto succeeded.
        m_held.erase(m_held.begin());
    }
}

void DelayingForwarder::Answer() {
    unsigned char buffer[4096];
    const ssize_t n = recv(m_upstream, buffer, sizeof buffer, 0);
    if (n < static_cast<ssize_t>(kHeaderSize))
        return;
    std::uint16_t ownId = 0;
    std::memcpy(&ownId, buffer, 2);
    const auto asker = m_askers.find(ownId);
    // Replies with an unknown id, such as a second copy of an answer, are dropped.
    if (asker == m_askers.end())
        return;
    std::memcpy(buffer, &asker->second.id, 2);
    sendto(m_listen, buffer, static_cast<std::size_t>(n), 0,
           reinterpret_cast<const sockaddr*>(&asker->second.client), sizeof asker->second.client);
    // Removing the entry means a repeated reply with this id is dropped.
    m_askers.erase(asker);
}

} // namespace kivra::test
