#pragma once
// The traceroute engine: TMSicmp sends one echo probe with the current time-to-live, on a
// worker thread of its own (asynchronous) or on the calling thread (blocking); TMSicmpTask
// resolves a host with its TDNS and repeats probes while the derived class asks for more;
// TMSTrace raises the time-to-live by one per probe until the host answers, and words each hop.
// Every event fires on the main thread.

#include "net/events.h"
#include "net/icmp_echo.h"
#include "net/resolver.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kivra::net {

enum TWSMode { wsmBlocking, wsmAsync };

using TError = std::function<void(QObject* Sender, int Error, const QString& Msg)>;
using TDataRt = std::function<void(QObject* Sender, int Status)>;

// Result codes of the engine that are not platform errors; users see them as signed decimals.
inline constexpr std::int32_t kLookupInProgress = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int32_t kLookupCancelled = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t kNoAddress = static_cast<std::int32_t>(0x80000002u);
inline constexpr std::int32_t kNoPingHandle = static_cast<std::int32_t>(0x80000100u);
inline constexpr std::int32_t kTraceCancelled = static_cast<std::int32_t>(0x80000103u);
inline constexpr std::int32_t kAlreadyInProgress = static_cast<std::int32_t>(0x80000104u);

// How many hops away a host is whose echo reply arrived with `replyTtl`: hosts start their
// replies at 64, 128 or 255, so the smallest of those that is not below the reply's TTL is
// taken as where it started.
std::uint8_t ExpectedHopsFor(std::uint8_t replyTtl);

// ---- Whether the echo service can be used at all ------------------------------------------
// Asked once, when the program starts: `abort` gets the reason and answers true to end the
// program, false to go on without ICMP.
using IcmpStartQuestion = std::function<bool(const QString& reason)>;
// Opens and closes one echo handle. Returns false when it failed and the answer was to abort;
// an answer to go on marks ICMP unavailable, and every trace is then refused.
bool IcmpUnitStart(const IcmpStartQuestion& abort);
bool IcmpAvailable();
void SetIcmpAvailable(bool available);
// Probe threads that have not yet ended.
int ProbeThreadsRunning();

// ---- TDNS -----------------------------------------------------------------------------------
class TDNS : public QObject {
public:
    explicit TDNS(QObject* owner = nullptr);
    ~TDNS() override;

    // A name is looked up forward, a dotted address in reverse.
    void Lookup(const QString& address);
    // Only an asynchronous lookup that is pending can be cancelled.
    void Cancel();

    TWSMode Mode = wsmBlocking;
    TNotifyEvent OnResolved;

    std::uint32_t Address() const { return m_address; }
    QString HostName() const { return m_hostName; }
    QString HostIP() const { return m_hostIP; }
    std::int32_t ErrorCode() const { return m_errorCode; }
    QString ErrorMessage() const { return m_errorMessage; }
    bool Busy() const { return m_busy; }

private:
    void Completed(SocketErrorCode error, const HostEntry& entry);
    void Fail(std::int32_t code, const QString& message);

    std::uint32_t m_address = INADDR_NONE_NET;
    QString m_lookupText;
    QString m_hostName;
    QString m_hostIP;
    std::int32_t m_errorCode = 0;
    QString m_errorMessage;
    bool m_busy = false;
    bool m_reverse = false;
    LookupTask m_task = 0;
};

// ---- TMSicmp --------------------------------------------------------------------------------
struct ProbeJob;

class TMSicmp : public QObject {
public:
    explicit TMSicmp(QObject* owner = nullptr);
    // A probe still in flight is abandoned: its wait ends at once, its thread is joined and
    // reports nothing.
    ~TMSicmp() override;

    TWSMode Mode = wsmAsync;
    TError OnError;

    int PacketSize() const { return m_packetSize; }
    // Below 8 stores 8; above what one echo carries stores 65535.
    void SetPacketSize(int bytes);
    // Milliseconds per reply. Wider than a 16-bit count: long time-outs are kept as given.
    std::uint32_t TimeOut() const { return m_timeOut; }
    void SetTimeOut(std::uint32_t ms) { m_timeOut = ms; }
    std::uint8_t TimeToLive() const { return m_timeToLive; }
    void SetTimeToLive(std::uint8_t ttl) { m_timeToLive = ttl; }

    std::uint8_t CurrentTTL() const { return m_options.Ttl; }
    std::int32_t Status() const { return m_status; }
    QString StatusText() const { return m_statusText; }
    const ICMP_ECHO_REPLY& Reply() const { return m_reply; }

protected:
    bool event(QEvent* e) override;

    // Overridable steps.
    virtual void ProbeCompleted();
    virtual void ResetResult();
    // A handler threw out of a completed probe; the exception is reported after this.
    virtual void HandlerFailed() {}

    // One probe with the current time-to-live; ProbeCompleted runs when it is done.
    void SendProbe();
    // One exchange on a probe thread whatever the mode; `done` runs on the main thread.
    void SendOnThread(void (TMSicmp::*done)());
    // Turns the raw result into Status and StatusText; false when it is an error.
    bool InterpretStatus();
    void ReportError(std::int32_t code, const QString& text);

    std::uint32_t m_destination = INADDR_NONE_NET;
    IP_OPTION_INFORMATION m_options;
    std::int32_t m_status = 0;
    QString m_statusText;
    ICMP_ECHO_REPLY m_reply;

private:
    void RunExchange(IcmpHandle handle);
    void AbandonProbe();

    int m_packetSize = 56;
    std::uint32_t m_timeOut = 2500;
    std::uint8_t m_timeToLive = 32;
    std::shared_ptr<ProbeJob> m_job; // the probe in flight on a thread
    std::thread m_probeThread;
};

// ---- TMSicmpTask ----------------------------------------------------------------------------
class TMSicmpTask : public TMSicmp {
public:
    explicit TMSicmpTask(QObject* owner = nullptr);
    ~TMSicmpTask() override;

    virtual void Start(const QString& host);
    void Cancel();

    bool Resolve = false;
    TDataRt OnData;
    TNotifyEvent OnFinished;

    bool Busy() const { return m_busy; }
    QString HostName() const { return m_hostName; }
    QString HostIP() const { return m_hostIP; }
    QString HopName() const { return m_hopName; }
    QString HopIP() const { return m_hopIP; }

protected:
    void ProbeCompleted() override;
    virtual void BeginAfterResolution();
    virtual void ApplyCancellation();
    virtual bool Continue();
    virtual void Finish();
    void HandlerFailed() override { LeaveBusy(); }

    void LeaveBusy() { m_busy = false; }

    bool m_busy = false;
    bool m_cancelRequested = false;
    QString m_hostName;
    QString m_hostIP;
    QString m_hopName;
    QString m_hopIP;

private:
    void Resolved();

    TDNS* m_dns;
};

// ---- TMSTrace -------------------------------------------------------------------------------
class TMSTrace : public TMSicmpTask {
public:
    explicit TMSTrace(QObject* owner = nullptr);

    bool SendTestPacket = false;
    TNotifyEvent OnTest;

    std::uint8_t ExpectedHops() const { return m_expectedHops; }
    // The line of the hop just probed; empty while no trace runs.
    QString HopText() const;
    // The summary of a trace that ended.
    QString ResultText() const;

protected:
    void BeginAfterResolution() override;
    bool Continue() override;

private:
    void TestDone();

    std::uint8_t m_expectedHops = 0;
};

} // namespace kivra::net
