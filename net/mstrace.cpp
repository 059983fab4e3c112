/*
 * Implements the traceroute engine: code-to-text tables, single echo exchanges, the host resolver,
 * and the probe loops of task and trace. An asynchronous probe copies its settings into a shared
 * ProbeJob. A thread runs the exchange and posts a ProbeDoneEvent back to its owner, whose event()
 * copies the result back and calls the stored completion. TMSicmpTask resolves with its TDNS, then
 * alternates SendProbe and ProbeCompleted while Continue returns true; TMSTrace may first send a
 * test packet to estimate the hop count, then starts at TTL 1. Handlers run with the busy flag
 * already cleared, and QPointer guards catch a task deleted inside a handler.
 */
#include "net/mstrace.h"

#include "net/unhandled.h"
#include "net/winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kivra::net {

namespace {

// One row of a code-to-text table; tables are scanned in order, so with a duplicated code the
// first row wins.
struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText kSocketTexts[] = {
    {10004, "Blocking call cancelled"},
    {10022, "App version not supported by DLL"},
    {10024, "No file descriptors available"},
    {10035, "Socket marked as non-blocking and SO_LINGER set not 0"},
    {10036, "Blocking operation in progress"},
    {10038, "Descriptor is not a socket"},
    {10041, "Protocol wrong type for this socket"},
    {10043, "Specified protocol not supported"},
    {10044, "Socket type not supported for address family"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network subsystem failed"},
    {10051, "Network unreachable"},
    {10053, "Connection aborted"},
    {10054, "Connection reset"},
    {10055, "No buffer space available"},
    {10057, "Not connected"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10064, "Host down"},
    {10065, "Host unreachable"},
    {10091, "WinSock not present or not responding"},
    {10092, "Version of WinSock not supported"},
    {10093, "WSA Startup not initialized"},
    {11001, "Authoritative Host not found"},
    {11002, "Non-authoritative Host not found or server failure"},
    {11003, "Non-recoverable: refused or not implemented"},
    {11004, "Valid name, no data record for type"},
};

// Status 0 has a row, so a successful reply still gets a status text.
constexpr CodeText kIcmpTexts[] = {
    {0, "Success"},
    {11001, "Buffer too small"},
    {11002, "Destination net unreachable"},
    {11003, "Destination host unreachable"},
    {11004, "Destination protocol unreachable"},
    {11005, "Destination port unreachable"},
    {11006, "No resources"},
    {11007, "Bad Option"},
    {11008, "Hardware Error"},
    {11009, "Packet too big"},
    {11010, "Request timed out"},
    {11011, "Bad request"},
    {11012, "Bad route"},
    {11013, "TTL expired in transit"},
    {11014, "TTL expired in reassembly"},
    {11015, "Parameter problem"},
    {11016, "Source quench"},
    {11017, "Option too big"},
    {11018, "Bad destination"},
    {11019, "Address deleted"},
    // The platform's own wording, "Spec" for the MTU a router specified.
    {11020, "Spec MTU change"},
    {11021, "MTU change"},
    {11022, "Unload"},
    {11050, "General failure"},
};

// Linear scan; a code with no row gives an empty QString, e.g. Lookup(kIcmpTexts, 11060) returns
// "".
template <std::size_t N> QString Lookup(const CodeText (&table)[N], int code) {
    for (const CodeText& row : table)
        if (row.code == code)
            return QString::fromLatin1(row.text);
    return {};
}

// Starts true, so probes work before IcmpUnitStart runs; only IcmpUnitStart and SetIcmpAvailable
// change it.
std::atomic<bool> g_icmpAvailable{true};
// Incremented in SendOnThread before the thread exists and decremented as the thread's last step,
// or at once if the thread cannot be created.
std::atomic<int> g_probeThreads{0};

// Registered once during static initialisation; event() uses this type to tell probe results from
// every other event.
const QEvent::Type kProbeDone = static_cast<QEvent::Type>(QEvent::registerEventType());

// One echo exchange; the result goes to `status` (0 when a reply was written to `reply`).
void Exchange(IcmpHandle handle, std::uint32_t destination, int size,
              const IP_OPTION_INFORMATION& options, std::uint32_t timeout, std::int32_t* status,
              ICMP_ECHO_REPLY* reply) {
    // SetPacketSize keeps size within 8..65535, so the later cast to a 16-bit length keeps its
    // value.
    const auto bytes = static_cast<std::size_t>(size);
    const std::vector<std::uint8_t> payload(bytes, 0xAA);
    // Room for one ICMP_ECHO_REPLY plus the echoed payload, e.g. 56 + sizeof(ICMP_ECHO_REPLY)
    // bytes for the default size.
    std::vector<std::uint8_t> buffer(bytes + sizeof(ICMP_ECHO_REPLY));
    // The request options are copied, so the caller's options stay const.
    IP_OPTION_INFORMATION request = options;
    if (IcmpSendEcho(handle, destination, payload.data(), static_cast<std::uint16_t>(bytes),
                     &request, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                     timeout) != 0) {
        // Only the reply header is copied out; the echoed data stays in the buffer, which is freed
        // on return.
        std::memcpy(reply, buffer.data(), sizeof *reply);
        reply->Data = nullptr; // it pointed into the buffer that goes now
        *status = 0;
    } else {
        *status = static_cast<std::int32_t>(IcmpGetLastError());
    }
}

} // namespace

// What a probe thread shares with its component. The component may go away while the probe
// waits for its answer: it then clears `owner` under the mutex, abandons the wait on `handle`
// and joins the thread, which posts nothing.
struct ProbeJob {
    // Guards owner and handle, the only fields both sides touch while the probe runs; the others
    // are written before the thread starts and read after the event arrives.
    std::mutex mutex;
    // nullptr once the component has abandoned the probe; the thread then posts nothing.
    TMSicmp* owner = nullptr;
    IcmpHandle handle = INVALID_ICMP_HANDLE; // open while the thread uses it
    // Runs on the main thread once the result is copied back: ProbeCompleted, or TestDone for a
    // trace's test packet.
    void (TMSicmp::*done)() = nullptr;
    std::uint32_t destination = INADDR_NONE_NET;
    IP_OPTION_INFORMATION options;
    int size = 0;
    std::uint32_t timeout = 0;
    // Holds the component's reset status until the thread stores Exchange's result or
    // kNoPingHandle.
    std::int32_t status = 0;
    ICMP_ECHO_REPLY reply;
};

namespace {

// Holds the job by shared_ptr, so the job stays alive while the event waits in the queue even
// after the component has dropped it.
class ProbeDoneEvent : public QEvent {
public:
    explicit ProbeDoneEvent(std::shared_ptr<ProbeJob> job)
        : QEvent(kProbeDone), m_job(std::move(job)) {}
    const std::shared_ptr<ProbeJob>& Job() const { return m_job; }

private:
    std::shared_ptr<ProbeJob> m_job;
};

// Opens a handle of its own and publishes it under the mutex so AbandonProbe can cut the wait
// short. It then runs the exchange, withdraws and closes the handle, and posts the result only if
// an owner remains.
void RunProbeThread(const std::shared_ptr<ProbeJob>& job) {
    const IcmpHandle handle = IcmpCreateFile();
    if (handle == INVALID_ICMP_HANDLE) {
        // Without a handle the result is kNoPingHandle, which InterpretStatus treats as an error;
        // the event is still posted.
        job->status = kNoPingHandle;
    } else {
        {
            std::lock_guard lock(job->mutex);
            job->handle = handle;
            // The owner left before the handle was published, so AbandonProbe could not reach it;
            // abandoning it here does that part instead.
            if (job->owner == nullptr)
                IcmpAbandon(handle);
        }
        Exchange(handle, job->destination, job->size, job->options, job->timeout, &job->status,
                 &job->reply);
        {
            std::lock_guard lock(job->mutex);
            // Withdrawn before closing, so AbandonProbe never calls IcmpAbandon on a closed
            // handle.
            job->handle = INVALID_ICMP_HANDLE;
        }
        IcmpCloseHandle(handle);
    }
    {
        // Posting under the lock keeps the owner alive until the event is queued; deleting
        // the owner then drops the event with it.
        std::lock_guard lock(job->mutex);
        if (job->owner != nullptr)
            QCoreApplication::postEvent(job->owner, new ProbeDoneEvent(job));
    }
    // Decremented last, after posting, so ProbeThreadsRunning counts the thread until its work is
    // done.
    --g_probeThreads;
}

// The engine's own texts of socket-library errors and of echo statuses; empty for a code the
// table lacks.
QString TraceSocketErrorText(int code) {
    return Lookup(kSocketTexts, code);
}

QString TraceIcmpStatusText(int code) {
    return Lookup(kIcmpTexts, code);
}

} // namespace

std::uint8_t ExpectedHopsFor(std::uint8_t replyTtl) {
    // Chooses the nearest usual starting TTL at or above the reply's: 50 gives 64, 100 gives 128,
    // 200 gives 255.
    const int initial = replyTtl <= 64 ? 64 : replyTtl <= 128 ? 128 : 255;
    // Counts the host itself: a reply TTL of 57 gives 64 - 57 + 1 = 8, and a reply TTL of 64 gives
    // 1.
    return static_cast<std::uint8_t>(initial - replyTtl + 1);
}

// A handle that opens marks ICMP available again, even after an earlier failure.
bool IcmpUnitStart(const IcmpStartQuestion& abort) {
    const IcmpHandle handle = IcmpCreateFile();
    if (handle != INVALID_ICMP_HANDLE) {
        IcmpCloseHandle(handle);
        g_icmpAvailable = true;
        return true;
    }
    // The echo service stands where icmp.dll stood; the reason says what is missing here.
    const QString reason =
        QStringLiteral("Unable to find icmp.dll") + QStringLiteral("\n\n") + IcmpCreateFailure();
    // With no question set, the program goes on without ICMP.
    if (abort && abort(reason))
        return false;
    // From now on every TMSicmpTask::Start reports kNoPingHandle at once.
    g_icmpAvailable = false;
    return true;
}

bool IcmpAvailable() {
    return g_icmpAvailable;
}

void SetIcmpAvailable(bool available) {
    g_icmpAvailable = available;
}

int ProbeThreadsRunning() {
    return g_probeThreads;
}

// ---- TDNS -----------------------------------------------------------------------------------

TDNS::TDNS(QObject* owner) : QObject(owner) {}

// A pending asynchronous request is cancelled because its completion lambda captures this.
TDNS::~TDNS() {
    if (m_task != 0)
        CancelAsyncRequest(m_task);
}

// Fail leaves m_busy alone; callers clear it first where the lookup has ended.
void TDNS::Fail(std::int32_t code, const QString& message) {
    m_errorCode = code;
    m_errorMessage = message;
    if (OnResolved)
        OnResolved(this);
}

void TDNS::Lookup(const QString& address) {
    m_hostIP.clear();
    m_hostName.clear();
    m_address = INADDR_NONE_NET;
    m_errorCode = 0;
    m_errorMessage.clear();
    // m_busy stays true for the lookup already running, but the results were already cleared
    // above.
    if (m_busy) {
        Fail(kLookupInProgress, QStringLiteral("Lookup already in progress"));
        return;
    }
    if (address.isEmpty()) {
        Fail(kNoAddress, QStringLiteral("No Address Specified"));
        return;
    }
    m_busy = true;
    m_lookupText = address;
    // A dotted address parses to something other than INADDR_NONE_NET and is looked up in reverse;
    // a name goes forward.
    const std::uint32_t numeric = InetAddr(address);
    m_reverse = numeric != INADDR_NONE_NET;
    m_address = numeric;
    // A blocking lookup resolves on the calling thread and reports before Lookup returns.
    if (Mode == wsmBlocking) {
        HostEntry entry;
        const SocketErrorCode error =
            m_reverse ? GetHostByAddr(numeric, &entry) : GetHostByName(address, &entry);
        Completed(error, entry);
        return;
    }
    // m_task is zeroed first, so a later Cancel or the destructor does not cancel a request that
    // has finished.
    const auto done = [this](LookupTask, SocketErrorCode error, const HostEntry& entry) {
        m_task = 0;
        // Runs from the event loop, so a handler's exception is reported here rather than allowed
        // to escape.
        try {
            Completed(error, entry);
        } catch (...) {
            ReportUnhandledError();
        }
    };
    m_task = m_reverse ? AsyncGetHostByAddr(numeric, this, done)
                       : AsyncGetHostByName(address, this, done);
    // A zero task means the request never started; m_busy is cleared so that a retry is accepted.
    if (m_task == 0) {
        m_busy = false;
        Fail(WSAENOBUFS, TraceSocketErrorText(WSAENOBUFS));
    }
}

void TDNS::Completed(SocketErrorCode error, const HostEntry& entry) {
    // For a reverse lookup this is the numeric address; for a name it is INADDR_NONE_NET.
    const std::uint32_t asked = m_address;
    // A forward lookup that succeeds without addresses counts as no data, so a successful name
    // lookup always yields an address.
    if (error == 0 && entry.addresses.isEmpty() && !m_reverse)
        error = WSANO_DATA;
    if (error == 0) {
        // A reverse answer without addresses keeps the address that was asked for.
        m_address = entry.addresses.isEmpty() ? asked : entry.addresses.first();
        m_hostName = entry.name;
        m_hostIP = InetNtoa(m_address);
    } else if (m_reverse && error >= WSAHOST_NOT_FOUND && error <= WSANO_DATA) {
        // An address without a name is still an address to trace: it stands for its name.
        m_hostIP = InetNtoa(asked);
        m_hostName = m_hostIP;
    } else {
        // Resolved in the task reads these three fields and reports the error.
        m_address = INADDR_NONE_NET;
        m_errorCode = error;
        m_errorMessage = TraceSocketErrorText(error);
    }
    // Idle before the report, so that its handler may look up again.
    m_busy = false;
    if (OnResolved)
        OnResolved(this);
}

// Blocking lookups end inside Lookup, so only an asynchronous one with a live task can be
// cancelled.
void TDNS::Cancel() {
    if (Mode != wsmAsync || m_task == 0)
        return;
    const SocketErrorCode result = CancelAsyncRequest(m_task);
    m_task = 0;
    m_busy = false;
    // A successful cancel reports kLookupCancelled; otherwise the cancel's own error is reported.
    // Either way the resolver is idle.
    if (result == 0)
        Fail(kLookupCancelled, QStringLiteral("Cancelled Asynchronous lookup"));
    else
        Fail(result, TraceSocketErrorText(result));
}

// ---- TMSicmp --------------------------------------------------------------------------------

TMSicmp::TMSicmp(QObject* owner) : QObject(owner) {
    // Matches the default of m_timeToLive, so CurrentTTL and TimeToLive agree until one of them is
    // changed.
    m_options.Ttl = 32;
    ResetResult();
}

TMSicmp::~TMSicmp() {
    AbandonProbe();
}

// Clearing owner under the mutex stops the thread from posting, and abandoning the published
// handle ends its wait, so the join below is short.
void TMSicmp::AbandonProbe() {
    if (m_job) {
        std::lock_guard lock(m_job->mutex);
        m_job->owner = nullptr;
        if (m_job->handle != INVALID_ICMP_HANDLE)
            IcmpAbandon(m_job->handle);
    }
    // An event already queued still holds the job, but event() ignores it because it is no longer
    // m_job.
    m_job.reset();
    // A thread whose result was already taken is at most finishing its last lines.
    if (m_probeThread.joinable())
        m_probeThread.join();
}

void TMSicmp::SetPacketSize(int bytes) {
    // For example, 4 stores 8, 70000 stores 65535 and 56 is kept.
    m_packetSize = bytes < 8 ? 8 : bytes > 65535 ? 65535 : bytes;
}

void TMSicmp::ResetResult() {
    m_status = 0;
    m_reply = ICMP_ECHO_REPLY();
    // INADDR_NONE_NET marks that no reply came; ProbeCompleted then names the hop after the host.
    m_reply.Address = INADDR_NONE_NET;
}

void TMSicmp::SendProbe() {
    ResetResult();
    // An asynchronous probe reports later through event(); a blocking one calls ProbeCompleted
    // before SendProbe returns.
    if (Mode == wsmAsync) {
        SendOnThread(&TMSicmp::ProbeCompleted);
        return;
    }
    const IcmpHandle handle = IcmpCreateFile();
    if (handle == INVALID_ICMP_HANDLE) {
        m_status = kNoPingHandle;
    } else {
        RunExchange(handle);
        IcmpCloseHandle(handle);
    }
    ProbeCompleted();
}

void TMSicmp::RunExchange(IcmpHandle handle) {
    Exchange(handle, m_destination, m_packetSize, m_options, m_timeOut, &m_status, &m_reply);
}

void TMSicmp::SendOnThread(void (TMSicmp::*done)()) {
    // Only one probe per component is in flight; the old one is joined first, because assigning
    // over a joinable std::thread would terminate the program.
    AbandonProbe();
    auto job = std::make_shared<ProbeJob>();
    job->owner = this;
    job->done = done;
    job->destination = m_destination;
    job->options = m_options;
    job->size = m_packetSize;
    job->timeout = m_timeOut;
    // The thread starts from the result just reset.
    job->status = m_status;
    job->reply = m_reply;
    m_job = job;
    // Counted before the thread exists, so the thread's decrement can never come first.
    ++g_probeThreads;
    try {
        m_probeThread = std::thread([job] { RunProbeThread(job); });
    } catch (const std::system_error&) {
        --g_probeThreads;
        m_job.reset();
        m_status = kNoPingHandle;
        (this->*done)();
    }
}

bool TMSicmp::event(QEvent* e) {
    if (e->type() != kProbeDone)
        return QObject::event(e);
    const std::shared_ptr<ProbeJob> job = static_cast<ProbeDoneEvent*>(e)->Job();
    // The result of an abandoned probe is swallowed.
    if (job != m_job)
        return true;
    // Cleared before the handler runs, since the handler may start the next probe and set a new
    // m_job.
    m_job.reset();
    m_status = job->status;
    m_reply = job->reply;
    // Handlers run from here inside the event loop, which is not built to unwind.
    try {
        (this->*job->done)();
    } catch (...) {
        // Lets a task leave busy before the exception is reported.
        HandlerFailed();
        ReportUnhandledError();
    }
    return true;
}

void TMSicmp::ProbeCompleted() {}

bool TMSicmp::InterpretStatus() {
    if (m_status == kNoPingHandle) {
        m_statusText = QStringLiteral("Unable to get a handle for the Ping");
        return false;
    }
    // 0 means a reply arrived, and the reply's status becomes the result; a router's TTL-expired
    // reply still counts as a successful probe.
    if (m_status == 0) {
        m_status = static_cast<std::int32_t>(m_reply.Status);
        m_statusText = TraceIcmpStatusText(m_status);
        return true;
    }
    // Codes from 10000 to 11000 are treated as socket-library errors and end the task.
    if (m_status >= 10000 && m_status <= 11000) {
        m_statusText = TraceSocketErrorText(m_status);
        return false;
    }
    // Any other code, e.g. 11010 "Request timed out", is stored as the reply status, so a timeout
    // becomes a hop result rather than an error.
    m_reply.Status = static_cast<std::uint32_t>(m_status);
    m_statusText = TraceIcmpStatusText(m_status);
    return true;
}

void TMSicmp::ReportError(std::int32_t code, const QString& text) {
    // Without a handler, kNoPingHandle reaches the unhandled-error reporter as "Ping Error
    // -2147483392: Unable to get a handle for the Ping".
    if (OnError) {
        OnError(this, code, text);
        return;
    }
    ReportUnhandledError(QStringLiteral("Ping Error %1: ").arg(code) + text);
}

// ---- TMSicmpTask ----------------------------------------------------------------------------

TMSicmpTask::TMSicmpTask(QObject* owner) : TMSicmp(owner), m_dns(new TDNS(this)) {}

TMSicmpTask::~TMSicmpTask() {
    // The resolver is a child destroyed after this body; clearing its callback keeps a late report
    // from calling Resolved on this task.
    m_dns->OnResolved = nullptr;
}

void TMSicmpTask::Start(const QString& host) {
    if (!IcmpAvailable()) {
        // The refusal is the result: without it the summary would read as a success.
        m_status = kNoPingHandle;
        m_statusText = QStringLiteral("ICMP disabled: Winsock or icmp.dll not found");
        m_hopName = host;
        ReportError(m_status, m_statusText);
        Finish();
        return;
    }
    // The running task is left alone; only OnError hears of the refusal.
    if (m_busy) {
        ReportError(kAlreadyInProgress, QStringLiteral("Already in Progress"));
        return;
    }
    m_busy = true;
    m_cancelRequested = false;
    m_status = 0;
    m_statusText.clear();
    // The resolver follows the task's mode, so a blocking task both resolves and probes inside
    // Start.
    m_dns->Mode = Mode;
    m_dns->OnResolved = [this](QObject*) {
        try {
            Resolved();
        } catch (...) {
            // Whoever catches it reports it; the task must not stay busy for good.
            LeaveBusy();
            throw;
        }
    };
    m_dns->Lookup(host);
}

// The flag is read when the next probe completes; a probe already running is not interrupted.
void TMSicmpTask::Cancel() {
    m_cancelRequested = true;
    m_dns->Cancel();
}

void TMSicmpTask::Resolved() {
    m_destination = m_dns->Address();
    m_hostName = m_dns->HostName();
    m_hostIP = m_dns->HostIP();
    m_status = m_dns->ErrorCode();
    m_statusText = m_dns->ErrorMessage();
    // Guards against the task being deleted by ReportError or by the probe chain.
    const QPointer<TMSicmpTask> self(this);
    if (m_status != 0) {
        LeaveBusy();
        ReportError(m_status, m_statusText);
    } else {
        BeginAfterResolution();
    }
    // Queued events are processed only while the task still exists.
    if (self)
        QCoreApplication::processEvents();
}

void TMSicmpTask::BeginAfterResolution() {
    SendProbe();
}

void TMSicmpTask::ProbeCompleted() {
    const QPointer<TMSicmpTask> self(this);
    // Pending events run before the result is used, and they may delete the task, which the guard
    // checks.
    QCoreApplication::processEvents();
    if (!self)
        return;
    if (!InterpretStatus()) {
        LeaveBusy();
        ReportError(m_status, m_statusText);
        return;
    }
    // No reply address, as after a reset with no reply: the hop is named after the host.
    if (m_reply.Address == INADDR_NONE_NET) {
        m_hopIP = m_hostIP;
        m_hopName = m_hostName;
    } else {
        m_hopIP = InetNtoa(m_reply.Address);
        m_hopName = m_hopIP;
        HostEntry entry;
        // The hop's reverse lookup blocks and is done only when Resolve is set; a failure or an
        // empty name keeps the dotted address.
        if (Resolve && GetHostByAddr(m_reply.Address, &entry) == 0 && !entry.name.isEmpty())
            m_hopName = entry.name;
    }
    // Applied before OnData, so a cancel requested earlier shows as this hop's status.
    ApplyCancellation();
    if (OnData) {
        OnData(this, m_status);
        if (!self)
            return;
        if (m_cancelRequested && m_status != kTraceCancelled) {
            // Cancelled from the handler: the hop just reported stands. A task that ends here
            // anyway keeps its real result; one that would go on reports its next hop as the
            // cancelled one.
            if (!Continue()) {
                Finish();
                return;
            }
            ApplyCancellation();
            OnData(this, m_status);
            if (!self)
                return;
        }
    }
    // Continue both decides whether another probe follows and raises the TTL for it; a cancel ends
    // the task without calling it.
    if (m_cancelRequested || !Continue()) {
        Finish();
        return;
    }
    SendProbe();
}

void TMSicmpTask::ApplyCancellation() {
    if (m_cancelRequested)
        m_status = kTraceCancelled;
}

// A plain task finishes after its first result.
bool TMSicmpTask::Continue() {
    return false;
}

void TMSicmpTask::Finish() {
    // Idle before the report, so that its handler may start the next task.
    LeaveBusy();
    if (OnFinished)
        OnFinished(this);
}

// ---- TMSTrace -------------------------------------------------------------------------------

TMSTrace::TMSTrace(QObject* owner) : TMSicmpTask(owner) {}

// Reset so that ResultText shows no expectation unless the test packet succeeds.
void TMSTrace::BeginAfterResolution() {
    m_expectedHops = 0;
    if (!SendTestPacket) {
        m_options.Ttl = 1;
        SendProbe();
        return;
    }
    if (m_destination == InetAddr(QStringLiteral("127.0.0.1"))) {
        // This machine answers itself at once: nothing needs sending.
        m_status = 0;
        m_reply = ICMP_ECHO_REPLY();
        m_reply.Status = IP_SUCCESS;
        // TestDone turns this TTL into ExpectedHopsFor(255) = 1.
        m_reply.Options.Ttl = 255;
        TestDone();
        return;
    }
    // The test goes out with the full TTL so that it can reach the host; the TTL of its reply
    // gives the expected hop count.
    m_options.Ttl = TimeToLive();
    ResetResult();
    // Threaded in either mode and completed by TestDone instead of ProbeCompleted; the cast fits
    // the stored member-pointer type.
    SendOnThread(static_cast<void (TMSicmp::*)()>(&TMSTrace::TestDone));
}

void TMSTrace::TestDone() {
    if (m_cancelRequested) {
        // No hop was probed yet: the trace ends here rather than after probe 1.
        m_options.Ttl = 1;
        m_hopIP = m_hostIP;
        m_hopName = m_hostName;
        ApplyCancellation();
        if (OnData) {
            const QPointer<TMSTrace> self(this);
            OnData(this, m_status);
            if (!self)
                return;
        }
        Finish();
        return;
    }
    // Only a reply from the host itself gives an estimate; a timeout or any other status ends in
    // the error report below.
    if (InterpretStatus() && m_status == 0) {
        m_expectedHops = ExpectedHopsFor(m_reply.Options.Ttl);
        if (OnTest) {
            const QPointer<TMSTrace> self(this);
            OnTest(this);
            if (!self)
                return;
        }
        // The trace proper starts at TTL 1 once the test is done.
        m_options.Ttl = 1;
        SendProbe();
        return;
    }
    LeaveBusy();
    ReportError(m_status, m_statusText);
}

bool TMSTrace::Continue() {
    // A reply from the host or the TTL limit ends the trace: with TimeToLive 32, the probe at TTL
    // 32 is the last. Other statuses go one hop further.
    if (m_status == 0 || CurrentTTL() >= TimeToLive())
        return false;
    ++m_options.Ttl;
    return true;
}

QString TMSTrace::HopText() const {
    if (!m_busy)
        return {};
    const int n = CurrentTTL();
    const auto t = m_reply.RoundTripTime;
    const QChar tab = QLatin1Char('\t');
    // Tab-separated: hop 3, a 12 ms reply from a router reads "3", "12" and the router's name.
    switch (m_status) {
    case 0:
        return QString::number(n) + tab + QString::number(t) + tab + m_hopName + tab +
               QStringLiteral("reached");
    case IP_TTL_EXPIRED_TRANSIT:
        return QString::number(n) + tab + QString::number(t) + tab + m_hopName;
    case IP_REQ_TIMED_OUT:
        // A timeout has no round-trip time, so a star stands in its place.
        return QString::number(n) + tab + QLatin1Char('*') + tab + QStringLiteral("timed out");
    case IP_DEST_HOST_UNREACHABLE:
        return QStringLiteral("From ") + m_hopName + QStringLiteral(": ") + m_statusText;
    case kTraceCancelled:
        return QStringLiteral("<cancel>");
    default:
        return m_hopName + QStringLiteral(": ") + m_statusText;
    }
}

QString TMSTrace::ResultText() const {
    const int n = CurrentTTL();
    // The cancelled probe is not counted: a cancel reported at TTL 5 reads "after 4 hops".
    if (m_status == kTraceCancelled)
        return QStringLiteral("Trace Cancelled after %1 hops.").arg(n - 1);
    if (m_status != 0)
        return m_hopName + QStringLiteral(": ") + m_statusText;
    if (m_expectedHops != 0)
        return m_hopName +
               QStringLiteral(" reached in %1 hops. (expected: %2)").arg(n).arg(m_expectedHops);
    return m_hopName + QStringLiteral(" reached in %1 hops.").arg(n);
}

} // namespace kivra::net
