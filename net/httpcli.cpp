#include "net/httpcli.h"

#include "net/unhandled.h"
#include "net/winsock.h"
#include "net/wsocket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace kivra::net {

namespace {

// A redirect chain longer than this is a loop: without a bound, a server that redirects to
// itself would keep the client busy for ever while every step counts as progress.
constexpr int kMaxRedirects = 20;

QString Duration(int ms) {
    const auto count = [](int n, const char* unit) {
        return QStringLiteral("%1 %2%3")
            .arg(n)
            .arg(QLatin1String(unit))
            .arg(n == 1 ? QLatin1String() : QLatin1String("s"));
    };
    if (ms % 60000 == 0)
        return count(ms / 60000, "minute");
    if (ms % 1000 == 0)
        return count(ms / 1000, "second");
    return count(ms, "millisecond");
}

// "Mon, 02 Jan 2006 15:04:05" of the moment in UTC.
QString HttpDate(const QDateTime& moment) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%s, %2.2d %s %4.4d %2.2d:%2.2d:%2.2d", days[d.dayOfWeek() - 1],
                             d.day(), months[d.month() - 1], d.year(), t.hour(), t.minute(),
                             t.second());
}

// Handlers of the application run from the event loop here, where nothing may escape.
template <typename F> void Shielded(F&& f) {
    try {
        f();
    } catch (...) {
        ReportUnhandledError();
    }
}

} // namespace

ParsedUrl ParseURL(const QString& url) {
    ParsedUrl r;
    if (url.isEmpty())
        return r;
    QString rest;
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        r.scheme = url.left(schemeEnd);
        rest = url.mid(schemeEnd + 3);
    } else if (url.startsWith(QLatin1Char('/')) && !url.startsWith(QLatin1String("//"))) {
        r.scheme = QStringLiteral("http");
        r.path = url;
        return r;
    } else {
        rest = url;
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        r.path = rest.mid(slash);
    const QString authority = slash >= 0 ? rest.left(slash) : rest;
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon > at) {
        r.port = authority.mid(colon + 1);
        r.host = authority.mid(at + 1, colon - at - 1);
    } else if (at >= 0) {
        r.host = authority.mid(at + 1);
    } else {
        r.host = authority;
    }
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        const qsizetype split = userInfo.indexOf(QLatin1Char(':'));
        if (split >= 0) {
            r.user = userInfo.left(split);
            r.password = userInfo.mid(split + 1);
        } else {
            r.user = userInfo;
        }
    }
    return r;
}

QByteArray EncodeBase64(const QByteArray& data) {
    return data.toBase64();
}

// --- construction ---------------------------------------------------------------------------

THttpCli::THttpCli(QObject* parent) : QObject(parent), m_socket(std::make_unique<TWSocket>()) {
    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] { TimedOut(); });
    m_totalTimer = new QTimer(this);
    m_totalTimer->setSingleShot(true);
    connect(m_totalTimer, &QTimer::timeout, this, [this] { TotalTimedOut(); });

    TWSocket& s = *m_socket;
    s.OnDnsLookupDone = [this](QObject*, SocketErrorCode e) {
        Guarded([&] { SocketDnsLookupDone(e); });
    };
    s.OnSessionConnected = [this](QObject*, SocketErrorCode e) {
        Guarded([&] { SocketSessionConnected(e); });
    };
    s.OnDataAvailable = [this](QObject*, SocketErrorCode) {
        Guarded([&] { SocketDataAvailable(); });
    };
    s.OnSessionClosed = [this](QObject*, SocketErrorCode) {
        Guarded([&] { SocketSessionClosed(); });
    };
    // Every handler above catches what it raises; this only catches what the socket itself
    // raises inside its events.
    s.OnBgException = [this](QObject*, const std::exception& e, bool& canClose) {
        canClose = false;
        Fail(QString::fromUtf8(e.what()), WSAECONNABORTED);
    };
}

THttpCli::~THttpCli() {
    TWSocket& s = *m_socket;
    s.OnDnsLookupDone = nullptr;
    s.OnSessionConnected = nullptr;
    s.OnDataAvailable = nullptr;
    s.OnSessionClosed = nullptr;
    s.OnBgException = nullptr;
}

bool THttpCli::MultiThreaded() const {
    return m_socket->MultiThreaded();
}

void THttpCli::SetMultiThreaded(bool value) {
    m_socket->SetMultiThreaded(value);
}

template <typename Work> void THttpCli::Guarded(Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()), WSAECONNABORTED);
    } catch (...) {
        Fail(QStringLiteral("Unknown error"), WSAECONNABORTED);
    }
}

void THttpCli::SetState(THttpState state) {
    if (state == m_state)
        return;
    m_state = state;
    if (OnStateChange)
        OnStateChange(this);
}

// --- requests -------------------------------------------------------------------------------

void THttpCli::GetAsync() {
    if (m_state != httpReady)
        throw EHttpException(QStringLiteral("HTTP component is busy"), kHttpBusy);

    ++m_requestId;
    ++m_connectionId;
    m_receivedHeader.clear();
    m_authChallenges.clear();
    m_requestType = httpGET;
    m_requestDoneError = 0;
    m_ending = false;
    m_redirecting = false;
    m_locationSeen = false;
    m_redirects = 0;
    m_lineHandler = LineHandler::None;
    m_rcvCount = 0;
    SetState(httpStarting);
    m_statusCode = 0;
    m_reasonPhrase.clear();
    m_receivedCount = 0;
    m_contentLength = 0;
    m_lengthGiven = false;
    m_contentType.clear();
    m_headerLineCount = 0;
    m_bodyChunkCount = 0;

    const ParsedUrl url = ParseURL(URL);
    m_scheme = url.scheme.isEmpty() ? QStringLiteral("http") : url.scheme;
    m_hostName = url.host;
    m_authority = url.port.isEmpty() ? url.host : url.host + QLatin1Char(':') + url.port;
    if (!url.user.isEmpty() || !url.password.isEmpty()) {
        Username = url.user;
        Password = url.password;
    }
    if (Proxy.isEmpty()) {
        m_path = url.path;
        m_targetHost = url.host;
        m_targetPort = url.port.isEmpty() ? QStringLiteral("80") : url.port;
    } else {
        // The whole URL goes on the request line, with its port: without it the proxy would
        // fetch the document from port 80.
        m_path = m_scheme + QStringLiteral("://") + m_authority + url.path;
        const ParsedUrl proxy = ParseURL(Proxy);
        m_targetHost = proxy.host;
        m_targetPort = proxy.port.isEmpty() ? ProxyPort : proxy.port;
    }
    if (m_path.isEmpty())
        m_path = QStringLiteral("/");
    Progress();
    if (m_totalTimeoutMs > 0)
        m_totalTimer->start(m_totalTimeoutMs);
    else
        m_totalTimer->stop();
    StartLookup();
}

void THttpCli::Get() {
    GetAsync();
    const std::uint64_t id = m_requestId;
    QEventLoop loop;
    QEventLoop* const outer = std::exchange(m_getLoop, &loop);
    // A Get of a new request started from this request's handlers has its own loop.
    const auto restore = qScopeGuard([&] { m_getLoop = outer; });
    if (m_finishedId != id)
        loop.exec();
    if (m_finishedId != id) {
        // The loop ended before the request: the application is exiting. The request ends now,
        // so that nothing waits on a server; no new loop would run until the application's
        // own loop returns, so its end is waited for event by event.
        Abort(QStringLiteral("the request was ended because the program is closing"),
              WSAECONNABORTED);
        while (m_finishedId != id)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (m_finishedStatus >= 400)
        throw EHttpException(m_finishedReason, m_finishedStatus);
}

void THttpCli::Abort(const QString& reason, SocketErrorCode error) {
    if (!Active())
        return;
    Fail(reason, error);
}

void THttpCli::StartLookup() {
    SetState(httpResolving);
    try {
        m_socket->DnsLookup(m_targetHost);
    } catch (const std::exception&) {
        // An empty host name, or no lookup could be started.
        if (m_state == httpResolving && !m_ending) {
            m_statusCode = 404;
            m_reasonPhrase = QStringLiteral("can't resolve hostname to IP address");
            EndRequest();
        }
    }
}

// --- socket events --------------------------------------------------------------------------

void THttpCli::SocketDnsLookupDone(SocketErrorCode error) {
    if (m_state != httpResolving || m_ending)
        return; // a cancelled lookup
    Progress();
    if (error != 0) {
        m_statusCode = 404;
        m_reasonPhrase = QStringLiteral("can't resolve hostname to IP address");
        EndRequest();
        return;
    }
    SetState(httpResolved);
    TWSocket& s = *m_socket;
    try {
        s.SetAddr(s.DnsResult());
        s.SetPort(m_targetPort);
        s.SetProto(QStringLiteral("tcp"));
        s.Connect();
    } catch (const std::exception& e) {
        const int code = s.LastError();
        // A setting that cannot be used (a port that is no number or service) leaves no socket
        // error behind; the request has failed all the same.
        m_requestDoneError =
            code != 0 ? static_cast<SocketErrorCode>(code) : SocketErrorCode{WSAEINVAL};
        m_statusCode = 404;
        m_reasonPhrase = code != 0
                             ? QStringLiteral("can't connect: %1 (Error #%2)")
                                   .arg(WSocketErrorText(code))
                                   .arg(code)
                             : QStringLiteral("can't connect: ") + QString::fromUtf8(e.what());
        EndRequest();
        ShutSocket();
    }
}

void THttpCli::SocketSessionConnected(SocketErrorCode error) {
    if (m_state != httpResolved || m_ending)
        return;
    Progress();
    if (error != 0) {
        m_statusCode = 404;
        m_reasonPhrase = QStringLiteral("%1 (Error #%2)").arg(WSocketErrorText(error)).arg(error);
        EndRequest();
        return;
    }
    SetState(httpConnected);
    if (OnSessionConnected)
        OnSessionConnected(this);
    if (!Active())
        return;
    m_lineHandler = LineHandler::Header;
    SetState(httpWaitingHeader);
    SendRequest();
}

void THttpCli::SendRequest() {
    QByteArray request;
    if (OnRequestHeaderBegin)
        OnRequestHeaderBegin(this);
    const auto add = [&](const QString& text) {
        const QByteArray line = text.toUtf8();
        if (OnCommand)
            OnCommand(this, line);
        request += line + "\r\n";
    };
    add(QStringLiteral("GET ") + m_path + QStringLiteral(" HTTP/1.0"));
    if (!Sender.isEmpty())
        add(QStringLiteral("From: ") + Sender);
    if (!Reference.isEmpty())
        add(QStringLiteral("Referer: ") + Reference);
    if (!Agent.isEmpty())
        add(QStringLiteral("User-Agent: ") + Agent);
    add(QStringLiteral("Host: ") + m_hostName);
    if (NoCache)
        add(QStringLiteral("Pragma: no-cache"));
    if (ModifiedSince.isValid())
        add(QStringLiteral("If-Modified-Since: ") + HttpDate(ModifiedSince) +
            QStringLiteral(" GMT"));
    if (!Username.isEmpty())
        add(QStringLiteral("Authorization: Basic ") +
            QString::fromLatin1(EncodeBase64((Username + QLatin1Char(':') + Password).toUtf8())));
    if (!Proxy.isEmpty() && !ProxyUsername.isEmpty())
        add(QStringLiteral("Proxy-Authorization: Basic ") +
            QString::fromLatin1(
                EncodeBase64((ProxyUsername + QLatin1Char(':') + ProxyPassword).toUtf8())));
    if (!Cookie.isEmpty())
        add(QStringLiteral("Cookie: ") + Cookie);
    if (OnRequestHeaderEnd)
        OnRequestHeaderEnd(this);
    request += "\r\n";
    if (!Active())
        return; // a handler above ended the request
    m_socket->SendStr(request);
}

void THttpCli::SocketDataAvailable() {
    if (!Active() || (m_state != httpWaitingHeader && m_state != httpWaitingBody)) {
        char discard[4096];
        m_socket->Receive(discard, sizeof discard);
        return;
    }
    if (m_rcvCount >= kRcvBufSize)
        throw EHttpException(QStringLiteral("HTTP line too long"), kHttpLineTooLong);
    const int n = m_socket->Receive(m_rcvBuf + m_rcvCount, kRcvBufSize - m_rcvCount);
    if (n <= 0)
        return;
    m_rcvCount += n;
    Progress();
    ProcessBuffer(false);
}

void THttpCli::SocketSessionClosed() {
    if (!Active())
        return;
    if (m_redirecting) {
        RedirectClosed();
        return;
    }
    // A last header line the server ended with the connection instead of a line end (a body
    // sent without header, say) is still read.
    if (m_state == httpWaitingHeader && m_rcvCount > 0)
        ProcessBuffer(true);
    EndRequest();
}

// --- the response ---------------------------------------------------------------------------

void THttpCli::ProcessBuffer(bool atEnd) {
    const std::uint64_t connection = m_connectionId;
    while (m_rcvCount > 0 && Active() && connection == m_connectionId &&
           (m_state == httpWaitingHeader || m_state == httpWaitingBody)) {
        if (m_lineHandler == LineHandler::Body) {
            const QByteArray chunk(m_rcvBuf, m_rcvCount);
            m_rcvCount = 0;
            BodyChunk(chunk);
            return;
        }
        const auto* lf = static_cast<const char*>(std::memchr(m_rcvBuf, '\n', m_rcvCount));
        if (!lf && !atEnd)
            return;
        const int rawLength = lf ? static_cast<int>(lf - m_rcvBuf) + 1 : m_rcvCount;
        const QByteArray raw(m_rcvBuf, rawLength);
        std::memmove(m_rcvBuf, m_rcvBuf + rawLength,
                     static_cast<std::size_t>(m_rcvCount - rawLength));
        m_rcvCount -= rawLength;
        QByteArray line = raw;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (m_lineHandler == LineHandler::Header)
            HeaderLine(line, raw);
    }
}

void THttpCli::HeaderLine(const QByteArray& line, const QByteArray& raw) {
    if (m_headerLineCount == 0 && OnHeaderBegin)
        OnHeaderBegin(this);
    ++m_headerLineCount;

    if (line.left(6).toUpper() == "<HTML>") {
        // No header at all: the answer is the document.
        if (m_contentType.isEmpty())
            m_contentType = QStringLiteral("text/html");
        SetState(httpWaitingBody);
        m_lineHandler = LineHandler::Body;
        if (OnHeaderEnd)
            OnHeaderEnd(this);
        // The line goes on with its line end, so the document arrives byte for byte.
        if (Active())
            BodyChunk(raw);
        return;
    }

    if (!line.isEmpty()) {
        const QString text = QString::fromLatin1(line);
        m_receivedHeader.append(text);
        if (text.startsWith(QLatin1String("HTTP/1.0")) ||
            text.startsWith(QLatin1String("HTTP/1.1"))) {
            const QString code = text.mid(9, 3);
            bool decimal = code.size() == 3;
            for (const QChar c : code)
                decimal = decimal && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            if (decimal) {
                m_statusCode = code.toInt();
                m_reasonPhrase = text.mid(13);
            } else {
                // Nothing of such an answer can be trusted: it ends like a refusal.
                m_statusCode = 404;
                m_reasonPhrase = QStringLiteral("malformed status line from the server");
            }
        } else if (const qsizetype colon = text.indexOf(QLatin1Char(':')); colon >= 0) {
            const QString field = text.left(colon).toLower();
            const QString value = text.mid(colon + 1).trimmed();
            if (field == QLatin1String("location")) {
                Location(value);
            } else if (field == QLatin1String("content-length")) {
                bool ok = false;
                const qlonglong length = value.toLongLong(&ok);
                m_lengthGiven = ok && length >= 0;
                m_contentLength = m_lengthGiven ? length : 0;
            } else if (field == QLatin1String("content-type")) {
                m_contentType = value.toLower();
            } else if (field == QLatin1String("www-authenticate")) {
                m_authChallenges.append(value);
            }
        }
        if (OnHeaderData)
            OnHeaderData(this);
        if (m_statusCode >= 400 && Active()) {
            // Nothing more of a refusal is read: neither its other lines nor its body.
            ++m_connectionId;
            m_rcvCount = 0;
            m_socket->Close();
        }
        return;
    }

    // The empty line ends the header.
    if (m_locationSeen) {
        if (OnHeaderEnd)
            OnHeaderEnd(this);
        if (!Active())
            return;
        ++m_connectionId;
        m_rcvCount = 0;
        m_headerLineCount = 0;
        m_bodyChunkCount = 0;
        m_contentType.clear();
        m_contentLength = 0;
        m_lengthGiven = false;
        m_redirecting = true;
        m_socket->Close();
        return;
    }
    SetState(httpWaitingBody);
    m_lineHandler = LineHandler::Body;
    if (OnHeaderEnd)
        OnHeaderEnd(this);
    if (Active())
        Complete(); // an announced empty body ends here
    // What follows the header in the buffer is the first chunk of the body (ProcessBuffer).
}

void THttpCli::BodyChunk(const QByteArray& received) {
    // Whatever follows the announced length is not part of the document.
    const QByteArray chunk =
        m_lengthGiven ? received.left(std::max<std::int64_t>(m_contentLength - m_receivedCount, 0))
                      : received;
    if (chunk.isEmpty()) {
        Complete();
        return;
    }
    if (m_bodyChunkCount == 0 && OnDocBegin)
        OnDocBegin(this);
    ++m_bodyChunkCount;
    m_receivedCount += chunk.size();
    if (OnDocData)
        OnDocData(this, chunk.constData(), static_cast<int>(chunk.size()));
    if (ReceiveStream && Active() && ReceiveStream->write(chunk) != chunk.size())
        throw EHttpException(
            QStringLiteral("can't write the document: ") + ReceiveStream->errorString(), 0);
    if (Active())
        Complete();
}

void THttpCli::Complete() {
    if (!m_lengthGiven || m_receivedCount < m_contentLength)
        return;
    // A server that keeps the connection open after the document would otherwise turn it
    // into a time-out. Closing ends the request as the server's close would.
    ++m_connectionId;
    m_rcvCount = 0;
    m_socket->Close();
}

// Works out where the redirect goes. A bare name is a file on the current host; a URL with a
// scheme names its host, even without a path.
void THttpCli::Location(const QString& value) {
    m_locationSeen = true;
    const ParsedUrl v = ParseURL(value);
    const bool absolute = value.contains(QLatin1String("://"));
    const QString scheme = v.scheme.isEmpty() ? QStringLiteral("http") : v.scheme;
    if (!Proxy.isEmpty()) {
        // The proxy needs a whole URL on the request line, with the port of the current target:
        // without it the proxy would ask port 80.
        if (v.path.isEmpty() && !absolute) {
            m_path = scheme + QStringLiteral("://") + m_authority + QLatin1Char('/') + v.host;
        } else if (!v.host.isEmpty()) {
            m_path = (absolute ? value : QStringLiteral("http://") + value) +
                     (v.path.isEmpty() ? QStringLiteral("/") : QString());
            m_hostName = v.host;
            m_authority = v.port.isEmpty() ? v.host : v.host + QLatin1Char(':') + v.port;
        } else {
            m_path = m_scheme + QStringLiteral("://") + m_authority + v.path;
        }
        return;
    }
    // Without a proxy the request line carries only the path: an origin server need not
    // take a full URL there.
    if (value.startsWith(QLatin1Char('/'))) {
        m_path = value;
        return;
    }
    if (v.path.isEmpty() && !absolute) {
        m_path = QLatin1Char('/') + v.host;
        return;
    }
    if (!v.host.isEmpty()) {
        m_hostName = v.host;
        m_authority = v.port.isEmpty() ? v.host : v.host + QLatin1Char(':') + v.port;
        m_targetHost = v.host;
        m_targetPort = v.port.isEmpty() ? QStringLiteral("80") : v.port;
    }
    m_path = v.path.isEmpty() ? QStringLiteral("/") : v.path;
}

void THttpCli::RedirectClosed() {
    m_redirecting = false;
    m_locationSeen = false;
    m_lineHandler = LineHandler::None;
    if (++m_redirects > kMaxRedirects) {
        Fail(QStringLiteral("too many redirects"), WSAECONNABORTED);
        return;
    }
    if (OnLocationChange)
        OnLocationChange(this);
    const std::uint64_t id = m_requestId;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (id != m_requestId || !Active())
                return;
            Guarded([this] { StartLookup(); });
        },
        Qt::QueuedConnection);
}

// --- the end of a request -------------------------------------------------------------------

void THttpCli::EndRequest() {
    if (m_ending || m_state == httpReady)
        return;
    m_ending = true;
    m_timeoutTimer->stop();
    m_totalTimer->stop();
    const std::uint64_t id = m_requestId;
    // Ready and OnRequestDone in one step: an event between them (a timer, another handler)
    // could start a new request whose state the done handler would then read as this one's.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (id != m_requestId || !m_ending)
                return;
            m_ending = false;
            const THttpRequest kind = m_requestType;
            const SocketErrorCode error = m_requestDoneError;
            m_finishedId = id;
            m_finishedStatus = m_statusCode;
            m_finishedReason = m_reasonPhrase;
            const QPointer<THttpCli> alive(this);
            Shielded([this] { SetState(httpReady); });
            if (!alive)
                return;
            // A copy: the handler may replace itself.
            if (const THttpRequestDone done = OnRequestDone)
                Shielded([&] { done(this, kind, error); });
            if (alive && m_getLoop)
                m_getLoop->quit();
        },
        Qt::QueuedConnection);
    if (m_bodyChunkCount > 0 && OnDocEnd)
        OnDocEnd(this);
}

void THttpCli::Fail(const QString& reason, SocketErrorCode error) {
    if (m_state == httpReady)
        return;
    m_statusCode = 404;
    m_reasonPhrase = reason;
    m_requestDoneError = error;
    m_redirecting = false;
    ++m_connectionId;
    m_rcvCount = 0;
    try {
        EndRequest();
    } catch (...) {
        // An OnDocEnd handler failed; the request has ended all the same.
    }
    ShutSocket();
}

void THttpCli::ShutSocket() {
    try {
        m_socket->CancelDnsLookup();
    } catch (...) {
    }
    try {
        m_socket->Close();
    } catch (...) {
    }
}

void THttpCli::Progress() {
    if (m_timeoutMs > 0)
        m_timeoutTimer->start(m_timeoutMs);
    else
        m_timeoutTimer->stop();
}

void THttpCli::TimedOut() {
    Abort(QStringLiteral("no answer from the server within ") + Duration(m_timeoutMs),
          WSAETIMEDOUT);
}

void THttpCli::TotalTimedOut() {
    Abort(QStringLiteral("the server did not finish within ") + Duration(m_totalTimeoutMs),
          WSAETIMEDOUT);
}

} // namespace kivra::net
