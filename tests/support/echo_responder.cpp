/*
 * Answers ICMP echo requests on a raw socket from a background thread, after a delay chosen per
 * request. Each packet read includes its IPv4 header; anything that is not an echo request is
 * skipped. The delay function is given a zero-based count of requests seen, and a negative result
 * drops that request. The thread sleeps until arrival plus the delay, turns the request into a
 * reply in place and sends it back. Because it sleeps inline, a later request waits behind an
 * earlier one's delay.
 */
#include "support/echo_responder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kivra::test {

namespace {

// Internet checksum: sums big-endian 16-bit words, pads an odd last byte with zero, and folds
// carries back in (0x1FFFE becomes 0xFFFF).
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

} // namespace

DelayedEchoResponder::DelayedEchoResponder(Delay delay) : m_delay(std::move(delay)) {
    // Creating a raw ICMP socket needs privileges; without them the constructor throws.
    m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0)
        throw std::runtime_error(std::string("echo responder socket: ") + std::strerror(errno));
    m_thread = std::thread([this] { Respond(); });
}

DelayedEchoResponder::~DelayedEchoResponder() {
    m_stop = true;
    // Stop is noticed within poll's 100 ms, plus any delay still being slept.
    m_thread.join();
    close(m_fd);
}

void DelayedEchoResponder::Respond() {
    // Larger than any IPv4 packet, so no read is ever truncated.
    std::vector<std::uint8_t> packet(70000);
    while (!m_stop) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(m_fd, packet.data(), packet.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        timespec arrived{};
        clock_gettime(CLOCK_MONOTONIC, &arrived);
        if (got < 20)
            continue;
        // The header length field counts 32-bit words: 0x45 gives 20 bytes.
        const std::size_t header = (packet[0] & 0x0F) * 4u;
        if (static_cast<std::size_t>(got) < header + 8 || packet[header] != 8)
            continue; // not an echo request (our own replies come back here too)
        // Dropped requests still advance the count.
        const int delayMs = m_delay(m_seen++);
        if (delayMs < 0)
            continue;
        // Timed from the arrival, so the time spent reading does not add to the delay.
        timespec due = arrived;
        // Arrival at 5.9 s plus 250 ms gives 1150000000 ns, normalised to 6 s and 150000000 ns.
        due.tv_nsec += delayMs * 1000000L;
        due.tv_sec += due.tv_nsec / 1000000000L;
        due.tv_nsec %= 1000000000L;
        // The due time is absolute, so retrying after a signal does not lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        std::uint8_t* icmp = packet.data() + header;
        const std::size_t size = static_cast<std::size_t>(got) - header;
        icmp[0] = 0; // echo reply, same identifier, sequence and data
        // The checksum field must be zero while the checksum is computed.
        icmp[2] = icmp[3] = 0;
        const std::uint16_t sum = Checksum(icmp, size);
        std::memcpy(icmp + 2, &sum, 2);
        if (sendto(m_fd, icmp, size, 0, reinterpret_cast<sockaddr*>(&from), sizeof from) > 0)
            ++m_answered;
    }
}

} // namespace kivra::test
