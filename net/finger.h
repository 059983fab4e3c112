#pragma once
// TFinger: asks a finger server about a user. RunQuery resolves the host, connects to the
// finger service, sends the user name as one request line and collects the whole answer as text
// lines, returning only when the exchange is over.
//
// Each step waits on a non-blocking socket inside an event loop of its own, so the thread's
// events (the window, timers, the user's Cancel) keep running meanwhile. A one-second watchdog
// bounds every step separately; it and Cancel interrupt the step they meet as an interrupted
// call (10004). Main thread only; do not delete the component while RunQuery runs.

#include "net/events.h"
#include "net/hostlookup.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QEventLoop;
class QTimer;

namespace kivra::net {

// Query, time-out and cancel failures.
class EFingerError : public std::runtime_error {
public:
    explicit EFingerError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
};

// Failures of the socket itself.
class ESocketError : public std::runtime_error {
public:
    explicit ESocketError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
};

class TFinger : public QObject {
    Q_OBJECT

public:
    // The answer is kept in one buffer of this size; an answer that fills it ends the reading
    // there: the rest of a longer answer is never read.
    static constexpr int kAnswerBufferSize = 16384;
    static constexpr int kDefaultTimeOut = 40;
    static constexpr int kDefaultPort = 79;

    // The port of a service for a protocol, in host order, or -1 when it is not known.
    using ServiceLookup = std::function<int(const QString& service, const QString& protocol)>;

    explicit TFinger(QObject* owner = nullptr);
    ~TFinger() override;
    TFinger(const TFinger&) = delete;
    TFinger& operator=(const TFinger&) = delete;

    // "user@host": the user part ends at the first "@", the host part is everything after it.
    // Throws EFingerError for a text without "@" and keeps the previous query.
    QString Query() const { return m_query; }
    void SetQuery(const QString& query);
    QString User() const { return m_user; }
    QString Host() const { return m_host; }

    // Seconds each single step may wait; 0 or less waits for ever.
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int seconds) { m_timeOut = seconds; }

    // The whole exchange. Fills Results (only when the answer has been read, so a caller that
    // wants an empty list after a failure clears it first); throws EFingerError or ESocketError,
    // or records a failure in ErrorText.
    void RunQuery();
    // Sets the cancelled flag and interrupts the step that waits, if any.
    void Cancel();
    // Whether RunQuery is under way.
    bool Busy() const { return m_busy; }

    QString ErrorText() const { return m_errorText; }
    // The answer, one entry per line.
    QStringList Results;

    // Where the port of "finger" over "tcp" comes from: the system's services database unless
    // set (a test names a port of its own this way).
    void SetServiceLookup(ServiceLookup lookup) { m_serviceLookup = std::move(lookup); }
    static int SystemServicePort(const QString& service, const QString& protocol);

    // The watchdog timer's handler, run once a second while a step waits.
    void WatchdogTick();

    // Splits received text into lines: a line ends at CR LF, CR or LF, and the text at the
    // first zero byte. A line that is not UTF-8 is read as Latin-1.
    static QStringList SplitAnswer(const char* data, int length);

private:
    // How a wait ended.
    enum WaitEnd { kReady = 1, kInterrupted = 2 };

    std::uint32_t Resolve();
    void Connect(int fd, std::uint32_t address, int port);
    void Send(int fd);
    void Read(int fd);
    void CloseSocket(int& fd);

    void StartWatchdog();
    void StopWatchdog();
    // Runs `loop` until the step it waits for ends it or the watchdog or a cancel interrupts it.
    // True when the step is ready.
    bool Wait(QEventLoop& loop);
    // Waits until the socket is ready for reading (or writing).
    bool WaitForSocket(int fd, bool forWriting);
    void Record(SocketErrorCode code);
    static QString ErrorMessage(SocketErrorCode code);

    QString m_query;
    QString m_user;
    QString m_host;
    int m_timeOut = kDefaultTimeOut;
    QString m_errorText;
    ServiceLookup m_serviceLookup;

    bool m_busy = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
    int m_countdown = 0;
    QTimer* m_watchdog = nullptr;
    QEventLoop* m_waiting = nullptr; // the loop of the step that waits, if any

    HostLookup m_lookup;
    bool m_lookupDone = false;
    SocketErrorCode m_lookupError = 0;
    HostEntry m_lookupEntry;

    std::array<char, kAnswerBufferSize> m_answer{};
};

} // namespace kivra::net
