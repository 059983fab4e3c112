#include "antiidle/antiidle.h"

#include "net/httpcli.h"
#include "net/icmp.h"
#include "net/ping.h"
#include "net/winsock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <exception>
#include <random>

namespace kivra::antiidle {

namespace {

constexpr int kMinutesToMs = 60000;
constexpr int kMinFrequency = 1;
constexpr int kMaxFrequency = 60;
constexpr int kStandardPacketSize = 56;
constexpr int kLargestVariedSize = 499;
// A success stores one graph pixel for every 40 units of its value (ms for a ping).
constexpr int kValuePerPixel = 40;

const char* const kMethodNames[] = {"HTTP Gets", "ICMP Pings", "Alternate"};

// The session start stamp: the system's short date and long time, without the time zone
// that Qt's long time format adds.
QString SessionStamp() {
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), timeFormat.trimmed());
}

} // namespace

AntiIdleSession::AntiIdleSession(SessionView& view, ui::RoundGraph& graph,
                                 const SessionFiles& files, QObject* parent)
    : QObject(parent), m_view(view), m_graph(graph), m_log(files.log),
      m_scratchFiles(files.scratch) {
    MakeHttpClients();
    Timer3 = new QTimer(this);
    connect(Timer3, &QTimer::timeout, this,
            [this] { m_view.RunGuarded([this] { Timer3Timer(); }); });
    LogTimer = new QTimer(this);
    LogTimer->setInterval(SessionLog::kIntervalMs);
    connect(LogTimer, &QTimer::timeout, this,
            [this] { m_view.RunGuarded([this] { LogTimerTimer(); }); });
    try {
        Ping2();
    } catch (const net::TICMPException&) {
        // Tried again at the first ping, whose failure then says why.
    }
}

AntiIdleSession::~AntiIdleSession() {
    if (m_ping) {
        // Destroying the probe reports a pending lookup as cancelled; nobody is listening now.
        m_ping->OnDnsLookupDone = nullptr;
        m_ping->OnEchoRequest = nullptr;
        m_ping->OnEchoReply = nullptr;
    }
    // The clients go before the scratch files they write into, and tell nobody as they go.
    for (auto& client : m_http) {
        client->OnDocBegin = nullptr;
        client->OnDocData = nullptr;
        client->OnDocEnd = nullptr;
        client->OnRequestDone = nullptr;
        client.reset();
    }
}

net::TPing& AntiIdleSession::Ping2() {
    if (!m_ping) {
        auto ping = std::make_unique<net::TPing>();
        ping->SetSize(kStandardPacketSize);
        ping->SetTimeout(5000);
        ping->SetTTL(64);
        ping->OnDnsLookupDone = [this](QObject* sender, int error) {
            m_view.RunGuarded([=, this] { Ping2DnsLookupDone(sender, error); });
        };
        ping->OnEchoRequest = [this](QObject* sender) { Ping2EchoRequest(sender); };
        ping->OnEchoReply = [this](QObject* sender, int error) { Ping2EchoReply(sender, error); };
        m_ping = std::move(ping);
    }
    return *m_ping;
}

Method AntiIdleSession::SessionMethod() const {
    return MethodOf(m_view.MethodIndex());
}

// ---------------------------------------------------------------------------------------------
// Start and stop

bool AntiIdleSession::FrequencyAccepted() {
    const QString text = m_view.FrequencyText().trimmed();
    if (text.isEmpty()) {
        m_view.SetStatus(QStringLiteral(
            "Status: Anti-Idle not started: no frequency is set in the Anti-Idle Options."));
        return false;
    }
    bool ok = false;
    const int minutes = text.toInt(&ok);
    if (!ok || minutes < kMinFrequency || minutes > kMaxFrequency) {
        m_view.SetStatus(QStringLiteral("Status: Anti-Idle not started: the frequency must be a "
                                        "whole number of minutes from 1 to 60."));
        return false;
    }
    m_frequency = minutes;
    return true;
}

void AntiIdleSession::btn_AntiIdleClick() {
    if (m_view.LatencyMonitorRunning())
        return;
    if (m_view.StoppedLightShown()) {
        // A frequency that is missing or no whole number of minutes would leave a session
        // without a cycle period: it is refused before anything changes.
        if (!FrequencyAccepted())
            return;
        m_view.ShowRunningLook();
        // The face shows with the samples of earlier use until the first success redraws it.
        m_view.DrawGraphFrame(ui::GraphKind::Http);
        StartSession();
    } else {
        m_view.ShowStoppedLook();
        StopSession();
        m_view.RestartAnimation();
        m_view.SetStatus(QStringLiteral("Status:"));
    }
}

void AntiIdleSession::StartSession() {
    ++m_session;
    m_running = true;
    const unsigned session = m_session;
    m_view.ClearHistory();
    m_view.SetIndicator(Indicator::Method,
                        QString::fromLatin1(kMethodNames[static_cast<int>(SessionMethod())]));
    m_graph.Zero();
    m_httpSuccessCount = 0;
    LogTimer->start();
    // Copied whether or not "Enable Proxy" is checked: a proxy server named in the box carries
    // every GET of the session.
    const ProxyBoxes proxy = m_view.ProxySettings();
    for (auto& client : m_http) {
        client->Proxy = proxy.server;
        client->ProxyPort = proxy.port;
        client->ProxyUsername = proxy.user;
        client->ProxyPassword = proxy.password;
    }

    if (m_view.OptionChecked(Option::CycleServerList)) {
        m_cycleServers = true;
        m_view.ReloadServerList();
        m_servers = m_view.ServerListEntries();
        InitSession();
        StartServerCycle();
    } else {
        m_cycleServers = false;
        m_servers.clear();
        const QString host = m_view.HostText();
        if (!host.isEmpty()) {
            InitSession();
            m_view.SetStatus(QStringLiteral("Status: Pinging ") + host);
            m_view.AddHistory(QStringLiteral("Pinging ") + host);
            m_view.ShowPingLight(QString());
            m_pingHost = host;
            // The first probe is always a ping and is not a counted cycle.
            StartPing();
            // The probe's handlers may have let the user stop the session (an error box runs
            // events): then nothing more is started.
            if (Counts(session)) {
                Timer3->start();
                m_view.RestartSessionClock();
            }
        }
    }

    m_view.ShowIndicators();
    if (Counts(session) && m_view.OptionChecked(Option::MinimizeOnStart))
        m_view.HideMainWindow();
}

void AntiIdleSession::InitSession() {
    Timer3->setInterval(m_frequency * kMinutesToMs);
    m_cycleCount = 0;
    m_successCount = 0;
    m_cycleFailed = false;
    QString error;
    if (!m_log.Delete(&error)) {
        // The new session's lines would follow the old ones with nothing between: the user
        // learns why the old log stays. The session runs on.
        m_view.ShowError(QStringLiteral("Cannot delete the session log %1: %2")
                             .arg(QDir::toNativeSeparators(m_log.Path()), error));
    }
    m_view.SetReportTime(QStringLiteral("Session Start: ") + SessionStamp());
    m_view.SetIndicator(Indicator::Good, QString());
    m_view.InitReport(m_cycleServers ? m_servers : QStringList{m_view.HostText()}, m_cycleServers);
}

void AntiIdleSession::StartServerCycle() {
    m_view.SetIndicator(Indicator::Mode, QStringLiteral("Cycle servers"));
    if (m_servers.isEmpty()) {
        m_view.SetStatus(QStringLiteral(
            "Status: The server list is empty: there is no server to cycle through."));
        return;
    }
    m_currentServer = m_servers.first();
    // Set before the first cycle: a ping to an address is answered before RunCycle returns,
    // and its result belongs in the first server's row.
    m_serverIndex = 0;
    const unsigned session = m_session;
    RunCycle();
    // The probe's handlers may have let the user stop the session (an error box runs events).
    if (!Counts(session))
        return;
    Timer3->start();
    m_view.RestartSessionClock();
}

void AntiIdleSession::StopSession() {
    // A lookup or ping still under way is not cancelled; its result no longer counts.
    m_running = false;
    LogTimer->stop();
    Timer3->stop();
    m_view.HidePingLight();
    m_view.SetStatus(QString());
    m_view.AppendReportTime(QStringLiteral("     Session End: ") + m_view.SessionClockText());
    m_view.StopSessionClock();
    for (Indicator indicator :
         {Indicator::Time, Indicator::Good, Indicator::Mode, Indicator::Method})
        m_view.SetIndicator(indicator, QString());
    m_successCount = 0;
    if (m_view.OptionChecked(Option::ShowReport)) {
        m_view.FinishReport(m_cycleServers);
        m_view.ShowReportPanel();
    }
    m_cycleFailed = false;
    m_cycleServers = false;
}

// ---------------------------------------------------------------------------------------------
// Cycles

void AntiIdleSession::Timer3Timer() {
    if (m_cycleServers) {
        if (m_servers.isEmpty())
            return;
        ++m_serverIndex;
        if (m_serverIndex >= m_servers.size())
            m_serverIndex = 0;
        m_currentServer = m_servers.at(m_serverIndex);
    } else {
        m_currentServer = m_view.HostText();
    }
    m_cycleFailed = false;
    RunCycle();
}

int AntiIdleSession::VariedPacketSize() {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> draw(0, kLargestVariedSize);
    int size = 0;
    do
        size = draw(generator);
    while (size < kStandardPacketSize);
    return size;
}

void AntiIdleSession::RunCycle() {
    const bool connected = m_dialUp && m_dialUp->CheckConnection();
    if (!connected && !m_view.ProxyEnabled()) {
        if (m_view.ReconnectIfDisconnected() && !m_view.DisconnectAfter()) {
            m_view.AddHistory(
                QStringLiteral("Connection not detected. Attempting to reconnect..."));
            if (m_dialUp)
                m_dialUp->Connect();
        } else {
            m_view.AddHistory(QStringLiteral("Connection not detected."));
        }
        return;
    }

    ++m_cycleCount;
    m_alternateToggle = !m_alternateToggle;
    const Method method = SessionMethod();
    if (method == Method::IcmpPings || m_alternateToggle)
        m_packetSize =
            m_view.OptionChecked(Option::VaryPacketSize) ? VariedPacketSize() : kStandardPacketSize;

    const bool ping =
        method == Method::IcmpPings || (method == Method::Alternate && m_alternateToggle);
    if (ping) {
        m_view.ShowPingLight(QStringLiteral("PING"));
        m_pingHost = m_currentServer;
        StartPing();
    } else {
        m_view.ShowPingLight(QStringLiteral("HTTP GET"));
        for (auto& client : m_http)
            client->URL = m_currentServer;
        StartHttpGet();
    }
}

void AntiIdleSession::StartPing() {
    try {
        net::TPing& ping = Ping2();
        // A lookup an earlier probe left pending is abandoned as that probe's, not this one's.
        if (ping.DnsLookupPending())
            ping.CancelDnsLookup();
        m_pingSession = m_session;
        ping.SetSize(m_packetSize);
        ping.DnsLookup(m_pingHost);
    } catch (const std::exception& error) {
        // No ICMP socket could be opened: the user learns why, as from a failed echo.
        m_pingSession = m_session;
        PingFailed(QString::fromUtf8(error.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// Probe events

void AntiIdleSession::Ping2DnsLookupDone(QObject*, int Error) {
    const bool counts = Counts(m_pingSession);
    if (Error != 0) {
        // A stopped session's lookup, abandoned for a new probe: nobody waits for it.
        if (!counts && Error == net::WSAEINTR)
            return;
        m_view.SetStatus(QStringLiteral("Status: Unknown Host ") + m_pingHost);
        m_view.AddHistory(QStringLiteral("Unknown Host ") + m_pingHost);
        if (counts)
            RecordLookupFailure();
        return;
    }
    try {
        net::TPing& ping = Ping2();
        ping.SetAddress(ping.DnsResult());
        ping.Ping();
    } catch (const std::exception& error) {
        PingFailed(QString::fromUtf8(error.what()));
    }
}

void AntiIdleSession::Ping2EchoRequest(QObject*) {
    const QString text = QStringLiteral("Sending %1 bytes to ").arg(Ping2().Size()) + m_pingHost;
    m_view.SetStatus(QStringLiteral("Status: ") + text);
    m_view.AddHistory(text);
}

void AntiIdleSession::Ping2EchoReply(QObject*, int Error) {
    if (Error == 0) {
        PingFailed(Ping2().ErrorString());
        return;
    }
    const bool counts = Counts(m_pingSession);
    if (counts)
        m_view.HidePingLight();
    const int rtt = static_cast<int>(Ping2().Reply().RoundTripTime);
    const QString text = m_pingHost + QStringLiteral(" pinged in %1 msecs").arg(rtt);
    m_view.SetStatus(QStringLiteral("Status: ") + text);
    m_view.AddHistory(text);
    if (counts)
        RecordSuccess(rtt, ui::GraphKind::Ping);
}

void AntiIdleSession::PingFailed(const QString& why) {
    const bool counts = Counts(m_pingSession);
    if (counts)
        m_view.HidePingLight();
    const QString text =
        QStringLiteral("Error pinging ") + m_pingHost + QStringLiteral(" : ") + why;
    m_view.SetStatus(QStringLiteral("Status: ") + text);
    m_view.AddHistory(text);
    if (counts)
        RecordFailure();
}

// ---------------------------------------------------------------------------------------------
// Counters

int AntiIdleSession::ReportRow() const {
    return m_cycleServers ? m_serverIndex + 1 : 1;
}

void AntiIdleSession::ShowGood() {
    m_view.SetIndicator(Indicator::Good,
                        QStringLiteral("%1/%2").arg(m_successCount).arg(m_cycleCount));
}

void AntiIdleSession::RecordSuccess(int value, ui::GraphKind kind) {
    // After the stop the report is closed and the graph may be the latency monitor's.
    if (!m_running)
        return;
    try {
        m_graph.Push(value / kValuePerPixel);
        m_view.ReportAddSuccess(ReportRow(), value);
        ++m_successCount;
        ShowGood();
        m_view.DrawGraphFrame(kind);
    } catch (const std::exception&) {
        // A display that cannot be updated must not end the session.
    }
}

void AntiIdleSession::RecordFailure() {
    if (!m_running)
        return;
    m_cycleFailed = true;
    m_view.HidePingLight();
    ShowGood();
    m_view.ReportAddFailure(ReportRow());
}

void AntiIdleSession::RecordLookupFailure() {
    // An unknown host is no failed probe: it stays out of the report's failure column.
    if (!m_running || m_cycleFailed)
        return;
    m_cycleFailed = true;
    ShowGood();
}

// ---------------------------------------------------------------------------------------------
// Session log

void AntiIdleSession::LogTimerTimer() {
    if (m_view.HistoryLineCount() <= SessionLog::kMaxPanelLines)
        return;
    QString error;
    if (!m_log.Append(m_view.HistoryLines(), &error)) {
        // The panel keeps its lines; the next tick tries again.
        m_view.ShowError(QStringLiteral("Cannot write the session log %1: %2")
                             .arg(QDir::toNativeSeparators(m_log.Path()), error));
        return;
    }
    m_view.ClearHistory();
}

} // namespace kivra::antiidle
