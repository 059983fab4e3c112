/*
 * Implements TCustomWSocket, a non-blocking IPv4 socket driven by the Qt event loop that reports
 * through optional On... handlers. Host, port and protocol are kept as text and resolved only when
 * Connect needs them. Readiness arrives as WMASyncSelect calls that carry a tag. m_tag moves
 * whenever a descriptor is opened or released, so notifications and handler calls that outlive
 * their descriptor are recognised and dropped. Errors go through RaiseException, which calls
 * OnError when it is set and throws ESocketException otherwise. A completed close resets the
 * address, port and protocol settings through AssignDefaultValue, so they must be set again before
 * the next Connect.
 */
#include "net/wsocket.h"

#include "net/eintr.h"
#include "net/unhandled.h"
#include "net/winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kivra::net {

namespace {

// For error 10061 in "Connect" this gives "Error 10061 in function Connect", a CR LF, then
// "Connection refused".
QString SocketErrorMessage(int error, const QString& function) {
    return QStringLiteral("Error %1 in function %2\r\n%3")
        .arg(error)
        .arg(function, WSocketErrorText(error));
}

// Watches the owning thread's event loop for a Quit request while the socket pumps events.
class QuitWatcher : public QObject {
public:
    // An application-wide filter sees events for every object, including a Quit sent to the
    // application itself. Without an application nothing is watched, and *m_seen stays as it was.
    explicit QuitWatcher(bool* seen) : m_seen(seen) {
        if (auto* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    ~QuitWatcher() override {
        if (auto* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit)
            *m_seen = true;
        // The event is never consumed, so the quit still goes ahead.
        return QObject::eventFilter(watched, event);
    }

private:
    bool* m_seen;
};

} // namespace

// --- TCustomWSocket: construction -----------------------------------------------------------

TCustomWSocket::TCustomWSocket(QObject* owner)
    : QObject(owner), m_dnsLookup(this, [this](SocketErrorCode error, const HostEntry& entry) {
          LookupDone(error, entry);
      }) {
    AssignDefaultValue();
}

TCustomWSocket::~TCustomWSocket() {
    // The owner may be half gone already: no event reaches it from here on.
    m_destroying = true;
    // The lookup is cancelled before the close so no completion can run LookupDone during
    // destruction. Cancel is called directly rather than through CancelDnsLookup, so no event or
    // error follows.
    m_dnsLookup.Cancel();
    // Close may raise, and a destructor must not let that escape; the descriptor is still closed
    // below.
    try {
        if (m_state != wsClosed)
            TCustomWSocket::Close();
    } catch (...) {
    }
    DropNotifiers();
    if (m_hSocket != INVALID_SOCKET) {
        ::close(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
    DeleteBufferedData();
}

// The protocol starts as tcp, already resolved, so Connect looks nothing up for it. The host and
// port texts are kept but marked unassigned. m_tag, m_lastError, m_sendFlags and the handlers are
// left untouched.
void TCustomWSocket::AssignDefaultValue() {
    m_addrAssigned = false;
    m_addrResolved = false;
    m_sinAddr = 0;
    m_portAssigned = false;
    m_portResolved = false;
    m_sinPort = 0;
    m_protoStr = QStringLiteral("tcp");
    m_protoAssigned = true;
    m_protoResolved = true;
    m_proto = IPPROTO_TCP;
    m_type = SOCK_STREAM;
    m_localPortStr = QStringLiteral("0");
    m_localPortResolved = false;
    m_localPortNum = 0;
    m_lingerOnOff = wsLingerOn;
    m_lingerTimeout = 0;
    m_hSocket = INVALID_SOCKET;
    m_state = wsClosed;
    m_closeInvoked = false;
    m_paused = false;
    m_allSent = true;
    m_readCount = 0;
    m_flushTimeout = 60;
}

// Used on close paths, where a failed reset must not interrupt the close.
void TCustomWSocket::AssignDefaultsQuietly() {
    try {
        AssignDefaultValue();
    } catch (...) {
    }
}

// --- properties -----------------------------------------------------------------------------

void TCustomWSocket::SetAddr(const QString& Value) {
    const QString text = Value.trimmed();
    // Setting the same text again does nothing, even while open, so a change is refused only when
    // it is a real one.
    if (m_addrAssigned && text == m_addrStr)
        return;
    if (m_state != wsClosed) {
        RaiseException(QStringLiteral("Cannot change Addr if not closed"));
        return;
    }
    m_addrStr = text;
    m_addrAssigned = !text.isEmpty();
    m_addrResolved = false;
}

void TCustomWSocket::SetRemotePort(const QString& Value) {
    const QString text = Value.trimmed();
    if (m_portAssigned && text == m_portStr)
        return;
    if (m_state != wsClosed) {
        RaiseException(QStringLiteral("Cannot change Port if not closed"));
        return;
    }
    m_portStr = text;
    m_portAssigned = !text.isEmpty();
    m_portResolved = false;
}

void TCustomWSocket::SetProto(const QString& Value) {
    const QString text = Value.trimmed();
    if (m_protoAssigned && text == m_protoStr)
        return;
    if (m_state != wsClosed) {
        RaiseException(QStringLiteral("Cannot change Proto if not closed"));
        return;
    }
    m_protoStr = text;
    m_protoAssigned = !text.isEmpty();
    m_protoResolved = false;
}

// Unlike the other setters, this one keeps the text untrimmed and has no same-value shortcut, so
// any call while open is refused.
void TCustomWSocket::SetLocalPort(const QString& Value) {
    if (m_state != wsClosed) {
        RaiseException(QStringLiteral("Cannot change LocalPort if not closed"));
        return;
    }
    m_localPortStr = Value;
    m_localPortResolved = false;
}

TSocketSendFlags TCustomWSocket::SendFlags() const {
    // Any flag value other than MSG_OOB reads back as normal.
    return m_sendFlags == MSG_OOB ? wsSendUrgent : wsSendNormal;
}

void TCustomWSocket::SetSendFlags(TSocketSendFlags Value) {
    switch (Value) {
    case wsSendNormal:
        m_sendFlags = 0;
        break;
    case wsSendUrgent:
        m_sendFlags = MSG_OOB;
        break;
    default:
        // With an OnError handler set, the flags are left unchanged.
        RaiseException(QStringLiteral("Invalid SendFlags"));
    }
}

// --- errors ---------------------------------------------------------------------------------

void TCustomWSocket::RaiseException(const QString& Msg) {
    // With OnError set, Msg is not passed on and control returns to the caller, which is why every
    // caller returns right after this call.
    if (OnError)
        TriggerError();
    else
        throw ESocketException(Msg);
}

void TCustomWSocket::RaiseExceptionFmt(const char* Fmt, const QString& Arg, int Number) {
    // Both markers are filled in one pass, so a marker inside the argument stays as it is.
    const QString text = QString::fromUtf8(Fmt);
    // "winsock.bind failed, error #%1" with a null Arg and 10048 gives "winsock.bind failed, error
    // #10048".
    RaiseException(Arg.isNull() ? text.arg(Number) : text.arg(Arg, QString::number(Number)));
}

// The tag moves only when a descriptor was actually closed, which makes any notifications still
// queued for it stale.
void TCustomWSocket::ReleaseHandle() {
    DropNotifiers();
    if (m_hSocket != INVALID_SOCKET) {
        ::close(m_hSocket);
        m_hSocket = INVALID_SOCKET;
        ++m_tag;
    }
}

void TCustomWSocket::SocketError(const QString& SockFunc, int Error) {
    // These errors mean the connection is gone. The socket is closed before the error is raised,
    // so an OnError handler already sees wsClosed. EPIPE also arrives here, as WSAECONNRESET.
    if (Error == WSAECONNRESET || Error == WSAENOTCONN) {
        ReleaseHandle();
        ChangeState(wsClosed);
    }
    m_lastError = Error;
    RaiseException(SocketErrorMessage(Error, SockFunc));
}

void TCustomWSocket::HandleBackGroundException(const std::exception& E) {
    // An OnBgException handler may clear canClose to keep the socket open; otherwise the socket is
    // aborted. Exceptions from that handler or from Abort are reported, never rethrown.
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, E, canClose);
        } catch (...) {
            ReportUnhandledError();
        }
    } else {
        ReportUnhandledError(QString::fromUtf8(E.what()));
    }
    if (canClose) {
        try {
            Abort();
        } catch (...) {
            ReportUnhandledError();
        }
    }
}

// --- event triggers -------------------------------------------------------------------------

bool TCustomWSocket::TriggerDataAvailable(SocketErrorCode Error) {
    if (!OnDataAvailable || m_destroying)
        return false;
    OnDataAvailable(this, Error);
    return true;
}

void TCustomWSocket::TriggerSessionAvailable(SocketErrorCode Error) {
    if (OnSessionAvailable && !m_destroying)
        OnSessionAvailable(this, Error);
}

void TCustomWSocket::TriggerSessionConnected(SocketErrorCode Error) {
    if (OnSessionConnected && !m_destroying)
        OnSessionConnected(this, Error);
}

void TCustomWSocket::TriggerSessionClosed(SocketErrorCode Error) {
    if (OnSessionClosed && !m_destroying)
        OnSessionClosed(this, Error);
}

void TCustomWSocket::TriggerDataSent(SocketErrorCode Error) {
    if (OnDataSent && !m_destroying)
        OnDataSent(this, Error);
}

void TCustomWSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState) {
    if (OnChangeState && !m_destroying)
        OnChangeState(this, OldState, NewState);
}

void TCustomWSocket::TriggerDNSLookupDone(SocketErrorCode Error) {
    if (OnDnsLookupDone && !m_destroying)
        OnDnsLookupDone(this, Error);
}

void TCustomWSocket::TriggerError() {
    if (OnError && !m_destroying)
        OnError(this);
}

// The state is stored before the handler runs, so the handler reads the new state.
void TCustomWSocket::ChangeState(TSocketState NewState) {
    const TSocketState old = m_state;
    m_state = NewState;
    TriggerChangeState(old, NewState);
}

// --- readiness notifications ----------------------------------------------------------------

void TCustomWSocket::WMASyncSelect(std::uint64_t Tag, int Events, SocketErrorCode Error) {
    // A tag from an earlier descriptor marks the notification as stale. While the socket is
    // paused, notifications are dropped, and Resume arms read and write readiness again.
    if (Tag != m_tag || m_hSocket == INVALID_SOCKET || m_paused)
        return;
    // Nothing raised by a handler may reach the event loop: it is handed to OnBgException and
    // the socket is aborted.
    try {
        if (Events & FD_CONNECT) {
            if (Error == 0) {
                ArmRead();
                ArmWrite(); // a connected socket is writable: OnDataSent follows
            }
            // The state becomes wsConnected even when Error reports a failed connect; the handler
            // learns the outcome from Error.
            ChangeState(wsConnected);
            TriggerSessionConnected(Error);
            // Any handler may have closed or reopened the socket, which changes the tag. Every
            // later step stops once that has happened.
            if (Tag != m_tag)
                return;
            // A failed connect is closed here, unless the handler has already closed it.
            if (Error != 0 && m_state != wsClosed) {
                Close();
                return;
            }
        }
        if (Events & FD_READ) {
            m_readiness.ReceiveLoop(Error);
            if (Tag != m_tag)
                return;
        }
        if (Events & FD_WRITE) {
            TryToSend();
            if (Tag != m_tag)
                return;
            // OnDataSent fires only once the whole send queue is drained, not after every partial
            // write.
            if (m_allSent)
                TriggerDataSent(Error);
            if (Tag != m_tag)
                return;
        }
        if (Events & FD_ACCEPT) {
            TriggerSessionAvailable(Error);
            if (Tag != m_tag)
                return;
        }
        // FD_CLOSE is ignored while the state is still wsConnecting.
        if ((Events & FD_CLOSE) && m_state != wsConnecting) {
            // Bytes still unread go to the application before the close is reported.
            m_readiness.ReceiveLoop(0);
            if (Tag != m_tag)
                return;
            // m_closeInvoked limits OnSessionClosed to one call per session. InternalClose checks
            // the same flag, so the Close below does not report the end again.
            if (OnSessionClosed && !m_closeInvoked) {
                m_closeInvoked = true;
                TriggerSessionClosed(Error);
                if (Tag != m_tag)
                    return;
            }
            if (m_state != wsClosed)
                Close();
        }
    } catch (const std::exception& e) {
        HandleBackGroundException(e);
    } catch (...) {
        HandleBackGroundException(std::runtime_error("Unknown error"));
    }
}

// --- connecting and closing -----------------------------------------------------------------

void TCustomWSocket::SetLingerOption() {
    if (m_lingerOnOff == wsLingerNoSet)
        return;
    if (m_hSocket == INVALID_SOCKET) {
        RaiseException(QStringLiteral("Cannot set linger option at this time"));
        return;
    }
    linger li{};
    // With linger on and a timeout of 0, which is the AssignDefaultValue setting, close() discards
    // unsent data and resets the connection.
    li.l_onoff = m_lingerOnOff == wsLingerOn ? 1 : 0;
    li.l_linger = m_lingerTimeout;
    if (::setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &li, sizeof li) != 0)
        SocketError(QStringLiteral("setsockopt(SO_LINGER)"), LastSocketError());
}

void TCustomWSocket::BindSocket() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose. getsockname below reads back the port actually bound, so
    // m_localPortNum and its text hold that port afterwards.
    local.sin_port = htons(m_localPortNum);
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        m_lastError = LastSocketError();
        RaiseExceptionFmt("winsock.bind failed, error #%1", QString(), m_lastError);
        return;
    }
    socklen_t len = sizeof local;
    if (::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        m_lastError = LastSocketError();
        RaiseExceptionFmt("winsock.getsockname failed, error #%1", QString(), m_lastError);
        return;
    }
    m_localPortNum = ntohs(local.sin_port);
    m_localPortStr = QString::number(m_localPortNum);
}

// Turns the texts not yet resolved into numbers, keeping earlier results until a text changes.
void TCustomWSocket::ResolveSettings(bool WithLocalPort) {
    // The protocol is resolved first because it fixes the socket type: UDP gives a datagram
    // socket, and any other protocol number gives a stream socket.
    if (!m_protoResolved) {
        m_proto = WSocketResolveProto(m_protoStr);
        m_type = m_proto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
        m_protoResolved = true;
    }
    if (!m_portResolved) {
        // m_sinPort is kept in network order for sockaddr_in, while m_localPortNum stays in host
        // order and is swapped in BindSocket.
        m_sinPort = htons(WSocketResolvePort(m_portStr, m_protoStr));
        m_portResolved = true;
    }
    if (WithLocalPort && !m_localPortResolved) {
        m_localPortNum = WSocketResolvePort(m_localPortStr, m_protoStr);
        m_localPortResolved = true;
    }
    if (!m_addrResolved) {
        m_sinAddr = WSocketResolveHost(m_addrStr);
        m_addrResolved = true;
    }
}

void TCustomWSocket::Connect() {
    if (m_hSocket != INVALID_SOCKET && m_state != wsClosed) {
        RaiseException(QStringLiteral("Connect: Socket already in use"));
        return;
    }
    if (!m_portAssigned) {
        RaiseException(QStringLiteral("Connect: No Port Specified"));
        return;
    }
    if (!m_addrAssigned) {
        RaiseException(QStringLiteral("Connect: No IP Address Specified"));
        return;
    }
    if (!m_protoAssigned) {
        RaiseException(QStringLiteral("Connect: No Protocol Specified"));
        return;
    }
    try {
        ResolveSettings(true);
    } catch (const std::exception& e) {
        // The WSocketResolve functions throw on failure. Here that becomes a RaiseException with a
        // "connect: " prefix, before any descriptor exists.
        RaiseException(QStringLiteral("connect: ") + QString::fromUtf8(e.what()));
        return;
    }

    DeleteBufferedData();
    // The socket is non-blocking, so connect() returns at once and completion arrives as a
    // readiness notification.
    const int fd = ::socket(AF_INET, m_type | SOCK_NONBLOCK | SOCK_CLOEXEC, m_proto);
    if (fd < 0) {
        SocketError(QStringLiteral("Connect (socket)"), LastSocketError());
        return;
    }
    m_hSocket = fd;
    // A new tag makes notifications for any earlier descriptor stale.
    ++m_tag;
    m_closeInvoked = false; // a new session, whose end has not been reported yet
    ChangeState(wsOpened);

    if (m_type == SOCK_STREAM) {
        if (m_localPortNum != 0)
            BindSocket();
        SetLingerOption();
        const int on = 1;
        if (::setsockopt(m_hSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
            SocketError(QStringLiteral("setsockopt(SO_KEEPALIVE)"), LastSocketError());
            return;
        }
        if (::setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            SocketError(QStringLiteral("setsockopt(SO_REUSEADDR)"), LastSocketError());
            return;
        }
    } else {
        // A datagram socket is always bound, port 0 included, so it has a local port from the
        // start.
        BindSocket();
        // INADDR_NONE_NET is also the broadcast address, so sending to it needs SO_BROADCAST.
        if (m_sinAddr == INADDR_NONE_NET) {
            const int on = 1;
            if (::setsockopt(m_hSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
                SocketError(QStringLiteral("setsockopt(SO_BROADCAST)"), LastSocketError());
                return;
            }
        }
    }
    // A handler reached through OnError or OnChangeState during the steps above may have closed
    // the socket; in that case nothing more is done.
    if (m_hSocket == INVALID_SOCKET)
        return;

    m_readiness.Watch();

    // Datagrams have no handshake. The socket is reported connected before Connect returns, and
    // connect() is never called on it.
    if (m_type == SOCK_DGRAM) {
        ArmRead();
        ChangeState(wsConnected);
        TriggerSessionConnected(0);
        return;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = m_sinAddr;
    remote.sin_port = m_sinPort;
    const int rc = RetryOnEintr(
        [&] { return ::connect(m_hSocket, reinterpret_cast<sockaddr*>(&remote), sizeof remote); });
    // errno is read before ChangeState, whose handler could overwrite it.
    const int error = rc == 0 ? 0 : errno;
    if (rc == 0 || error == EINPROGRESS) {
        ChangeState(wsConnecting);
        ArmWrite(); // writable = the connect has completed, one way or the other
        return;
    }
    if (error == ECONNREFUSED || error == ETIMEDOUT || error == ENETUNREACH ||
        error == EHOSTUNREACH || error == ENETDOWN || error == EHOSTDOWN) {
        // The connection failed, even though the answer came at once (a refusal, or no way to
        // the peer): it is reported through the connect-complete notification like a failure
        // that comes later, so the caller sees one path and the descriptor is closed.
        ChangeState(wsConnecting);
        m_readiness.Post(FD_CONNECT, static_cast<SocketErrorCode>(WinsockErrorFromErrno(error)));
        return;
    }
    // Any other error is raised at once rather than through FD_CONNECT.
    m_lastError = WinsockErrorFromErrno(error);
    SocketError(QStringLiteral("Connect"), m_lastError);
}

void TCustomWSocket::Close() {
    InternalClose(true, 0);
}

// bShut ends the outgoing stream with SHUT_WR before closing, and Abort passes false. Error is
// used only for OnSessionClosed.
void TCustomWSocket::InternalClose(bool bShut, SocketErrorCode Error) {
    if (m_hSocket == INVALID_SOCKET) {
        // With no descriptor but a session state, the socket is just marked closed and its
        // settings are reset.
        if (m_state != wsClosed) {
            ChangeState(wsClosed);
            AssignDefaultsQuietly();
        }
        return;
    }
    if (m_state == wsClosed) {
        // A descriptor without a session (one a failed start left behind): nothing to report.
        ReleaseHandle();
        return;
    }
    if (bShut)
        ::shutdown(m_hSocket, SHUT_WR);
    DropNotifiers();
    const int fd = m_hSocket;
    // The descriptor is released by close() whatever it answers, so it is forgotten first and
    // never closed twice.
    m_hSocket = INVALID_SOCKET;
    ++m_tag;
    // An EINTR answer counts as success. Any other failure is raised and skips both the state
    // change and the reset.
    if (::close(fd) != 0 && errno != EINTR) {
        SocketError(QStringLiteral("Disconnect (closesocket)"), LastSocketError());
        return;
    }
    ChangeState(wsClosed);
    // An OnSessionClosed handler may start the next session (Connect or Listen give the socket
    // a new tag); resetting after it would forget that session's descriptor.
    struct ResetOnExit {
        TCustomWSocket* socket;
        std::uint64_t tag;
        ~ResetOnExit() {
            if (socket->m_tag == tag)
                socket->AssignDefaultsQuietly();
        }
    } reset{this, m_tag};
    // ResetOnExit runs after this handler returns, so the handler still sees the settings of the
    // session that ended.
    if (!m_destroying && OnSessionClosed && !m_closeInvoked) {
        m_closeInvoked = true;
        TriggerSessionClosed(Error);
    }
}

void TCustomWSocket::Abort() {
    CancelDnsLookup();
    DeleteBufferedData();
    // Only a connected TCP socket has linger switched off first. Every abort closes without the
    // SHUT_WR shutdown.
    if (m_state == wsConnected && m_proto == IPPROTO_TCP) {
        m_lingerOnOff = wsLingerOff;
        SetLingerOption();
    }
    InternalClose(false, 0);
}

void TCustomWSocket::WaitForClose() {
    // Events are pumped until the socket closes or, in multi-threaded mode, the watcher sees a
    // Quit. Each pass blocks in WaitForMoreEvents.
    while (m_hSocket != INVALID_SOCKET && m_state != wsClosed && !m_terminated)
        ProcessMessages();
}

void TCustomWSocket::Shutdown(int How) {
    if (m_hSocket != INVALID_SOCKET)
        ::shutdown(m_hSocket, How);
}

// --- pausing and waiting --------------------------------------------------------------------

void TCustomWSocket::Pause() {
    m_paused = true;
}

void TCustomWSocket::Resume() {
    m_paused = false;
    // Whatever was signalled while paused is signalled again.
    if (m_state == wsConnected || m_state == wsListening)
        ArmRead();
    if (!m_allSent && m_state == wsConnected)
        ArmWrite();
}

void TCustomWSocket::ProcessMessages() {
    // In multi-threaded mode, pending events are first processed under a QuitWatcher; the wait for
    // more events then runs without it.
    if (m_multiThreaded) {
        PumpMessages();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TCustomWSocket::PumpMessages() {
    QuitWatcher watcher(&m_terminated);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// --- name lookups ---------------------------------------------------------------------------

void TCustomWSocket::StartLookup(const QString& Text, bool Reverse) {
    // With no OnError handler, the exception is thrown and the done event below is skipped. With
    // one, both OnError and OnDnsLookupDone fire.
    if (Text.isEmpty()) {
        RaiseException(QStringLiteral("DNS lookup: invalid host name."));
        TriggerDNSLookupDone(WSAEINVAL);
        return;
    }
    // Earlier results are cleared first, so a failed or still-running lookup shows none.
    m_dnsResult.clear();
    m_dnsResultList.clear();
    m_reverseLookup = Reverse;
    QString dotted;
    const HostLookup::Start start =
        Reverse ? m_dnsLookup.Reverse(Text) : m_dnsLookup.Forward(Text, &dotted);
    // Answered means the result is known at once: OnDnsLookupDone fires before this method
    // returns, with m_dnsResult taken from dotted, which only Forward fills.
    if (start == HostLookup::Start::Answered) {
        m_dnsResult = dotted;
        TriggerDNSLookupDone(0);
    } else if (start == HostLookup::Start::NotStarted) {
        m_lastError = WSAENOBUFS;
        RaiseException(HostLookup::NotStartedMessage(Text));
    }
}

void TCustomWSocket::DnsLookup(const QString& HostName) {
    StartLookup(HostName, false);
}

void TCustomWSocket::ReverseDnsLookup(const QString& HostAddr) {
    StartLookup(HostAddr, true);
}

void TCustomWSocket::LookupDone(SocketErrorCode Error, const HostEntry& Entry) {
    if (Error == 0) {
        if (m_reverseLookup) {
            m_dnsResult = Entry.name;
            m_dnsResultList = QStringList{Entry.name};
        } else {
            // A forward lookup lists every address as dotted text and puts the first one in
            // m_dnsResult, which stays empty when the list is empty.
            for (const std::uint32_t address : Entry.addresses)
                m_dnsResultList.append(InetNtoa(address));
            m_dnsResult = m_dnsResultList.value(0);
        }
    }
    // This runs from the lookup's completion, not from the caller, so a handler exception goes to
    // the background handler.
    try {
        TriggerDNSLookupDone(Error);
    } catch (const std::exception& e) {
        HandleBackGroundException(e);
    } catch (...) {
        HandleBackGroundException(std::runtime_error("Unknown error"));
    }
}

void TCustomWSocket::CancelDnsLookup() {
    // Cancel gives none when no lookup was running, a nonzero number when cancelling failed, and 0
    // when a lookup was stopped. Only the last case reports WSAEINTR.
    const std::optional<SocketErrorCode> cancelled = m_dnsLookup.Cancel();
    if (!cancelled)
        return;
    if (*cancelled != 0) {
        SocketError(QStringLiteral("WSACancelAsyncRequest"), *cancelled);
        return;
    }
    if (!m_destroying)
        TriggerDNSLookupDone(WSAEINTR);
}

} // namespace kivra::net
