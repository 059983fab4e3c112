// The listening side of TCustomWSocket (listen, accept, adopting an accepted connection) and
// the addresses of a socket.
#include "net/eintr.h"
#include "net/winsock.h"
#include "net/wsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

namespace kivra::net {

// --- listening ------------------------------------------------------------------------------

void TCustomWSocket::Listen() {
    // A handle that is still set does not block Listen once the state is wsClosed; only a live
    // descriptor in any other state is refused.
    if (m_hSocket != INVALID_SOCKET && m_state != wsClosed) {
        RaiseException(QStringLiteral("Listen: Socket already in use"));
        return;
    }
    // The port, the protocol and the address are checked in that order, so a socket missing
    // several of them reports the port first.
    if (!m_portAssigned) {
        RaiseException(QStringLiteral("listen: port not assigned"));
        return;
    }
    if (!m_protoAssigned) {
        RaiseException(QStringLiteral("listen: protocol not assigned"));
        return;
    }
    if (!m_addrAssigned) {
        RaiseException(QStringLiteral("listen: address not assigned"));
        return;
    }
    // Any exception from resolving the settings is raised again as the socket's own, prefixed
    // "listen: ", before a descriptor exists, so nothing needs closing.
    try {
        ResolveSettings(false);
    } catch (const std::exception& e) {
        RaiseException(QStringLiteral("listen: ") + QString::fromUtf8(e.what()));
        return;
    }
    // IPv4 only; the descriptor is non-blocking and close-on-exec from its creation, with no later
    // fcntl needed.
    const int fd = ::socket(AF_INET, m_type | SOCK_NONBLOCK | SOCK_CLOEXEC, m_proto);
    if (fd < 0) {
        SocketError(QStringLiteral("socket"), LastSocketError());
        return;
    }
    m_hSocket = fd;
    // The tag is captured by every notification Post queues, so notices still queued for an
    // earlier descriptor can be told apart and ignored.
    ++m_tag;
    // A socket that could not be set up is closed before the error is raised, so a failed
    // Listen holds no descriptor.
    const auto failed = [this](const QString& function) {
        // The error code is taken first, before ReleaseHandle can change errno.
        const SocketErrorCode error = LastSocketError();
        ReleaseHandle();
        if (m_state != wsClosed)
            ChangeState(wsClosed);
        SocketError(function, error);
    };
    // Only stream sockets get SO_REUSEADDR, and its result is not checked.
    if (m_type == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = m_sinAddr;
    local.sin_port = m_sinPort;
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        failed(QStringLiteral("bind"));
        return;
    }
    // Watch reads m_hSocket, so it must come after the descriptor is stored; both notices start
    // off.
    m_readiness.Watch();
    // A datagram socket has no listen step: it passes through wsListening, gets its read notice
    // armed, and ends in wsConnected so reads are delivered as data.
    if (m_type == SOCK_DGRAM) {
        ChangeState(wsListening);
        ArmRead();
        ChangeState(wsConnected);
        return;
    }
    // wsBound is set before listen so that a failing listen finds a state other than wsClosed and
    // moves the socket back to wsClosed.
    ChangeState(wsBound);
    if (::listen(m_hSocket, SOMAXCONN) != 0) {
        failed(QStringLiteral("listen"));
        return;
    }
    // On a listening stream socket, ReadActivated turns read readiness into FD_ACCEPT.
    ArmRead();
    ChangeState(wsListening);
}

// Returns the accepted descriptor, or a negative value with m_lastError set; the peer's address is
// not collected. A call while not listening returns INVALID_SOCKET.
int TCustomWSocket::Accept() {
    if (m_state != wsListening) {
        RaiseException(QStringLiteral("not a listening socket"));
        return INVALID_SOCKET;
    }
    const int fd = RetryOnEintr(
        [&] { return ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); });
    if (fd < 0)
        m_lastError = LastSocketError();
    // ReadActivated turns the read notice off on each notice, so it must be armed again after
    // every accept, failed or not.
    ArmRead(); // the next waiting connection is announced again
    return fd;
}

// Adopts a descriptor, typically one returned by Accept, as a connected TCP stream. A negative one
// is reported as WSAENOTSOCK.
void TCustomWSocket::Dup(int NewHSocket) {
    if (NewHSocket < 0) {
        SocketError(QStringLiteral("Dup"), WSAENOTSOCK);
        return;
    }
    if (m_hSocket != INVALID_SOCKET && m_state != wsClosed) {
        RaiseException(QStringLiteral("Connect: Socket already in use"));
        return;
    }
    // If the flags cannot be read, the descriptor is adopted as it is, without O_NONBLOCK being
    // added.
    const int flags = ::fcntl(NewHSocket, F_GETFL);
    if (flags >= 0)
        ::fcntl(NewHSocket, F_SETFL, flags | O_NONBLOCK);
    DeleteBufferedData();
    m_hSocket = NewHSocket;
    ++m_tag;
    m_proto = IPPROTO_TCP;
    m_type = SOCK_STREAM;
    SetLingerOption();
    m_readiness.Watch();
    ArmRead();
    ChangeState(wsConnected);
}

// --- addresses ------------------------------------------------------------------------------

QString TCustomWSocket::GetPeerAddr() {
    // Without a connection, or when the query fails, the text "error" is returned instead of an
    // address.
    if (m_state != wsConnected)
        return QStringLiteral("error");
    sockaddr_in peer{};
    if (GetPeerName(&peer) != 0)
        return QStringLiteral("error");
    return InetNtoa(peer.sin_addr.s_addr);
}

// Shared by GetPeerName (getpeername) and GetXAddr (getsockname): returns 0 and fills Name when it
// is not null, or -1 with m_lastError set, WSAENOTSOCK when no descriptor is held.
int TCustomWSocket::QueryAddress(int (*query)(int, sockaddr*, socklen_t*), sockaddr_in* Name) {
    sockaddr_in address{};
    socklen_t len = sizeof address;
    if (m_hSocket == INVALID_SOCKET ||
        query(m_hSocket, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        m_lastError =
            m_hSocket == INVALID_SOCKET ? SocketErrorCode{WSAENOTSOCK} : LastSocketError();
        return -1;
    }
    if (Name)
        *Name = address;
    return 0;
}

int TCustomWSocket::GetPeerName(sockaddr_in* Name) {
    return QueryAddress(::getpeername, Name);
}

// The port is returned in host byte order as decimal text, for example "8080"; any state other
// than bound, connected or listening gives "error".
QString TCustomWSocket::GetBoundPort() {
    if (m_state != wsBound && m_state != wsConnected && m_state != wsListening)
        return QStringLiteral("error");
    sockaddr_in local{};
    if (GetXAddr(&local) != 0)
        return QStringLiteral("error");
    return QString::number(ntohs(local.sin_port));
}

int TCustomWSocket::GetXAddr(sockaddr_in* Name) {
    return QueryAddress(::getsockname, Name);
}

} // namespace kivra::net
