#pragma once
// The readiness machinery of one TCustomWSocket: notifiers on its descriptor that turn the
// event loop's readiness into the socket's notifications (connect-complete, read, write,
// accept, close), the probe that still sees the peer's close while received bytes wait
// unread, and the receive loop that hands received bytes to the application.

#include "net/events.h"

#include <chrono>
#include <cstdint>

class QSocketNotifier;
class QTimer;

namespace kivra::net {

class TCustomWSocket;

class SocketReadiness {
public:
    explicit SocketReadiness(TCustomWSocket& socket) : m_socket(socket) {}
    SocketReadiness(const SocketReadiness&) = delete;
    SocketReadiness& operator=(const SocketReadiness&) = delete;

    // Starts watching the socket's current descriptor, both notices off.
    void Watch();
    // Stops watching; must happen before the descriptor is closed.
    void Drop();
    void ArmRead();
    void ArmWrite();
    // Delivers a notification from the event loop, after the running code has returned.
    void Post(int events, SocketErrorCode error);
    // Fires OnDataAvailable (or drains unwanted bytes) while unread bytes remain.
    void ReceiveLoop(SocketErrorCode error);

    // How often the peer's close is looked for while received bytes wait unread: often
    // enough to report a close promptly, rarely enough to cost nothing while idle.
    static constexpr std::chrono::milliseconds kCloseProbeInterval{100};
    // Unwanted bytes (no OnDataAvailable handler) are read and dropped in pieces of this size.
    static constexpr int kDiscardChunk = 1024;

private:
    void ReadActivated();
    void WriteActivated();
    void StartCloseProbe();
    void CloseProbeFired();

    TCustomWSocket& m_socket;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_closeProbe = nullptr;
    std::uint64_t m_closeProbeTag = 0;
};

} // namespace kivra::net
