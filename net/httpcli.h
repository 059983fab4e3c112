#pragma once
// THttpCli: a non-blocking HTTP/1.0 client. It fetches one document per request over one TCP
// connection of its own TWSocket, directly or through an HTTP proxy, reports progress through
// events, writes the body to a stream the caller supplies, follows "Location" redirects and
// ends every request, whatever happened, in Ready followed by OnRequestDone.
//
// Everything runs on the thread that owns the client (the main thread). The end of a request
// (Ready, OnStateChange, then OnRequestDone, in one step) and the reconnect after a redirect
// are deferred through the event queue, so OnRequestDone always fires after the socket handler
// that ended the request has returned, and no other event comes between Ready and
// OnRequestDone. An OnStateChange handler that starts a new request on Ready does so before
// OnRequestDone of the old one fires: that notice still carries the old request's kind and
// error, but StatusCode, ReasonPhrase and the other run-time state describe the new request.

#include "net/events.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QEventLoop;
class QIODevice;
class QTimer;

namespace kivra::net {

class TWSocket;

class EHttpException : public std::runtime_error {
public:
    EHttpException(const QString& message, int errorCode)
        : std::runtime_error(message.toUtf8().toStdString()), m_errorCode(errorCode) {}
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// Codes of the client's own refusals; Get raises the response's status code otherwise.
inline constexpr int kHttpBusy = 1;        // "HTTP component is busy"
inline constexpr int kHttpLineTooLong = 4; // "HTTP line too long"

enum THttpState : std::uint8_t {
    httpReady,
    httpStarting,
    httpConnected,
    httpResolving,
    httpResolved,
    httpWaitingHeader,
    httpWaitingBody,
};

enum THttpRequest : std::uint8_t { httpGET = 1 };

using TDocDataEvent = std::function<void(QObject* Sender, const char* Buffer, int Len)>;
using THttpRequestDone =
    std::function<void(QObject* Sender, THttpRequest RqType, SocketErrorCode Error)>;
// The request line or header line about to be sent, without its line end.
using TOnCommand = std::function<void(QObject* Sender, const QByteArray& Line)>;

// The parts of a URL as the client takes it apart; all empty for an empty URL.
struct ParsedUrl {
    QString scheme, user, password, host, port, path;
};
// "scheme://user:password@host:port/path" and its shorter forms; a bare host name has no
// scheme, no port and an empty path. A URL that begins with a single "/" is a path on "http".
ParsedUrl ParseURL(const QString& url);

// The standard alphabet with "=" padding.
QByteArray EncodeBase64(const QByteArray& data);

class THttpCli : public QObject {
    Q_OBJECT

public:
    explicit THttpCli(QObject* parent = nullptr);
    ~THttpCli() override;
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    // ---- Requests ----
    // Starts a GET and returns at once; OnRequestDone tells the end. Throws EHttpException
    // "HTTP component is busy" (kHttpBusy) when a request is under way.
    void GetAsync();
    // Starts a GET and processes the thread's events in a loop of its own until the request
    // has ended and its OnRequestDone has fired, then throws EHttpException(ReasonPhrase,
    // StatusCode) when the status is 400 or more. When the application exits meanwhile
    // (QCoreApplication::exit or quit end every running loop), the request is ended as a
    // failure at once: "the request was ended because the program is closing".
    void Get();
    // Ends the request under way at once as a failure with `reason` (status 404, the error
    // `error` in OnRequestDone); nothing when Ready.
    void Abort(const QString& reason, SocketErrorCode error);

    // ---- Properties ----
    QString URL;
    QString Proxy; // host or host:port; empty: no proxy
    QString ProxyPort = QStringLiteral("80");
    QString Username, Password;
    QString ProxyUsername, ProxyPassword;
    QString Sender;          // "From:"
    QString Reference;       // "Referer:"
    QString Agent;           // "User-Agent:"
    bool NoCache = true;     // "Pragma: no-cache"
    QDateTime ModifiedSince; // "If-Modified-Since:" unless null
    QString Cookie;
    // Caller-owned; receives the body. May be null.
    QIODevice* ReceiveStream = nullptr;

    bool MultiThreaded() const;
    void SetMultiThreaded(bool value);

    // How long a request may go without progress (a lookup, connection or data) before it
    // ends as a failure with WSAETIMEDOUT; 0 waits for ever.
    int TimeoutMs() const { return m_timeoutMs; }
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }
    static constexpr int kDefaultTimeoutMs = 30000;
    // How long a whole request (redirects included) may take, however steadily data arrives,
    // before it ends as a failure with WSAETIMEDOUT; 0: no limit. Taken when a request starts.
    int TotalTimeoutMs() const { return m_totalTimeoutMs; }
    void SetTotalTimeoutMs(int ms) { m_totalTimeoutMs = ms; }
    static constexpr int kDefaultTotalTimeoutMs = 300000;

    // ---- Run-time state ----
    THttpState State() const { return m_state; }
    int StatusCode() const { return m_statusCode; }
    QString ReasonPhrase() const { return m_reasonPhrase; }
    std::int64_t ReceivedCount() const { return m_receivedCount; }
    std::int64_t ContentLength() const { return m_contentLength; }
    QString ContentType() const { return m_contentType; }
    QStringList ReceivedHeader() const { return m_receivedHeader; }
    QStringList AuthChallenges() const { return m_authChallenges; }
    SocketErrorCode RequestDoneError() const { return m_requestDoneError; }
    // The path (or, through a proxy, the full URL) on the request line of the latest request.
    QString Path() const { return m_path; }
    TWSocket& CtrlSocket() { return *m_socket; }

    // ---- Events ----
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnRequestHeaderBegin;
    TNotifyEvent OnRequestHeaderEnd;
    TOnCommand OnCommand;
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderData;
    TNotifyEvent OnHeaderEnd;
    TNotifyEvent OnDocBegin;
    TDocDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnStateChange;
    THttpRequestDone OnRequestDone;
    TNotifyEvent OnLocationChange;

private:
    enum class LineHandler : std::uint8_t { None, Header, Body };
    static constexpr int kRcvBufSize = 8192;

    // Socket events.
    void SocketDnsLookupDone(SocketErrorCode error);
    void SocketSessionConnected(SocketErrorCode error);
    void SocketDataAvailable();
    void SocketSessionClosed();
    // Runs a socket event's work; whatever it raises ends the request as a failure.
    template <typename Work> void Guarded(Work&& work);

    void SetState(THttpState state);
    void StartLookup();
    void SendRequest();
    void ProcessBuffer(bool atEnd);
    void HeaderLine(const QByteArray& line, const QByteArray& raw);
    void BodyChunk(const QByteArray& chunk);
    void Location(const QString& value);
    // Ends the request normally once the body has reached the length the header announced.
    void Complete();
    void RedirectClosed();
    // The request has ended (the connection is gone or never came): OnDocEnd when a body
    // arrived, then Ready and OnRequestDone from the event loop.
    void EndRequest();
    void Fail(const QString& reason, SocketErrorCode error);
    void ShutSocket();
    void Progress();
    void TimedOut();
    void TotalTimedOut();
    bool Active() const { return m_state != httpReady && !m_ending; }

    THttpState m_state = httpReady;
    int m_statusCode = 0;
    QString m_reasonPhrase;
    std::int64_t m_receivedCount = 0;
    std::int64_t m_contentLength = 0;
    QString m_contentType;
    QStringList m_receivedHeader;
    QStringList m_authChallenges;
    SocketErrorCode m_requestDoneError = 0;
    QString m_path;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_totalTimeoutMs = kDefaultTotalTimeoutMs;
    bool m_lengthGiven = false; // the response carried a valid Content-Length

    THttpRequest m_requestType = httpGET;
    std::uint64_t m_requestId = 0;    // deferred notices of an earlier request are dropped
    std::uint64_t m_connectionId = 0; // changes whenever the bytes in hand stop mattering
    bool m_ending = false;            // ended; the switch to Ready is on its way
    bool m_redirecting = false;       // the close of this connection starts the redirect
    bool m_locationSeen = false;
    int m_redirects = 0;
    QString m_scheme;
    QString m_hostName;   // for "Host:"
    QString m_targetHost; // where the connection goes (the proxy when one is set)
    QString m_targetPort;
    QString m_authority; // host and, when the URL named one, port: for a proxy's request line
    LineHandler m_lineHandler = LineHandler::None;
    char m_rcvBuf[kRcvBufSize] = {};
    int m_rcvCount = 0;
    int m_headerLineCount = 0;
    int m_bodyChunkCount = 0;
    QTimer* m_timeoutTimer = nullptr;
    QTimer* m_totalTimer = nullptr;
    // The loop Get waits in, quit once its request has ended; null outside Get.
    QEventLoop* m_getLoop = nullptr;
    // The latest request whose end has been reported, with the status it ended with: Get
    // raises from these, since a handler may already have started the next request.
    std::uint64_t m_finishedId = 0;
    int m_finishedStatus = 0;
    QString m_finishedReason;
    std::unique_ptr<TWSocket> m_socket;
};

} // namespace kivra::net
