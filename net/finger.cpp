/*
 * Runs one finger query as a blocking sequence while the Qt event loop keeps turning. RunQuery
 * resolves the host and picks the port, then connects, sends the user name and reads the answer on
 * a non-blocking socket. Each wait is a nested QEventLoop run by Wait. That loop ends when a
 * socket notifier fires, the lookup callback arrives, the once-a-second watchdog countdown runs
 * out or Cancel is called. A time-out or cancellation throws, and so does a read error. A lookup,
 * connect or send error is only recorded in the error text, which skips the later steps. m_busy
 * keeps one query running at a time.
 */
#include "net/finger.h"

#include "net/eintr.h"
#include "net/resolver.h"
#include "net/winsock.h"
#include "net/wsockaddr.h"
#include "net/wsocket.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivra::net {

TFinger::TFinger(QObject* owner)
    : QObject(owner), m_lookup(this, [this](SocketErrorCode error, const HostEntry& entry) {
          m_lookupDone = true;
          m_lookupError = error;
          m_lookupEntry = entry;
          if (m_waiting)
              m_waiting->exit(kReady);
      }) {
    m_watchdog = new QTimer(this);
    // Each tick counts m_countdown down by one, so the time-out is in whole seconds.
    m_watchdog->setInterval(1000);
    connect(m_watchdog, &QTimer::timeout, this, &TFinger::WatchdogTick);
}

TFinger::~TFinger() = default;

void TFinger::SetQuery(const QString& query) {
    // Splits at the first '@': "ann@host@x" gives user "ann" and host "host@x"; a query without
    // '@' throws and leaves the old one in place.
    const qsizetype at = query.indexOf(QLatin1Char('@'));
    if (at < 0)
        throw EFingerError(QStringLiteral("Invalid query string format.\r\nValid format is "
                                          "user@domain"));
    m_query = query;
    m_user = query.left(at);
    m_host = query.mid(at + 1);
}

int TFinger::SystemServicePort(const QString& service, const QString& protocol) {
    // A service the resolver cannot find gives -1, which RunQuery treats as no answer and keeps
    // the default port.
    try {
        return WSocketResolvePort(service, protocol);
    } catch (const ESocketException&) {
        return -1;
    }
}

QString TFinger::ErrorMessage(SocketErrorCode code) {
    return QStringLiteral("WinSock Error No. ") + QString::number(code);
}

void TFinger::Record(SocketErrorCode code) {
    // Only the text is kept, not the code; a non-empty text is what makes RunQuery skip its later
    // steps.
    m_errorText = ErrorMessage(code);
}

// ---- Watchdog and waiting ----------------------------------------------------------------------

void TFinger::StartWatchdog() {
    // Each step restarts the countdown from the full time-out: with m_timeOut 5, the fifth tick
    // after the start ends the wait.
    m_countdown = m_timeOut;
    m_watchdog->start();
}

void TFinger::StopWatchdog() {
    m_watchdog->stop();
}

void TFinger::WatchdogTick() {
    // A countdown that starts at 0 or below never reaches 0: such a step is never cut short.
    if (m_countdown <= 0)
        return;
    if (--m_countdown != 0)
        return;
    m_watchdog->stop();
    // The flag outlives this tick: Wait refuses to start once it is set, so the remaining steps of
    // this query fail at once.
    m_timedOut = true;
    if (m_waiting)
        m_waiting->exit(kInterrupted);
}

void TFinger::Cancel() {
    // The flag is set even when no wait is running, so the next Wait of this query returns false
    // at once; RunQuery clears it at the start.
    m_cancelled = true;
    if (m_waiting)
        m_waiting->exit(kInterrupted);
}

bool TFinger::Wait(QEventLoop& loop) {
    if (m_timedOut || m_cancelled)
        return false;
    // Stored so that the lookup callback, the watchdog and Cancel can end this loop.
    m_waiting = &loop;
    const int end = loop.exec();
    m_waiting = nullptr;
    if (end == kReady)
        return true;
    // Any other end than ours is the program exiting, which ends every loop it runs in: the
    // query gives way as if cancelled.
    if (end != kInterrupted)
        m_cancelled = true;
    return false;
}

bool TFinger::WaitForSocket(int fd, bool forWriting) {
    QEventLoop loop;
    // The notifier is watched only while the nested loop runs; both are destroyed on return.
    QSocketNotifier notifier(fd, forWriting ? QSocketNotifier::Write : QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, &loop, [&loop] { loop.exit(kReady); });
    return Wait(loop);
}

// ---- The query ---------------------------------------------------------------------------------

void TFinger::RunQuery() {
    // A query started from a handler that runs while another waits would take over its socket.
    if (m_busy)
        throw EFingerError(QStringLiteral("A finger query is already running."));
    m_busy = true;
    // Clears m_busy on every way out, exceptions included.
    struct BusyGuard {
        bool& busy;
        ~BusyGuard() { busy = false; }
    } busyGuard{m_busy};

    // Each query starts clean, and a watchdog left running by an earlier query is stopped.
    m_errorText.clear();
    m_timedOut = false;
    m_cancelled = false;
    StopWatchdog();

    // A dotted address is used as is; only text that does not parse goes to the resolver.
    std::uint32_t address = InetAddr(m_host);
    if (address == INADDR_NONE_NET)
        address = Resolve();

    int port = kDefaultPort;
    // A recorded lookup error skips the port lookup, socket, connect, send and read; each step
    // runs only while the text is empty.
    if (m_errorText.isEmpty()) {
        const QString service = QStringLiteral("finger");
        const QString protocol = QStringLiteral("tcp");
        // An injected lookup replaces the system one; a result outside 1..65535, such as -1 or
        // 70000, leaves kDefaultPort.
        const int found = m_serviceLookup ? m_serviceLookup(service, protocol)
                                          : SystemServicePort(service, protocol);
        if (found > 0 && found <= 65535)
            port = found;
    }

    int fd = -1;
    if (m_errorText.isEmpty()) {
        // Non-blocking, so connect, send and recv return at once and every wait goes through the
        // event loop.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Failing to create a socket throws rather than being recorded.
        if (fd < 0)
            throw ESocketError(ErrorMessage(LastSocketError()));
    }
    try {
        if (m_errorText.isEmpty())
            Connect(fd, address, port);
        if (m_errorText.isEmpty())
            Send(fd);
        if (m_errorText.isEmpty())
            Read(fd);
    } catch (...) {
        // A throw from any step closes the socket before it passes on; the normal path closes it
        // after the read.
        StopWatchdog();
        CloseSocket(fd);
        throw;
    }
    CloseSocket(fd);
}

std::uint32_t TFinger::Resolve() {
    // The last lookup's result is cleared so that a stale value is not read.
    m_lookupDone = false;
    m_lookupError = 0;
    m_lookupEntry = HostEntry();
    QString dotted;
    // Answered gives the dotted text at once, and Pending means the callback will come; any other
    // start ends with WSAENOBUFS recorded.
    const HostLookup::Start start = m_lookup.Forward(m_host, &dotted);
    if (start == HostLookup::Start::Answered)
        return InetAddr(dotted);
    SocketErrorCode error = WSAENOBUFS;
    if (start == HostLookup::Start::Pending) {
        StartWatchdog();
        QEventLoop loop;
        // The callback may already have run inside Forward, and then no loop is entered; a wait
        // ended by time-out or cancel cancels the lookup.
        if (!m_lookupDone && !Wait(loop))
            m_lookup.Cancel();
        StopWatchdog();
        // A lookup that never finished is reported as WSAEINTR.
        error = m_lookupDone ? m_lookupError : SocketErrorCode(WSAEINTR);
    }
    if (error == 0 && !m_lookupEntry.addresses.isEmpty()) {
        // Only the first address is used, converted to dotted text and parsed again.
        const std::uint32_t address = InetAddr(InetNtoa(m_lookupEntry.addresses.first()));
        if (address == INADDR_NONE_NET)
            throw EFingerError(QStringLiteral("Error resolving remote host"));
        return address;
    }
    if (m_timedOut)
        throw EFingerError(QStringLiteral("Timed Out"));
    if (m_cancelled)
        throw EFingerError(QStringLiteral("Operation canceled."));
    // A successful lookup with no addresses is recorded as WSANO_DATA; the caller gets
    // INADDR_NONE_NET and skips the remaining steps.
    Record(error != 0 ? error : SocketErrorCode(WSANO_DATA));
    return INADDR_NONE_NET;
}

void TFinger::Connect(int fd, std::uint32_t address, int port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // `address` goes into s_addr unchanged, so it is taken to be in network byte order already.
    peer.sin_addr.s_addr = address;
    StartWatchdog();
    SocketErrorCode error = 0;
    // A connect that a signal interrupts goes on in the background, as one in progress does.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            error = LastSocketError();
        } else if (!WaitForSocket(fd, true)) {
            error = WSAEINTR;
        } else {
            // A finished wait does not mean success: SO_ERROR gives the connect's own outcome,
            // which is mapped to a Winsock number.
            int failure = 0;
            socklen_t length = sizeof failure;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
                error = LastSocketError();
            else if (failure != 0)
                error = WinsockErrorFromErrno(failure);
        }
    }
    StopWatchdog();
    if (error == 0)
        return;
    // A failure ended by time-out or cancel throws; any other failure is recorded, and RunQuery
    // then skips sending.
    if (m_timedOut)
        throw EFingerError(QStringLiteral("Timed Out"));
    if (m_cancelled)
        throw EFingerError(QStringLiteral("Operation Canceled."));
    Record(error);
}

void TFinger::Send(int fd) {
    // The line is the user part in UTF-8 followed by CR LF: for "ann@host" it is "ann\r\n".
    const QByteArray line = m_user.toUtf8() + "\r\n";
    StartWatchdog();
    SocketErrorCode error = 0;
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = RetryOnEintr([&] {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure comes back as
            // EPIPE instead.
            return ::send(fd, line.constData() + sent, static_cast<size_t>(line.size() - sent),
                          MSG_NOSIGNAL);
        });
        // A partial send advances `sent` and loops; only EAGAIN or EWOULDBLOCK waits for the
        // socket to take more.
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = LastSocketError();
            break;
        }
        if (!WaitForSocket(fd, true)) {
            error = WSAEINTR;
            break;
        }
    }
    StopWatchdog();
    if (error != 0) {
        if (m_cancelled)
            throw EFingerError(QStringLiteral("Operation Canceled."));
        Record(error);
    }
    // Checked even when no send error occurred: a watchdog that ran out during the last wait still
    // throws.
    if (m_timedOut)
        throw EFingerError(QStringLiteral("Timed Out"));
}

void TFinger::Read(int fd) {
    m_answer.fill(0);
    int received = 0;
    SocketErrorCode failed = 0;
    // A full buffer ends the reading: the answer is cut at the bound, and what a longer answer
    // holds beyond it is left unread.
    while (received < kAnswerBufferSize && !m_timedOut && !m_cancelled) {
        // The watchdog restarts for each chunk, so the time-out bounds the gap between chunks, not
        // the whole answer.
        StartWatchdog();
        ssize_t n = -1;
        for (;;) {
            n = RetryOnEintr([&] {
                return ::recv(fd, m_answer.data() + received,
                              static_cast<size_t>(kAnswerBufferSize - received), 0);
            });
            if (n >= 0)
                break;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                failed = LastSocketError();
                break;
            }
            if (!WaitForSocket(fd, false)) {
                failed = WSAEINTR;
                break;
            }
        }
        StopWatchdog();
        // 0 is the server closing the connection, the usual end of a finger answer; a negative n
        // leaves with `failed` set.
        if (n <= 0)
            break;
        received += static_cast<int>(n);
    }
    // Results are set before any throw, so a timed-out or cancelled query still leaves the partial
    // answer.
    Results = SplitAnswer(m_answer.data(), received);
    if (m_timedOut)
        throw EFingerError(QStringLiteral("Timed Out."));
    if (failed != 0)
        throw ESocketError(ErrorMessage(failed));
    if (m_cancelled)
        throw EFingerError(QStringLiteral("Operation has been canceled."));
}

void TFinger::CloseSocket(int& fd) {
    // -1 means no socket was made or it is already closed.
    if (fd < 0)
        return;
    // close() releases the descriptor even when it reports an error: it is never tried twice.
    if (::close(fd) != 0)
        Record(LastSocketError());
    fd = -1;
}

QStringList TFinger::SplitAnswer(const char* data, int length) {
    // A NUL byte sent by the server ends the answer: the lines stop there even when more bytes
    // arrived.
    int end = 0;
    while (end < length && data[end] != '\0')
        ++end;
    QStringList lines;
    int start = 0;
    int i = 0;
    // Each line is decoded as UTF-8 on its own; a line that is not valid UTF-8 is read as Latin-1
    // instead.
    const auto take = [&](int stop) {
        const QByteArray bytes(data + start, stop - start);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = utf8.decode(bytes);
        if (utf8.hasError())
            line = QString::fromLatin1(bytes);
        lines.append(line);
    };
    while (i < end) {
        if (data[i] == '\r' || data[i] == '\n') {
            take(i);
            // CR LF counts as one break, while a lone CR or LF each ends a line: "a\r\nb\n\nc"
            // gives "a", "b", "" and "c".
            if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last break is kept, and a trailing break adds no empty line: "a\n" gives only
    // "a".
    if (start < end)
        take(end);
    return lines;
}

} // namespace kivra::net
