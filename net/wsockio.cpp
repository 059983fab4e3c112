// The data path of TCustomWSocket: receiving, and sending through the send queue.
#include "net/eintr.h"
#include "net/winsock.h"
#include "net/wsocket.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kivra::net {

// --- receiving ------------------------------------------------------------------------------

std::int32_t TCustomWSocket::GetRcvdCount() {
    int count = 0;
    // FIONREAD gives the count of bytes the stack holds unread. With no descriptor the error is
    // WSAENOTSOCK, otherwise it is the ioctl's own error, and -1 is returned either way.
    if (m_hSocket == INVALID_SOCKET || ::ioctl(m_hSocket, FIONREAD, &count) != 0) {
        m_lastError =
            m_hSocket == INVALID_SOCKET ? SocketErrorCode{WSAENOTSOCK} : LastSocketError();
        return -1;
    }
    return count;
}

int TCustomWSocket::DoRecv(void* Buffer, int BufferSize, int Flags) {
    // The count goes up before the handle check, so attempts on a closed socket are counted too.
    ++m_receiveCalls;
    if (m_hSocket == INVALID_SOCKET) {
        m_lastError = WSAENOTSOCK;
        return -1;
    }
    const ssize_t n = RetryOnEintr([&] {
        // A negative size is clamped to 0 before the cast to size_t. MSG_DONTWAIT means an empty
        // buffer gives -1 with would-block rather than a wait.
        return ::recv(m_hSocket, Buffer, static_cast<std::size_t>(std::max(BufferSize, 0)),
                      Flags | MSG_DONTWAIT);
    });
    if (n < 0)
        m_lastError = LastSocketError();
    // The readable notice is re-armed after every read, success or failure; this is what lets it
    // fire again once the handler has read.
    ArmRead();
    return static_cast<int>(n);
}

int TCustomWSocket::DoRecvFrom(void* Buffer, int BufferSize, int Flags, sockaddr_in* From) {
    ++m_receiveCalls;
    if (m_hSocket == INVALID_SOCKET) {
        m_lastError = WSAENOTSOCK;
        return -1;
    }
    // The address lands in a local first, so From is written only on success; a null From is
    // allowed.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = RetryOnEintr([&] {
        return ::recvfrom(m_hSocket, Buffer, static_cast<std::size_t>(std::max(BufferSize, 0)),
                          Flags | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    });
    if (n < 0)
        m_lastError = LastSocketError();
    else if (From)
        *From = from;
    ArmRead();
    return static_cast<int>(n);
}

int TCustomWSocket::Receive(void* Buffer, int BufferSize) {
    const int n = DoRecv(Buffer, BufferSize, 0);
    // Only successful reads add to ReadCount; a 0 return from an orderly peer close adds nothing.
    if (n >= 0)
        m_readCount += n;
    return n;
}

QByteArray TCustomWSocket::ReceiveStr() {
    const std::int32_t unread = GetRcvdCount();
    // Both nothing waiting (0) and a failed count (-1) give an empty array.
    if (unread <= 0)
        return {};
    QByteArray bytes(unread, Qt::Uninitialized);
    const int n = Receive(bytes.data(), unread);
    // The array shrinks to what recv returned. For example, 100 bytes reported and 60 read leaves
    // 60 bytes; a failed read leaves an empty array, not uninitialized bytes.
    bytes.resize(std::max(n, 0));
    return bytes;
}

int TCustomWSocket::ReceiveFrom(void* Buffer, int BufferSize, sockaddr_in* From) {
    const int n = DoRecvFrom(Buffer, BufferSize, 0, From);
    if (n >= 0)
        m_readCount += n;
    return n;
}

// --- sending --------------------------------------------------------------------------------

void TCustomWSocket::DeleteBufferedData() {
    m_sendQueue.Clear();
}

int TCustomWSocket::RealSend(const void* Data, int Len) {
    // Only no flags or MSG_OOB may reach the stack; any other value throws.
    if (m_sendFlags != 0 && m_sendFlags != MSG_OOB)
        throw ESocketException(QStringLiteral("Invalid internal SendFlags"));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_sinAddr;
    to.sin_port = m_sinPort;
    // Datagram sockets get the stored remote address on every call. Stream sockets pass no
    // address, so sendto acts as send on the connected socket.
    const bool datagram = m_type == SOCK_DGRAM;
    return static_cast<int>(RetryOnEintr([&] {
        return ::sendto(m_hSocket, Data, static_cast<std::size_t>(Len),
                        m_sendFlags | MSG_NOSIGNAL | MSG_DONTWAIT,
                        datagram ? reinterpret_cast<const sockaddr*>(&to) : nullptr,
                        datagram ? sizeof to : 0);
    }));
}

void TCustomWSocket::TryToSend() {
    if (m_hSocket == INVALID_SOCKET)
        return;
    // An empty queue (nothing was ever queued) is all sent, not a send that never ends.
    for (;;) {
        int length = 0;
        const char* data = m_sendQueue.Front(length);
        // A chunk length of zero or less is taken as an empty queue, which is what sets AllSent.
        if (length <= 0) {
            m_allSent = true;
            break;
        }
        const int sent = RealSend(data, length);
        if (sent > 0) {
            m_sendQueue.Remove(sent);
            // For a partial send, take a 1000-byte chunk where the stack takes 400. The 400 leave
            // the queue, and the other 600 wait for the writable notice.
            if (sent < length) {
                ArmWrite(); // the rest goes when the stack has room again
                break;
            }
            continue;
        }
        if (sent == 0) {
            ArmWrite();
            break;
        }
        const int error = LastSocketError();
        if (error == WSAEWOULDBLOCK) {
            ArmWrite();
            break;
        }
        // These errors mean the connection is gone. It is closed and reported through
        // OnSessionClosed with that error, not through SocketError.
        if (error == WSAEINVAL || error == WSAENOTSOCK || error == WSAECONNRESET ||
            error == WSAENOTCONN) {
            m_closeInvoked = true;
            Close();
            TriggerSessionClosed(static_cast<SocketErrorCode>(error));
            break;
        }
        SocketError(QStringLiteral("TryToSend failed"), error);
        break;
    }
}

int TCustomWSocket::Send(const void* Data, int Len) {
    if (m_state != wsConnected) {
        SocketError(QStringLiteral("Send"), WSAENOTCONN);
        return -1;
    }
    // AllSent is cleared first so that TryToSend alone decides it; an empty queue sets it back at
    // once.
    m_allSent = false;
    // A length of zero or less queues nothing, and Send then returns 0.
    if (Len <= 0)
        Len = 0;
    else
        m_sendQueue.Put(Data, Len);
    TryToSend();
    // Even a send the stack took at once reports OnDataSent from the event loop, after Send
    // has returned.
    if (m_allSent)
        m_readiness.Post(FD_WRITE, 0);
    // The return is the length queued, not the bytes the stack has taken so far.
    return Len;
}

int TCustomWSocket::SendStr(const QByteArray& Str) {
    return Send(Str.constData(), static_cast<int>(Str.size()));
}

int TCustomWSocket::SendTo(const sockaddr_in& Dest, const void* Data, int Len) {
    if (m_hSocket == INVALID_SOCKET) {
        m_lastError = WSAENOTSOCK;
        return -1;
    }
    const ssize_t n = RetryOnEintr([&] {
        return ::sendto(m_hSocket, Data, static_cast<std::size_t>(std::max(Len, 0)),
                        m_sendFlags | MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&Dest), sizeof Dest);
    });
    if (n < 0) {
        m_lastError = LastSocketError();
        // SendTo bypasses the queue. On would-block only the writable notice is armed, and the
        // caller must send again itself.
        if (m_lastError == WSAEWOULDBLOCK)
            ArmWrite();
    }
    return static_cast<int>(n);
}

void TCustomWSocket::Flush() {
    // A time-out below 0 becomes 0, so the deadline has already passed after the first TryToSend.
    const QDeadlineTimer deadline(std::chrono::seconds(std::max(m_flushTimeout, 0)));
    // Processing events waits for the next one; against a peer that takes nothing more, this
    // timer's event is the one that ends the wait in time.
    QTimer wake;
    wake.setSingleShot(true);
    while (m_hSocket != INVALID_SOCKET && !m_allSent) {
        TryToSend();
        if (m_allSent || m_hSocket == INVALID_SOCKET || deadline.hasExpired())
            break;
        // The timer is set to the time left, capped to int milliseconds. For example, 12 s left
        // arms it for 12000 ms.
        wake.start(static_cast<int>(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
        // Handlers run here may close the socket or drain the queue, which the loop condition
        // checks again.
        ProcessMessages();
    }
}

} // namespace kivra::net
