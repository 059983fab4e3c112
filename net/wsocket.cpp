#include "net/wsocket.h"

#include "net/winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kivra::net {

namespace {

int LastSocketError() {
    return WinsockErrorFromErrno(errno);
}

QString SocketErrorMessage(int error, const QString& function) {
    return QStringLiteral("Error %1 in function %2\r\n%3")
        .arg(error)
        .arg(function, WSocketErrorText(error));
}

// True when the peer has ended the connection (orderly or by an error, then in *error).
bool PeerHasClosed(int fd, int* error) {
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

bool StartsWithDigit(const QString& text) {
    return !text.isEmpty() && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

// The decimal number formed by the leading digits, after leading blanks. Digits beyond what a
// port or protocol number can hold are reported as out of range instead of wrapping.
std::optional<long> LeadingNumber(const QString& text) {
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    long value = 0;
    bool any = false;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
         ++i) {
        any = true;
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > INT_MAX)
            return std::nullopt;
    }
    return any ? std::optional<long>(value) : std::nullopt;
}

// Protocol numbers that must work even on a system without a protocol list (/etc/protocols
// comes with an optional package on Debian).
std::optional<int> WellKnownProtocol(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("tcp"))
        return IPPROTO_TCP;
    if (lower == QLatin1String("udp"))
        return IPPROTO_UDP;
    if (lower == QLatin1String("icmp"))
        return IPPROTO_ICMP;
    return std::nullopt;
}

// Watches the owning thread's event loop for a Quit request while the socket pumps events.
class QuitWatcher : public QObject {
public:
    explicit QuitWatcher(bool* seen) : seen_(seen) {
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
            *seen_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool* seen_;
};

} // namespace

// --- module-level functions -----------------------------------------------------------------

QString WSocketErrorText(int ErrCode) {
    switch (ErrCode) {
    case 0:
        return QStringLiteral("No Error");
    case 10004:
        return QStringLiteral("Interrupted system call");
    case 10009:
        return QStringLiteral("Bad file number");
    case 10013:
        return QStringLiteral("Permission denied");
    case 10014:
        return QStringLiteral("Bad address");
    case 10022:
        return QStringLiteral("Invalid argument");
    case 10024:
        return QStringLiteral("Too many open files");
    case 10035:
        return QStringLiteral("Operation would block");
    case 10036:
        return QStringLiteral("Operation now in progress");
    case 10037:
        return QStringLiteral("Operation already in progress");
    case 10038:
        return QStringLiteral("Socket operation on non-socket");
    case 10039:
        return QStringLiteral("Destination address required");
    case 10040:
        return QStringLiteral("Message too long");
    case 10041:
        return QStringLiteral("Protocol wrong type for socket");
    case 10042:
        return QStringLiteral("Protocol not available");
    case 10043:
        return QStringLiteral("Protocol not supported");
    case 10044:
        return QStringLiteral("Socket type not supported");
    case 10045:
        return QStringLiteral("Operation not supported on socket");
    case 10046:
        return QStringLiteral("Protocol family not supported");
    case 10047:
        return QStringLiteral("Address family not supported by protocol family");
    case 10048:
        return QStringLiteral("Address already in use");
    case 10049:
        return QStringLiteral("Address not available");
    case 10050:
        return QStringLiteral("Network is down");
    case 10051:
        return QStringLiteral("Network is unreachable");
    case 10052:
        return QStringLiteral("Network dropped connection on reset");
    case 10053:
        return QStringLiteral("Connection aborted");
    case 10054:
        return QStringLiteral("Connection reset by peer");
    case 10055:
        return QStringLiteral("No buffer space available");
    case 10056:
        return QStringLiteral("Socket is already connected");
    case 10057:
        return QStringLiteral("Socket is not connected");
    case 10058:
        return QStringLiteral("Can't send after socket shutdown");
    case 10059:
        return QStringLiteral("Too many references: can't splice");
    case 10060:
        return QStringLiteral("Connection timed out");
    case 10061:
        return QStringLiteral("Connection refused");
    case 10062:
        return QStringLiteral("Too many levels of symbolic links");
    case 10063:
        return QStringLiteral("File name too long");
    case 10064:
        return QStringLiteral("Host is down");
    case 10065:
        return QStringLiteral("No route to host");
    case 10066:
        return QStringLiteral("Directory not empty");
    case 10067:
        return QStringLiteral("Too many processes");
    case 10068:
        return QStringLiteral("Too many users");
    case 10069:
        return QStringLiteral("Disc quota exceeded");
    case 10070:
        return QStringLiteral("Stale NFS file handle");
    case 10071:
        return QStringLiteral("Too many levels of remote in path");
    case 10091:
        return QStringLiteral("Network sub-system is unusable");
    case 10092:
        return QStringLiteral("WinSock DLL cannot support this application");
    case 10093:
        return QStringLiteral("WinSock not initialized");
    case 11001:
        return QStringLiteral("Host not found");
    case 11002:
        return QStringLiteral("Non-authoritative host not found");
    case 11003:
        return QStringLiteral("Non-recoverable error");
    case 11004:
        return QStringLiteral("No Data");
    default:
        return QStringLiteral("Not a WinSock error");
    }
}

std::uint32_t WSocketResolveHost(const QString& InAddr) {
    if (InAddr.isEmpty() || InAddr.size() > 256)
        throw ESocketException(QStringLiteral("WSocketResolveHost: '") + InAddr +
                               QStringLiteral("' Invalid Hostname."));
    const QString text = InAddr.trimmed();
    if (StartsWithDigit(text)) {
        const std::uint32_t address = InetAddr(text);
        if (address == INADDR_NONE_NET) {
            if (text == QLatin1String("255.255.255.255"))
                return INADDR_NONE_NET;
            throw ESocketException(QStringLiteral("WSocketResolveHost: '") + InAddr +
                                   QStringLiteral("' Invalid IP address."));
        }
        return address;
    }
    HostEntry entry;
    if (GetHostByName(text, &entry) != 0 || entry.addresses.isEmpty())
        throw ESocketException(
            QStringLiteral("WSocketResolveHost: Cannot convert host address '%1'").arg(InAddr));
    return entry.addresses.first();
}

std::uint16_t WSocketResolvePort(const QString& Port, const QString& Proto) {
    if (Port.isEmpty() || Port.size() >= 32)
        throw ESocketException(QStringLiteral("WSocketResolvePort: Invalid Port."));
    if (StartsWithDigit(Port)) {
        // A number beyond 65535 would silently name another port: refuse it.
        const std::optional<long> number = LeadingNumber(Port);
        if (!number || *number > 65535)
            throw ESocketException(QStringLiteral("WSocketResolvePort: Invalid Port."));
        return static_cast<std::uint16_t>(*number);
    }
    const QByteArray name = Port.trimmed().toUtf8();
    const QByteArray proto = Proto.trimmed().toUtf8();
    servent entry{};
    servent* found = nullptr;
    std::vector<char> buffer(4096);
    const int rc =
        name.contains('\0') || proto.contains('\0')
            ? ENOENT
            : getservbyname_r(name.constData(), proto.isEmpty() ? nullptr : proto.constData(),
                              &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr)
        throw ESocketException(
            QStringLiteral("WSocketResolvePort: Cannot convert port '%1'").arg(Port));
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

int WSocketResolveProto(const QString& Proto) {
    if (Proto.isEmpty() || Proto.size() >= 32)
        throw ESocketException(QStringLiteral("WSocketResolveProto: Invalid Protocol."));
    const QString text = Proto.trimmed();
    if (StartsWithDigit(text)) {
        const std::optional<long> number = LeadingNumber(text);
        if (!number)
            throw ESocketException(QStringLiteral("WSocketResolveProto: Invalid Protocol."));
        return static_cast<int>(*number);
    }
    const QByteArray name = text.toUtf8();
    protoent entry{};
    protoent* found = nullptr;
    std::vector<char> buffer(4096);
    const int rc = name.contains('\0') ? ENOENT
                                       : getprotobyname_r(name.constData(), &entry, buffer.data(),
                                                          buffer.size(), &found);
    if (rc == 0 && found != nullptr)
        return found->p_proto;
    if (const auto known = WellKnownProtocol(text))
        return *known;
    throw ESocketException(
        QStringLiteral("WSocketResolveProto: Cannot convert protocol '%1'").arg(Proto));
}

std::optional<HostEntry> WSocketHostByAddr(const QString& Addr, int* error) {
    HostEntry entry;
    const int rc = GetHostByAddr(InetAddr(Addr), &entry);
    if (error)
        *error = rc;
    if (rc != 0)
        return std::nullopt;
    return entry;
}

// --- TCustomWSocket: construction -----------------------------------------------------------

TCustomWSocket::TCustomWSocket(QObject* owner) : QObject(owner) {
    AssignDefaultValue();
}

TCustomWSocket::~TCustomWSocket() {
    // The owner may be half gone already: no event reaches it from here on.
    FDestroying = true;
    if (FDnsLookupHandle != 0) {
        CancelAsyncRequest(FDnsLookupHandle);
        FDnsLookupHandle = 0;
    }
    try {
        if (FState != wsClosed)
            TCustomWSocket::Close();
    } catch (...) {
    }
    DropNotifiers();
    if (FHSocket != INVALID_SOCKET) {
        ::close(FHSocket);
        FHSocket = INVALID_SOCKET;
    }
    DeleteBufferedData();
}

void TCustomWSocket::AssignDefaultValue() {
    FAddrAssigned = false;
    FAddrResolved = false;
    FSinAddr = 0;
    FPortAssigned = false;
    FPortResolved = false;
    FSinPort = 0;
    FProtoStr = QStringLiteral("tcp");
    FProtoAssigned = true;
    FProtoResolved = true;
    FProto = IPPROTO_TCP;
    FType = SOCK_STREAM;
    FLocalPortStr = QStringLiteral("0");
    FLocalPortResolved = false;
    FLocalPortNum = 0;
    FLingerOnOff = wsLingerOn;
    FLingerTimeout = 0;
    FHSocket = INVALID_SOCKET;
    FState = wsClosed;
    FCloseInvoked = false;
    FPaused = false;
    bAllSent = true;
    FReadCount = 0;
    FFlushTimeout = 60;
}

void TCustomWSocket::AssignDefaultsQuietly() {
    try {
        AssignDefaultValue();
    } catch (...) {
    }
}

// --- properties -----------------------------------------------------------------------------

void TCustomWSocket::SetAddr(const QString& Value) {
    const QString text = Value.trimmed();
    if (FAddrAssigned && text == FAddrStr)
        return;
    if (FState != wsClosed) {
        RaiseException(QStringLiteral("Cannot change Addr if not closed"));
        return;
    }
    FAddrStr = text;
    FAddrAssigned = !text.isEmpty();
    FAddrResolved = false;
}

void TCustomWSocket::SetRemotePort(const QString& Value) {
    const QString text = Value.trimmed();
    if (FPortAssigned && text == FPortStr)
        return;
    if (FState != wsClosed) {
        RaiseException(QStringLiteral("Cannot change Port if not closed"));
        return;
    }
    FPortStr = text;
    FPortAssigned = !text.isEmpty();
    FPortResolved = false;
}

void TCustomWSocket::SetProto(const QString& Value) {
    const QString text = Value.trimmed();
    if (FProtoAssigned && text == FProtoStr)
        return;
    if (FState != wsClosed) {
        RaiseException(QStringLiteral("Cannot change Proto if not closed"));
        return;
    }
    FProtoStr = text;
    FProtoAssigned = !text.isEmpty();
    FProtoResolved = false;
}

void TCustomWSocket::SetLocalPort(const QString& Value) {
    if (FState != wsClosed) {
        RaiseException(QStringLiteral("Cannot change LocalPort if not closed"));
        return;
    }
    FLocalPortStr = Value;
    FLocalPortResolved = false;
}

TSocketSendFlags TCustomWSocket::SendFlags() const {
    return FSendFlags == MSG_OOB ? wsSendUrgent : wsSendNormal;
}

void TCustomWSocket::SetSendFlags(TSocketSendFlags Value) {
    switch (Value) {
    case wsSendNormal:
        FSendFlags = 0;
        break;
    case wsSendUrgent:
        FSendFlags = MSG_OOB;
        break;
    default:
        RaiseException(QStringLiteral("Invalid SendFlags"));
    }
}

// --- errors ---------------------------------------------------------------------------------

void TCustomWSocket::RaiseException(const QString& Msg) {
    if (OnError)
        TriggerError();
    else
        throw ESocketException(Msg);
}

void TCustomWSocket::RaiseExceptionFmt(const char* Fmt, const QString& Arg, int Number) {
    // Both markers are filled in one pass, so a marker inside the argument stays as it is.
    const QString text = QString::fromUtf8(Fmt);
    RaiseException(Arg.isNull() ? text.arg(Number) : text.arg(Arg, QString::number(Number)));
}

void TCustomWSocket::SocketError(const QString& SockFunc, int Error) {
    if (Error == WSAECONNRESET || Error == WSAENOTCONN) {
        DropNotifiers();
        if (FHSocket != INVALID_SOCKET) {
            ::close(FHSocket);
            FHSocket = INVALID_SOCKET;
            ++FTag;
        }
        ChangeState(wsClosed);
    }
    FLastError = Error;
    RaiseException(SocketErrorMessage(Error, SockFunc));
}

void TCustomWSocket::HandleBackGroundException(const std::exception& E) {
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, E, canClose);
        } catch (...) {
        }
    }
    if (canClose) {
        try {
            Abort();
        } catch (...) {
        }
    }
}

// --- event triggers -------------------------------------------------------------------------

bool TCustomWSocket::TriggerDataAvailable(std::uint16_t Error) {
    if (!OnDataAvailable || FDestroying)
        return false;
    OnDataAvailable(this, Error);
    return true;
}

void TCustomWSocket::TriggerSessionAvailable(std::uint16_t Error) {
    if (OnSessionAvailable && !FDestroying)
        OnSessionAvailable(this, Error);
}

void TCustomWSocket::TriggerSessionConnected(std::uint16_t Error) {
    if (OnSessionConnected && !FDestroying)
        OnSessionConnected(this, Error);
}

void TCustomWSocket::TriggerSessionClosed(std::uint16_t Error) {
    if (OnSessionClosed && !FDestroying)
        OnSessionClosed(this, Error);
}

void TCustomWSocket::TriggerDataSent(std::uint16_t Error) {
    if (OnDataSent && !FDestroying)
        OnDataSent(this, Error);
}

void TCustomWSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState) {
    if (OnChangeState && !FDestroying)
        OnChangeState(this, OldState, NewState);
}

void TCustomWSocket::TriggerDNSLookupDone(std::uint16_t Error) {
    if (OnDnsLookupDone && !FDestroying)
        OnDnsLookupDone(this, Error);
}

void TCustomWSocket::TriggerError() {
    if (OnError && !FDestroying)
        OnError(this);
}

void TCustomWSocket::ChangeState(TSocketState NewState) {
    const TSocketState old = FState;
    FState = NewState;
    TriggerChangeState(old, NewState);
}

// --- readiness notifications ----------------------------------------------------------------

void TCustomWSocket::RegisterNotifications() {
    DropNotifiers();
    FReadNotifier = new QSocketNotifier(FHSocket, QSocketNotifier::Read, this);
    FReadNotifier->setEnabled(false);
    connect(FReadNotifier, &QSocketNotifier::activated, this, [this] { ReadActivated(); });
    FWriteNotifier = new QSocketNotifier(FHSocket, QSocketNotifier::Write, this);
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] { WriteActivated(); });
}

void TCustomWSocket::DropNotifiers() {
    // The notifiers must stop watching before their descriptor is closed; they may be the
    // very objects whose signal is running, so they go away later.
    for (QSocketNotifier** n : {&FReadNotifier, &FWriteNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect(this);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void TCustomWSocket::ArmRead() {
    if (FReadNotifier)
        FReadNotifier->setEnabled(true);
}

void TCustomWSocket::ArmWrite() {
    if (FWriteNotifier)
        FWriteNotifier->setEnabled(true);
}

void TCustomWSocket::PostNotification(int Events, std::uint16_t Error) {
    const std::uint64_t tag = FTag;
    QMetaObject::invokeMethod(
        this, [this, tag, Events, Error] { WMASyncSelect(tag, Events, Error); },
        Qt::QueuedConnection);
}

void TCustomWSocket::ReadActivated() {
    // One notice per read, as the readiness messages were: the next read arms it again.
    FReadNotifier->setEnabled(false);
    const std::uint64_t tag = FTag;
    if (FState == wsListening && FType == SOCK_STREAM) {
        WMASyncSelect(tag, FD_ACCEPT, 0);
        return;
    }
    if (FType != SOCK_STREAM) {
        WMASyncSelect(tag, FD_READ, 0);
        return;
    }
    int pending = 0;
    if (::ioctl(FHSocket, FIONREAD, &pending) != 0)
        pending = 0;
    int closeError = 0;
    bool closed = PeerHasClosed(FHSocket, &closeError);
    if (pending == 0 && !closed) {
        // Readable without bytes: the end of the stream or an error is waiting.
        char probe;
        const ssize_t n = ::recv(FHSocket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            closed = true;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closed = true;
            closeError = LastSocketError();
        } else if (n > 0) {
            pending = 1;
        }
    }
    if (pending > 0) {
        WMASyncSelect(tag, FD_READ, 0);
        if (tag != FTag)
            return;
    }
    if (closed)
        WMASyncSelect(tag, FD_CLOSE, static_cast<std::uint16_t>(closeError));
    else if (pending == 0)
        ArmRead(); // nothing after all
}

void TCustomWSocket::WriteActivated() {
    FWriteNotifier->setEnabled(false);
    if (FState == wsConnecting) {
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(FHSocket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        WMASyncSelect(FTag, FD_CONNECT, static_cast<std::uint16_t>(WinsockErrorFromErrno(soError)));
        return;
    }
    WMASyncSelect(FTag, FD_WRITE, 0);
}

void TCustomWSocket::WMASyncSelect(std::uint64_t Tag, int Events, std::uint16_t Error) {
    if (Tag != FTag || FHSocket == INVALID_SOCKET || FPaused)
        return;
    // Nothing raised by a handler may reach the event loop: it is handed to OnBgException and
    // the socket is aborted.
    try {
        if (Events & FD_CONNECT) {
            if (Error == 0) {
                ArmRead();
                ArmWrite(); // a connected socket is writable: OnDataSent follows
            }
            ChangeState(wsConnected);
            TriggerSessionConnected(Error);
            if (Tag != FTag)
                return;
            if (Error != 0 && FState != wsClosed) {
                Close();
                return;
            }
        }
        if (Events & FD_READ) {
            ReceiveLoop(Error);
            if (Tag != FTag)
                return;
        }
        if (Events & FD_WRITE) {
            TryToSend();
            if (Tag != FTag)
                return;
            if (bAllSent)
                TriggerDataSent(Error);
            if (Tag != FTag)
                return;
        }
        if (Events & FD_ACCEPT) {
            TriggerSessionAvailable(Error);
            if (Tag != FTag)
                return;
        }
        if ((Events & FD_CLOSE) && FState != wsConnecting) {
            // Bytes still unread go to the application before the close is reported.
            ReceiveLoop(0);
            if (Tag != FTag)
                return;
            if (OnSessionClosed && !FCloseInvoked) {
                FCloseInvoked = true;
                TriggerSessionClosed(Error);
                if (Tag != FTag)
                    return;
            }
            if (FState != wsClosed)
                Close();
        }
    } catch (const std::exception& e) {
        HandleBackGroundException(e);
    }
}

void TCustomWSocket::ReceiveLoop(std::uint16_t Error) {
    const std::uint64_t tag = FTag;
    for (;;) {
        FLastError = 0;
        const std::uint64_t readsBefore = FReceiveCalls;
        bool handled = false;
        try {
            handled = TriggerDataAvailable(Error);
            if (!handled) {
                char discard[1024];
                if (DoRecv(discard, sizeof discard, 0) < 0) {
                    if (FLastError == WSAEWOULDBLOCK)
                        FLastError = 0;
                    break;
                }
            }
        } catch (...) {
            // A failing handler or read ends this round; the connection stays.
            break;
        }
        if (tag != FTag || FHSocket == INVALID_SOCKET)
            break;
        // A handler that read nothing would be called for ever: leave the bytes for later.
        if (handled && FReceiveCalls == readsBefore)
            break;
        const std::int32_t unread = GetRcvdCount();
        if (unread <= 0)
            break;
    }
    // Bytes left unread keep the read notice off until the application reads them; meanwhile
    // the peer's close must still be seen.
    if (tag == FTag && FHSocket != INVALID_SOCKET && FType == SOCK_STREAM &&
        FState == wsConnected && FReadNotifier && !FReadNotifier->isEnabled())
        StartCloseProbe();
}

void TCustomWSocket::StartCloseProbe() {
    if (!FCloseProbe) {
        FCloseProbe = new QTimer(this);
        FCloseProbe->setSingleShot(true);
        FCloseProbe->setInterval(100);
        connect(FCloseProbe, &QTimer::timeout, this, [this] { CloseProbeFired(); });
    }
    FCloseProbeTag = FTag;
    FCloseProbe->start();
}

void TCustomWSocket::CloseProbeFired() {
    // Done once the connection is gone or a read has armed the notice again.
    if (FCloseProbeTag != FTag || FHSocket == INVALID_SOCKET || FState != wsConnected ||
        !FReadNotifier || FReadNotifier->isEnabled())
        return;
    int closeError = 0;
    if (!FPaused && PeerHasClosed(FHSocket, &closeError)) {
        FReadNotifier->setEnabled(false);
        WMASyncSelect(FTag, FD_CLOSE, static_cast<std::uint16_t>(closeError));
        return;
    }
    FCloseProbe->start();
}

// --- receiving ------------------------------------------------------------------------------

std::int32_t TCustomWSocket::GetRcvdCount() {
    int count = 0;
    if (FHSocket == INVALID_SOCKET || ::ioctl(FHSocket, FIONREAD, &count) != 0) {
        FLastError = FHSocket == INVALID_SOCKET ? WSAENOTSOCK : LastSocketError();
        return -1;
    }
    return count;
}

int TCustomWSocket::DoRecv(void* Buffer, int BufferSize, int Flags) {
    ++FReceiveCalls;
    if (FHSocket == INVALID_SOCKET) {
        FLastError = WSAENOTSOCK;
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(FHSocket, Buffer, static_cast<std::size_t>(std::max(BufferSize, 0)),
                   Flags | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        FLastError = LastSocketError();
    ArmRead();
    return static_cast<int>(n);
}

int TCustomWSocket::DoRecvFrom(void* Buffer, int BufferSize, int Flags, sockaddr_in* From) {
    ++FReceiveCalls;
    if (FHSocket == INVALID_SOCKET) {
        FLastError = WSAENOTSOCK;
        return -1;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n;
    do {
        n = ::recvfrom(FHSocket, Buffer, static_cast<std::size_t>(std::max(BufferSize, 0)),
                       Flags | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        FLastError = LastSocketError();
    else if (From)
        *From = from;
    ArmRead();
    return static_cast<int>(n);
}

int TCustomWSocket::Receive(void* Buffer, int BufferSize) {
    const int n = DoRecv(Buffer, BufferSize, 0);
    if (n >= 0)
        FReadCount += n;
    return n;
}

QByteArray TCustomWSocket::ReceiveStr() {
    const std::int32_t unread = GetRcvdCount();
    if (unread <= 0)
        return {};
    QByteArray bytes(unread, Qt::Uninitialized);
    const int n = Receive(bytes.data(), unread);
    bytes.resize(std::max(n, 0));
    return bytes;
}

int TCustomWSocket::ReceiveFrom(void* Buffer, int BufferSize, sockaddr_in* From) {
    const int n = DoRecvFrom(Buffer, BufferSize, 0, From);
    if (n >= 0)
        FReadCount += n;
    return n;
}

// --- sending --------------------------------------------------------------------------------

void TCustomWSocket::DeleteBufferedData() {
    FBufList.clear();
}

void TCustomWSocket::PutDataInSendBuffer(const void* Data, int Len) {
    const char* bytes = static_cast<const char*>(Data);
    if (FBufList.empty())
        FBufList.push_back(std::make_unique<TBuffer>(TBuffer::kDefaultSize));
    while (Len > 0) {
        const int taken = FBufList.back()->Write(bytes, Len);
        bytes += taken;
        Len -= taken;
        if (Len > 0)
            FBufList.push_back(std::make_unique<TBuffer>(TBuffer::kDefaultSize));
    }
}

int TCustomWSocket::RealSend(const void* Data, int Len) {
    if (FSendFlags != 0 && FSendFlags != MSG_OOB)
        throw ESocketException(QStringLiteral("Invalid internal SendFlags"));
    ssize_t n;
    do {
        if (FType == SOCK_DGRAM) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = FSinAddr;
            to.sin_port = FSinPort;
            n = ::sendto(FHSocket, Data, static_cast<std::size_t>(Len),
                         FSendFlags | MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } else {
            n = ::send(FHSocket, Data, static_cast<std::size_t>(Len),
                       FSendFlags | MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

void TCustomWSocket::TryToSend() {
    if (FHSocket == INVALID_SOCKET)
        return;
    if (FBufList.empty()) {
        // Nothing was ever queued: that is all sent, not a send that never ends.
        bAllSent = true;
        return;
    }
    while (!FBufList.empty()) {
        TBuffer* chunk = FBufList.front().get();
        int length = 0;
        const char* data = chunk->Peek(length);
        if (length <= 0) {
            if (FBufList.size() > 1) {
                FBufList.pop_front();
                continue;
            }
            bAllSent = true;
            break;
        }
        const int sent = RealSend(data, length);
        if (sent > 0) {
            chunk->Remove(sent);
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
        if (error == WSAEINVAL || error == WSAENOTSOCK || error == WSAECONNRESET ||
            error == WSAENOTCONN) {
            FCloseInvoked = true;
            Close();
            TriggerSessionClosed(static_cast<std::uint16_t>(error));
            break;
        }
        SocketError(QStringLiteral("TryToSend failed"), error);
        break;
    }
}

int TCustomWSocket::Send(const void* Data, int Len) {
    if (FState != wsConnected) {
        SocketError(QStringLiteral("Send"), WSAENOTCONN);
        return -1;
    }
    bAllSent = false;
    if (Len <= 0)
        Len = 0;
    else
        PutDataInSendBuffer(Data, Len);
    TryToSend();
    // Even a send the stack took at once reports OnDataSent from the event loop, after Send
    // has returned.
    if (bAllSent)
        PostNotification(FD_WRITE, 0);
    return Len;
}

int TCustomWSocket::SendStr(const QByteArray& Str) {
    return Send(Str.constData(), static_cast<int>(Str.size()));
}

int TCustomWSocket::SendTo(const sockaddr_in& Dest, const void* Data, int Len) {
    if (FHSocket == INVALID_SOCKET) {
        FLastError = WSAENOTSOCK;
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(FHSocket, Data, static_cast<std::size_t>(std::max(Len, 0)),
                     FSendFlags | MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&Dest), sizeof Dest);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        FLastError = LastSocketError();
        if (FLastError == WSAEWOULDBLOCK)
            ArmWrite();
    }
    return static_cast<int>(n);
}

void TCustomWSocket::Flush() {
    while (FHSocket != INVALID_SOCKET && !bAllSent) {
        TryToSend();
        if (bAllSent || FHSocket == INVALID_SOCKET)
            break;
        ProcessMessages();
    }
}

// --- connecting and closing -----------------------------------------------------------------

void TCustomWSocket::SetLingerOption() {
    if (FLingerOnOff == wsLingerNoSet)
        return;
    if (FHSocket == INVALID_SOCKET) {
        RaiseException(QStringLiteral("Cannot set linger option at this time"));
        return;
    }
    linger li{};
    li.l_onoff = FLingerOnOff == wsLingerOn ? 1 : 0;
    li.l_linger = FLingerTimeout;
    if (::setsockopt(FHSocket, SOL_SOCKET, SO_LINGER, &li, sizeof li) != 0)
        SocketError(QStringLiteral("setsockopt(SO_LINGER)"), LastSocketError());
}

void TCustomWSocket::BindSocket() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(FLocalPortNum);
    if (::bind(FHSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        FLastError = LastSocketError();
        RaiseExceptionFmt("winsock.bind failed, error #%1", QString(), FLastError);
        return;
    }
    socklen_t len = sizeof local;
    if (::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        FLastError = LastSocketError();
        RaiseExceptionFmt("winsock.getsockname failed, error #%1", QString(), FLastError);
        return;
    }
    FLocalPortNum = ntohs(local.sin_port);
    FLocalPortStr = QString::number(FLocalPortNum);
}

// Turns the texts not yet resolved into numbers, keeping earlier results until a text changes.
void TCustomWSocket::ResolveSettings(bool WithLocalPort) {
    if (!FProtoResolved) {
        FProto = WSocketResolveProto(FProtoStr);
        FType = FProto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
        FProtoResolved = true;
    }
    if (!FPortResolved) {
        FSinPort = htons(WSocketResolvePort(FPortStr, FProtoStr));
        FPortResolved = true;
    }
    if (WithLocalPort && !FLocalPortResolved) {
        FLocalPortNum = WSocketResolvePort(FLocalPortStr, FProtoStr);
        FLocalPortResolved = true;
    }
    if (!FAddrResolved) {
        FSinAddr = WSocketResolveHost(FAddrStr);
        FAddrResolved = true;
    }
}

void TCustomWSocket::Connect() {
    if (FHSocket != INVALID_SOCKET && FState != wsClosed) {
        RaiseException(QStringLiteral("Connect: Socket already in use"));
        return;
    }
    if (!FPortAssigned) {
        RaiseException(QStringLiteral("Connect: No Port Specified"));
        return;
    }
    if (!FAddrAssigned) {
        RaiseException(QStringLiteral("Connect: No IP Address Specified"));
        return;
    }
    if (!FProtoAssigned) {
        RaiseException(QStringLiteral("Connect: No Protocol Specified"));
        return;
    }
    try {
        ResolveSettings(true);
    } catch (const std::exception& e) {
        RaiseException(QStringLiteral("connect: ") + QString::fromUtf8(e.what()));
        return;
    }

    DeleteBufferedData();
    const int fd = ::socket(AF_INET, FType | SOCK_NONBLOCK | SOCK_CLOEXEC, FProto);
    if (fd < 0) {
        SocketError(QStringLiteral("Connect (socket)"), LastSocketError());
        return;
    }
    FHSocket = fd;
    ++FTag;
    FCloseInvoked = false; // a new session, whose end has not been reported yet
    ChangeState(wsOpened);

    if (FType == SOCK_STREAM) {
        if (FLocalPortNum != 0)
            BindSocket();
        SetLingerOption();
        const int on = 1;
        if (::setsockopt(FHSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
            SocketError(QStringLiteral("setsockopt(SO_KEEPALIVE)"), LastSocketError());
            return;
        }
        if (::setsockopt(FHSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            SocketError(QStringLiteral("setsockopt(SO_REUSEADDR)"), LastSocketError());
            return;
        }
    } else {
        BindSocket();
        if (FSinAddr == INADDR_NONE_NET) {
            const int on = 1;
            if (::setsockopt(FHSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
                SocketError(QStringLiteral("setsockopt(SO_BROADCAST)"), LastSocketError());
                return;
            }
        }
    }
    if (FHSocket == INVALID_SOCKET)
        return;

    RegisterNotifications();

    if (FType == SOCK_DGRAM) {
        ArmRead();
        ChangeState(wsConnected);
        TriggerSessionConnected(0);
        return;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = FSinAddr;
    remote.sin_port = FSinPort;
    int rc;
    do {
        rc = ::connect(FHSocket, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    } while (rc != 0 && errno == EINTR);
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
        PostNotification(FD_CONNECT, static_cast<std::uint16_t>(WinsockErrorFromErrno(error)));
        return;
    }
    FLastError = WinsockErrorFromErrno(error);
    SocketError(QStringLiteral("Connect"), FLastError);
}

void TCustomWSocket::Close() {
    InternalClose(true, 0);
}

void TCustomWSocket::InternalClose(bool bShut, std::uint16_t Error) {
    if (FHSocket == INVALID_SOCKET) {
        if (FState != wsClosed) {
            ChangeState(wsClosed);
            AssignDefaultsQuietly();
        }
        return;
    }
    if (FState == wsClosed)
        return;
    if (bShut)
        ::shutdown(FHSocket, SHUT_WR);
    DropNotifiers();
    const int fd = FHSocket;
    // The descriptor is released by close() whatever it answers, so it is forgotten first and
    // never closed twice.
    FHSocket = INVALID_SOCKET;
    ++FTag;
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
            if (socket->FTag == tag)
                socket->AssignDefaultsQuietly();
        }
    } reset{this, FTag};
    if (!FDestroying && OnSessionClosed && !FCloseInvoked) {
        FCloseInvoked = true;
        TriggerSessionClosed(Error);
    }
}

void TCustomWSocket::Abort() {
    CancelDnsLookup();
    DeleteBufferedData();
    if (FState == wsConnected && FProto == IPPROTO_TCP) {
        FLingerOnOff = wsLingerOff;
        SetLingerOption();
    }
    InternalClose(false, 0);
}

void TCustomWSocket::WaitForClose() {
    while (FHSocket != INVALID_SOCKET && FState != wsClosed && !FTerminated)
        ProcessMessages();
}

void TCustomWSocket::Shutdown(int How) {
    if (FHSocket != INVALID_SOCKET)
        ::shutdown(FHSocket, How);
}

// --- listening ------------------------------------------------------------------------------

void TCustomWSocket::Listen() {
    if (!FPortAssigned) {
        RaiseException(QStringLiteral("listen: port not assigned"));
        return;
    }
    if (!FProtoAssigned) {
        RaiseException(QStringLiteral("listen: protocol not assigned"));
        return;
    }
    if (!FAddrAssigned) {
        RaiseException(QStringLiteral("listen: address not assigned"));
        return;
    }
    try {
        ResolveSettings(false);
    } catch (const std::exception& e) {
        RaiseException(QStringLiteral("listen: ") + QString::fromUtf8(e.what()));
        return;
    }
    const int fd = ::socket(AF_INET, FType | SOCK_NONBLOCK | SOCK_CLOEXEC, FProto);
    if (fd < 0) {
        SocketError(QStringLiteral("socket"), LastSocketError());
        return;
    }
    FHSocket = fd;
    ++FTag;
    if (FType == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(FHSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = FSinAddr;
    local.sin_port = FSinPort;
    if (::bind(FHSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        SocketError(QStringLiteral("bind"), LastSocketError());
        return;
    }
    RegisterNotifications();
    if (FType == SOCK_DGRAM) {
        ChangeState(wsListening);
        ArmRead();
        ChangeState(wsConnected);
        return;
    }
    ChangeState(wsBound);
    if (::listen(FHSocket, SOMAXCONN) != 0) {
        SocketError(QStringLiteral("listen"), LastSocketError());
        return;
    }
    ArmRead();
    ChangeState(wsListening);
}

int TCustomWSocket::Accept() {
    if (FState != wsListening) {
        RaiseException(QStringLiteral("not a listening socket"));
        return INVALID_SOCKET;
    }
    int fd;
    do {
        fd = ::accept4(FHSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        FLastError = LastSocketError();
    ArmRead(); // the next waiting connection is announced again
    return fd;
}

void TCustomWSocket::Dup(int NewHSocket) {
    if (NewHSocket < 0) {
        SocketError(QStringLiteral("Dup"), WSAENOTSOCK);
        return;
    }
    if (FHSocket != INVALID_SOCKET && FState != wsClosed) {
        RaiseException(QStringLiteral("Connect: Socket already in use"));
        return;
    }
    const int flags = ::fcntl(NewHSocket, F_GETFL);
    if (flags >= 0)
        ::fcntl(NewHSocket, F_SETFL, flags | O_NONBLOCK);
    DeleteBufferedData();
    FHSocket = NewHSocket;
    ++FTag;
    FProto = IPPROTO_TCP;
    FType = SOCK_STREAM;
    SetLingerOption();
    RegisterNotifications();
    ArmRead();
    ChangeState(wsConnected);
}

// --- addresses ------------------------------------------------------------------------------

QString TCustomWSocket::GetPeerAddr() {
    if (FState != wsConnected)
        return QStringLiteral("error");
    sockaddr_in peer{};
    if (GetPeerName(&peer) != 0)
        return QStringLiteral("error");
    return InetNtoa(peer.sin_addr.s_addr);
}

int TCustomWSocket::GetPeerName(sockaddr_in* Name) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (FHSocket == INVALID_SOCKET ||
        ::getpeername(FHSocket, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        FLastError = FHSocket == INVALID_SOCKET ? WSAENOTSOCK : LastSocketError();
        return -1;
    }
    if (Name)
        *Name = peer;
    return 0;
}

QString TCustomWSocket::GetBoundPort() {
    if (FState != wsBound && FState != wsConnected && FState != wsListening)
        return QStringLiteral("error");
    sockaddr_in local{};
    if (GetXAddr(&local) != 0)
        return QStringLiteral("error");
    return QString::number(ntohs(local.sin_port));
}

int TCustomWSocket::GetXAddr(sockaddr_in* Name) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (FHSocket == INVALID_SOCKET ||
        ::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        FLastError = FHSocket == INVALID_SOCKET ? WSAENOTSOCK : LastSocketError();
        return -1;
    }
    if (Name)
        *Name = local;
    return 0;
}

// --- pausing and waiting --------------------------------------------------------------------

void TCustomWSocket::Pause() {
    FPaused = true;
}

void TCustomWSocket::Resume() {
    FPaused = false;
    // Whatever was signalled while paused is signalled again.
    if (FState == wsConnected || FState == wsListening)
        ArmRead();
    if (!bAllSent && FState == wsConnected)
        ArmWrite();
}

void TCustomWSocket::ProcessMessages() {
    if (FMultiThreaded) {
        PumpMessages();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TCustomWSocket::PumpMessages() {
    QuitWatcher watcher(&FTerminated);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// --- name lookups ---------------------------------------------------------------------------

void TCustomWSocket::StartLookup(const QString& Text, bool Reverse) {
    if (Text.isEmpty()) {
        RaiseException(QStringLiteral("DNS lookup: invalid host name."));
        TriggerDNSLookupDone(WSAEINVAL);
        return;
    }
    if (FDnsLookupHandle != 0) {
        CancelAsyncRequest(FDnsLookupHandle); // replaced silently
        FDnsLookupHandle = 0;
    }
    FDnsResult.clear();
    FDnsResultList.clear();
    auto done = [this, Reverse](LookupTask task, int error, const HostEntry& entry) {
        LookupDone(task, error, entry, Reverse);
    };
    if (Reverse) {
        FDnsLookupHandle = AsyncGetHostByAddr(InetAddr(Text), this, done);
    } else {
        const std::uint32_t address = InetAddr(Text);
        if (address != INADDR_NONE_NET) {
            FDnsResult = InetNtoa(address);
            TriggerDNSLookupDone(0);
            return;
        }
        FDnsLookupHandle = AsyncGetHostByName(Text, this, done);
    }
    if (FDnsLookupHandle == 0) {
        FLastError = WSAENOBUFS;
        RaiseExceptionFmt("%1: can't start DNS lookup, error #%2", Text, FLastError);
    }
}

void TCustomWSocket::DnsLookup(const QString& HostName) {
    StartLookup(HostName, false);
}

void TCustomWSocket::ReverseDnsLookup(const QString& HostAddr) {
    StartLookup(HostAddr, true);
}

void TCustomWSocket::LookupDone(LookupTask Task, int Error, const HostEntry& Entry, bool Reverse) {
    if (Task != FDnsLookupHandle)
        return;
    FDnsLookupHandle = 0;
    if (Error == 0) {
        if (Reverse) {
            FDnsResult = Entry.name;
            FDnsResultList = QStringList{Entry.name};
        } else {
            for (const std::uint32_t address : Entry.addresses)
                FDnsResultList.append(InetNtoa(address));
            FDnsResult = FDnsResultList.value(0);
        }
    }
    try {
        TriggerDNSLookupDone(static_cast<std::uint16_t>(Error));
    } catch (const std::exception& e) {
        HandleBackGroundException(e);
    }
}

void TCustomWSocket::CancelDnsLookup() {
    if (FDnsLookupHandle == 0)
        return;
    const int rc = CancelAsyncRequest(FDnsLookupHandle);
    FDnsLookupHandle = 0;
    if (rc != 0) {
        SocketError(QStringLiteral("WSACancelAsyncRequest"), rc);
        return;
    }
    if (!FDestroying)
        TriggerDNSLookupDone(WSAEINTR);
}

// --- TCustomSocksWSocket --------------------------------------------------------------------

TCustomSocksWSocket::TCustomSocksWSocket(QObject* owner) : TCustomWSocket(owner) {
    FSocksLevel = QStringLiteral("5");
}

void TCustomSocksWSocket::AssignDefaultValue() {
    TCustomWSocket::AssignDefaultValue();
    FSocksLevel = QStringLiteral("5");
    FSocksServer.clear();
    FSocksPort.clear();
}

void TCustomSocksWSocket::SetSocksLevel(const QString& Value) {
    if (Value != QLatin1String("4") && Value != QLatin1String("4A") &&
        Value != QLatin1String("5")) {
        RaiseException(QStringLiteral("Invalid socks level. Must be 4, 4A or 5."));
        return;
    }
    FSocksLevel = Value;
}

void TCustomSocksWSocket::SetSocksServer(const QString& Value) {
    FSocksServer = Value.trimmed();
}

void TCustomSocksWSocket::SetSocksPort(const QString& Value) {
    FSocksPort = Value.trimmed();
}

void TCustomSocksWSocket::Connect() {
    if (FSocksServer.isEmpty()) {
        TCustomWSocket::Connect();
        return;
    }
    if (Proto().compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0) {
        RaiseException(QStringLiteral("tcp is the only protocol supported thru socks server"));
        return;
    }
    // No SOCKS negotiation is built: connecting straight to the destination instead would
    // bypass the proxy the caller asked for.
    RaiseException(QStringLiteral("socks server connections are not available"));
}

void TCustomSocksWSocket::Listen() {
    if (!FSocksServer.isEmpty()) {
        RaiseException(QStringLiteral("listening is not supported thru socks server"));
        return;
    }
    TCustomWSocket::Listen();
}

void TCustomSocksWSocket::TriggerSocksConnected(std::uint16_t Error) {
    if (OnSocksConnected && !Destroying())
        OnSocksConnected(this, Error);
}

void TCustomSocksWSocket::TriggerSocksError(std::uint16_t Error, const QString& Msg) {
    if (OnSocksError && !Destroying())
        OnSocksError(this, Error, Msg);
}

// --- TCustomLineWSocket ---------------------------------------------------------------------

TCustomLineWSocket::TCustomLineWSocket(QObject* owner) : TCustomSocksWSocket(owner) {}

void TCustomLineWSocket::SetLineMode(bool Value) {
    FLineMode = Value;
}

void TCustomLineWSocket::EditLine(QByteArray& Line) {
    if (!FLineEdit)
        return;
    // Backspace removes the character before it; a tab becomes a space.
    QByteArray edited;
    edited.reserve(Line.size());
    for (const char c : Line) {
        if (c == '\b') {
            if (!edited.isEmpty())
                edited.chop(1);
        } else {
            edited.append(c == '\t' ? ' ' : c);
        }
    }
    Line = edited;
}

// --- TCustomSyncWSocket ---------------------------------------------------------------------

TCustomSyncWSocket::TCustomSyncWSocket(QObject* owner) : TCustomLineWSocket(owner) {}

bool TCustomSyncWSocket::Synchronize(const std::function<void()>& Proc, const bool& Done) {
    if (Proc)
        Proc();
    return WaitUntilReady(Done);
}

bool TCustomSyncWSocket::WaitUntilReady(const bool& Done) {
    while (!Done && !Terminated())
        ProcessMessages();
    return Done;
}

// --- TWSocket -------------------------------------------------------------------------------

TWSocket::TWSocket(QObject* owner) : TCustomSyncWSocket(owner) {}

} // namespace kivra::net
