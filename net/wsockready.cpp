#include "net/wsockready.h"

#include "net/unhandled.h"
#include "net/winsock.h"
#include "net/wsocket.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kivra::net {

namespace {

// True when the peer has ended the connection (orderly or by an error, then in *error).
bool PeerHasClosed(int fd, SocketErrorCode* error) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    ::poll(&p, 1, 0);
    if (p.revents & POLLERR) {
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0)
            *error = WinsockErrorFromErrno(soError);
    }
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

void SocketReadiness::Watch() {
    Drop();
    const int fd = m_socket.m_hSocket;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, &m_socket);
    m_readNotifier->setEnabled(false);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, &m_socket,
                     [this] { ReadActivated(); });
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, &m_socket);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, &m_socket,
                     [this] { WriteActivated(); });
}

void SocketReadiness::Drop() {
    // The notifiers may be the very objects whose signal is running, so they go away later.
    for (QSocketNotifier** n : {&m_readNotifier, &m_writeNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect(&m_socket);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void SocketReadiness::ArmRead() {
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
}

void SocketReadiness::ArmWrite() {
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

void SocketReadiness::Post(int events, SocketErrorCode error) {
    TCustomWSocket* socket = &m_socket;
    const std::uint64_t tag = socket->m_tag;
    QMetaObject::invokeMethod(
        socket, [socket, tag, events, error] { socket->WMASyncSelect(tag, events, error); },
        Qt::QueuedConnection);
}

void SocketReadiness::ReadActivated() {
    TCustomWSocket& s = m_socket;
    // One notice per read, as the readiness messages were: the next read arms it again.
    m_readNotifier->setEnabled(false);
    const std::uint64_t tag = s.m_tag;
    if (s.m_state == wsListening && s.m_type == SOCK_STREAM) {
        s.WMASyncSelect(tag, FD_ACCEPT, 0);
        return;
    }
    if (s.m_type != SOCK_STREAM) {
        s.WMASyncSelect(tag, FD_READ, 0);
        return;
    }
    int pending = 0;
    if (::ioctl(s.m_hSocket, FIONREAD, &pending) != 0)
        pending = 0;
    SocketErrorCode closeError = 0;
    bool closed = PeerHasClosed(s.m_hSocket, &closeError);
    if (pending == 0 && !closed) {
        // Readable without bytes: the end of the stream or an error is waiting.
        char probe;
        const ssize_t n = ::recv(s.m_hSocket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            closed = true;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closed = true;
            closeError = WinsockErrorFromErrno(errno);
        } else if (n > 0) {
            pending = 1;
        }
    }
    if (pending > 0) {
        s.WMASyncSelect(tag, FD_READ, 0);
        if (tag != s.m_tag)
            return;
    }
    if (closed)
        s.WMASyncSelect(tag, FD_CLOSE, closeError);
    else if (pending == 0)
        ArmRead(); // nothing after all
}

void SocketReadiness::WriteActivated() {
    TCustomWSocket& s = m_socket;
    m_writeNotifier->setEnabled(false);
    if (s.m_state == wsConnecting) {
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(s.m_hSocket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        s.WMASyncSelect(s.m_tag, FD_CONNECT, WinsockErrorFromErrno(soError));
        return;
    }
    s.WMASyncSelect(s.m_tag, FD_WRITE, 0);
}

void SocketReadiness::ReceiveLoop(SocketErrorCode error) {
    TCustomWSocket& s = m_socket;
    const std::uint64_t tag = s.m_tag;
    for (;;) {
        s.m_lastError = 0;
        const std::uint64_t readsBefore = s.m_receiveCalls;
        bool handled = false;
        // A failing handler or read ends this round; the connection stays. The handler's error
        // is handed on.
        try {
            handled = s.TriggerDataAvailable(error);
        } catch (...) {
            ReportUnhandledError();
            break;
        }
        try {
            if (!handled) {
                char discard[kDiscardChunk];
                if (s.DoRecv(discard, sizeof discard, 0) < 0) {
                    if (s.m_lastError == WSAEWOULDBLOCK)
                        s.m_lastError = 0;
                    break;
                }
            }
        } catch (...) {
            break;
        }
        if (tag != s.m_tag || s.m_hSocket == INVALID_SOCKET)
            break;
        // A handler that read nothing would be called for ever: leave the bytes for later.
        if (handled && s.m_receiveCalls == readsBefore)
            break;
        const std::int32_t unread = s.GetRcvdCount();
        if (unread <= 0)
            break;
    }
    // Bytes left unread keep the read notice off until the application reads them; meanwhile
    // the peer's close must still be seen.
    if (tag == s.m_tag && s.m_hSocket != INVALID_SOCKET && s.m_type == SOCK_STREAM &&
        s.m_state == wsConnected && m_readNotifier && !m_readNotifier->isEnabled())
        StartCloseProbe();
}

void SocketReadiness::StartCloseProbe() {
    if (!m_closeProbe) {
        m_closeProbe = new QTimer(&m_socket);
        m_closeProbe->setSingleShot(true);
        m_closeProbe->setInterval(kCloseProbeInterval);
        QObject::connect(m_closeProbe, &QTimer::timeout, &m_socket, [this] { CloseProbeFired(); });
    }
    m_closeProbeTag = m_socket.m_tag;
    m_closeProbe->start();
}

void SocketReadiness::CloseProbeFired() {
    TCustomWSocket& s = m_socket;
    // Done once the connection is gone or a read has armed the notice again.
    if (m_closeProbeTag != s.m_tag || s.m_hSocket == INVALID_SOCKET || s.m_state != wsConnected ||
        !m_readNotifier || m_readNotifier->isEnabled())
        return;
    SocketErrorCode closeError = 0;
    if (!s.m_paused && PeerHasClosed(s.m_hSocket, &closeError)) {
        m_readNotifier->setEnabled(false);
        s.WMASyncSelect(s.m_tag, FD_CLOSE, closeError);
        return;
    }
    m_closeProbe->start();
}

} // namespace kivra::net
