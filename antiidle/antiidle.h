#pragma once
// The Anti-Idle session engine: starts and stops a session, runs a cycle on every tick of
// Timer3 (a ping or an HTTP GET to one host or to each server of the list in turn), turns the
// probe's events into status and history lines, and keeps the session's counters, graph
// samples and report rows. It owns its probe and timers and knows no widget: the window is
// reached through SessionView, the dial-up state through DialUpLink.

#include "antiidle/sessionlog.h"
#include "antiidle/sessionview.h"
#include "net/httpcli.h"
#include "ui/roundgraph.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

class QFile;
class QTimer;

namespace kivra::net {
class TPing;
class TSuperTimer;
} // namespace kivra::net

namespace kivra::antiidle {

// The files a session writes: its log, and the HTTP method's downloads ("temp.dat" for
// HttpCli1, "temp2.dat" for HttpCli2).
struct SessionFiles {
    QString log;
    std::array<QString, 2> scratch;
};

class AntiIdleSession : public QObject {
public:
    // The graph's samples are shared with the latency monitor, which never runs at the same
    // time.
    AntiIdleSession(SessionView& view, ui::RoundGraph& graph, const SessionFiles& files,
                    QObject* parent = nullptr);
    ~AntiIdleSession() override;

    void SetDialUpLink(DialUpLink* link) { m_dialUp = link; }

    // ---- Handlers ----
    // Start/stop command: the switch and Tools > "&Anti-Idle".
    void btn_AntiIdleClick();
    void StartSession();
    void InitSession();
    void StartServerCycle();
    void RunCycle();
    void Timer3Timer();
    void Ping2DnsLookupDone(QObject* Sender, int Error);
    void Ping2EchoRequest(QObject* Sender);
    void Ping2EchoReply(QObject* Sender, int Error);
    void RecordSuccess(int value, ui::GraphKind kind);
    void RecordFailure();
    void RecordLookupFailure();
    void StopSession();
    void LogTimerTimer();

    // ---- The HTTP method ----
    // Fetches the root document of CurrentServer into a scratch file with the client that
    // HttpSuccessCount's parity picks.
    void StartHttpGet();
    // Bound to both clients; the data and request-done handlers come once per client.
    void HttpCli1DocBegin(QObject* Sender);
    void HttpCli1DocEnd(QObject* Sender);
    void HttpCli1DocData(QObject* Sender, const char* Buffer, int Len);
    void HttpCli2DocData(QObject* Sender, const char* Buffer, int Len);
    void HttpCli1RequestDone(QObject* Sender, net::THttpRequest RqType, net::SocketErrorCode Error);
    void HttpCli2RequestDone(QObject* Sender, net::THttpRequest RqType, net::SocketErrorCode Error);

    // ---- Components ----
    // The ICMP probe; throws net::TICMPException when no ICMP socket can be opened.
    net::TPing& Ping2();
    QTimer* Timer3 = nullptr;
    QTimer* LogTimer = nullptr;
    // HttpCli1 downloads into "temp.dat" and also serves the server-list update; HttpCli2 into
    // "temp2.dat".
    net::THttpCli& HttpCli1() { return *m_http[0]; }
    net::THttpCli& HttpCli2() { return *m_http[1]; }
    // Runs from a GET's launch to its success. It has no tick handler: each transfer's time is
    // read from the monotonic clock, so the milliseconds are real ones however busy the main
    // thread was, and a timer nobody listens to costs nothing.
    net::TSuperTimer* HTTPTimer = nullptr;
    SessionLog& Log() { return m_log; }

    // ---- Session state ----
    // Whether a session runs, and the number of the latest one started. A probe carries the
    // number of the session that sent it: a result arriving for another, or after the stop, is
    // reported but recorded nowhere.
    bool Running() const { return m_running; }
    unsigned Session() const { return m_session; }
    bool CycleServers() const { return m_cycleServers; }
    const QString& CurrentServer() const { return m_currentServer; }
    const QString& PingHost() const { return m_pingHost; }
    int ServerIndex() const { return m_serverIndex; }
    int CycleCount() const { return m_cycleCount; }
    int SuccessCount() const { return m_successCount; }
    bool CycleFailed() const { return m_cycleFailed; }
    bool AlternateToggle() const { return m_alternateToggle; }
    int HttpSuccessCount() const { return m_httpSuccessCount; }
    // Set by the server-list update while it uses HttpCli1: that request's completion is then
    // not an Anti-Idle GET.
    bool ServerUpdatePending() const { return m_serverUpdatePending; }
    void SetServerUpdatePending(bool pending) { m_serverUpdatePending = pending; }
    // The scratch file of client `index` (0: HttpCli1).
    QString ScratchFile(int index) const;

    // The packet size "Vary packet size" draws: 56 to 499.
    static int VariedPacketSize();

private:
    // Checks the frequency box before a start; says why on the status line when it is unfit.
    bool FrequencyAccepted();
    // Starts the ping of PingHost with the cycle's packet size.
    void StartPing();
    void PingFailed(const QString& why);
    // Whether a result of a probe sent in `session` still counts.
    bool Counts(unsigned session) const { return m_running && session == m_session; }
    int ReportRow() const;
    void ShowGood();
    Method SessionMethod() const;
    void MakeHttpClients();
    void HttpDocData(int index);
    void HttpRequestDone(int index, net::THttpRequest RqType, net::SocketErrorCode Error);

    SessionView& m_view;
    ui::RoundGraph& m_graph;
    SessionLog m_log;
    DialUpLink* m_dialUp = nullptr;
    std::unique_ptr<net::TPing> m_ping;
    std::array<QString, 2> m_scratchFiles;
    std::array<std::unique_ptr<net::THttpCli>, 2> m_http;
    // Each client's scratch file, open from its GET until the next GET of that client.
    std::array<std::unique_ptr<QFile>, 2> m_scratch;
    // The session each client's latest GET belongs to, and when it was launched.
    std::array<unsigned, 2> m_httpSession{};
    std::array<QElapsedTimer, 2> m_httpStarted;
    bool m_serverUpdatePending = false;

    bool m_running = false;
    unsigned m_session = 0;
    unsigned m_pingSession = 0;
    bool m_cycleServers = false;
    QString m_currentServer;
    QString m_pingHost;
    int m_serverIndex = 0;
    int m_cycleCount = 0;
    int m_successCount = 0;
    bool m_cycleFailed = false;
    bool m_alternateToggle = false;
    int m_httpSuccessCount = 0;
    int m_frequency = 1;
    int m_packetSize = 56;
    // The server list as the session started with it: the report has one row per entry.
    QStringList m_servers;
};

} // namespace kivra::antiidle
