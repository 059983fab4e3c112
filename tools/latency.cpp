/*
 * Runs the latency monitor. Start clears the shared graph samples and looks up the configured
 * host. The lookup handler then sets the address and starts LatTimer, and each tick sends one
 * blocking ping, whose reply handler writes the status and pushes the round trip onto the graph.
 * Ping4 is made on first use. m_start advances on every start and stop, so a handler that let
 * events run returns once m_start differs from the value it read.
 */
#include "tools/latency.h"

#include "net/ping.h"
#include "ui/graphimage.h"
#include "ui/roundgraph.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kivra::tools {

TLatencyMonitor::TLatencyMonitor(ToolHost& host, ui::RoundGraph& graph, QObject* parent)
    : QObject(parent), m_host(host), m_graph(graph) {
    // Ticks reach LatTimerTimer through the host's RunGuarded.
    LatTimer = new QTimer(this);
    connect(LatTimer, &QTimer::timeout, this,
            [this] { m_host.RunGuarded([this] { LatTimerTimer(); }); });
}

TLatencyMonitor::~TLatencyMonitor() {
    // Keeps a lookup report from reaching the monitor while it is being destroyed.
    if (m_ping)
        m_ping->OnDnsLookupDone = nullptr;
}

net::TPing& TLatencyMonitor::Ping4() {
    if (!m_ping) {
        auto ping = std::make_unique<net::TPing>();
        // These are the defaults: 56 bytes, 4000 ms and TTL 64. Start replaces the timeout with
        // the one from the options.
        ping->SetSize(56);
        ping->SetTimeout(4000);
        ping->SetTTL(64);
        // Only the lookup report goes through RunGuarded; the echo events call their handlers
        // directly.
        ping->OnDnsLookupDone = [this](QObject* sender, int error) {
            m_host.RunGuarded([=, this] { Ping4DnsLookupDone(sender, error); });
        };
        ping->OnEchoRequest = [this](QObject* sender) { Ping4EchoRequest(sender); };
        ping->OnEchoReply = [this](QObject* sender, int error) { Ping4EchoReply(sender, error); };
        m_ping = std::move(ping);
    }
    return *m_ping;
}

void TLatencyMonitor::btn_LatencyClick() {
    // While Anti-Idle runs, the switch does nothing, since the two share the graph.
    if (m_host.AntiIdleRunning())
        return;
    if (Running())
        Stop();
    else
        Start();
}

void TLatencyMonitor::Start() {
    // Without a host, the options open instead and nothing starts.
    if (m_host.LatencyHost().isEmpty()) {
        m_host.OpenToolOptions(Tool::Latency);
        return;
    }
    // Opened before anything changes: without an ICMP socket the monitor stays stopped.
    net::TPing& ping = Ping4();
    ++m_start;
    const int start = m_start;
    m_host.ShowToolState(Tool::Latency, true);
    m_host.ShowOptionsArrow(Tool::Latency, false);
    m_host.ShowLatencyDisplay(true);
    const QPointer<TLatencyMonitor> self(this);
    // Events run after each zeroed sample, so a stop or a restart can arrive midway; the check
    // below then leaves the display to it.
    for (int& sample : m_graph.GraphSamples()) {
        sample = 0;
        QCoreApplication::processEvents();
        if (!self)
            return;
    }
    // Stopped (or stopped and started again) while the samples were cleared: the display
    // belongs to the stop now.
    if (!Running() || start != m_start)
        return;
    m_host.DrawGraphFrame(ui::GraphKind::Ping);
    m_host.LatencyGraphImage().show();
    // The option is in seconds, so 5 gives 5000 ms.
    ping.SetTimeout(m_host.LatencyTimeoutSeconds() * 1000);
    LatTimer->setInterval(m_host.LatencyIntervalMsecs());
    // The timer is not started here: Ping4DnsLookupDone starts it once the host is resolved.
    ping.DnsLookup(m_host.LatencyHost());
}

void TLatencyMonitor::Stop() {
    ++m_start;
    LatTimer->stop();
    m_host.ShowToolState(Tool::Latency, false);
    m_host.ShowLatencyDisplay(false);
    m_host.ShowOptionsArrow(Tool::Latency, true);
    m_host.SetStatus(QStringLiteral("Status:"));
}

void TLatencyMonitor::Ping4DnsLookupDone(QObject*, int Error) {
    const QPointer<TLatencyMonitor> self(this);
    QCoreApplication::processEvents();
    // A lookup that ends after the stop starts nothing.
    if (!self || !Running())
        return;
    // On failure the timer is never started, so no ping is sent.
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: Unknown Host ") + m_host.LatencyHost());
        return;
    }
    net::TPing& ping = Ping4();
    m_host.SetStatus(QStringLiteral("Status: Lookup complete: ") + m_host.LatencyHost() +
                     QStringLiteral(" (") + ping.DnsResult() + QLatin1Char(')'));
    ping.SetAddress(ping.DnsResult());
    LatTimer->start();
}

void TLatencyMonitor::LatTimerTimer() {
    // The reply handler lets events run; a tick arriving then waits for the next one instead
    // of nesting another blocking ping inside it.
    if (!Running() || m_pinging)
        return;
    m_pinging = true;
    const QPointer<TLatencyMonitor> self(this);
    try {
        // Ping blocks, and its reply handler lets events run, so the monitor may be deleted inside
        // it. The flag is reset only while the monitor still exists, and the exception goes on to
        // the caller.
        Ping4().Ping();
    } catch (...) {
        if (self)
            m_pinging = false;
        throw;
    }
    if (self)
        m_pinging = false;
}

void TLatencyMonitor::Ping4EchoRequest(QObject*) {
    m_host.SetStatus(QStringLiteral("Status: Sending %1 bytes to ").arg(Ping4().Size()) +
                     m_host.LatencyHost());
}

void TLatencyMonitor::Ping4EchoReply(QObject*, int Error) {
    const QPointer<TLatencyMonitor> self(this);
    const int start = m_start;
    // The round trip and the error text are read before events run, since the component's reply
    // may be replaced meanwhile.
    const int t = static_cast<int>(Ping4().Reply().RoundTripTime);
    const QString errorText = Error != 0 ? QString() : Ping4().ErrorString();
    QCoreApplication::processEvents();
    // After a stop the samples and the status line may be Anti-Idle's: a late reply keeps out.
    if (!self || !Running() || start != m_start)
        return;
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: ") + m_host.LatencyHost() +
                         QStringLiteral(" successfully pinged in %1 msecs").arg(t));
        try {
            RecordLatency(t);
        } catch (...) {
            // A failed plot costs one sample's picture; the monitor goes on.
        }
    } else {
        m_host.SetStatus(QStringLiteral("Status: Error pinging ") + m_host.LatencyHost() +
                         QStringLiteral(" : ") + errorText);
    }
    QCoreApplication::processEvents();
}

void TLatencyMonitor::RecordLatency(int msecs) {
    // Integer division, so a 130 ms round trip is stored as 3 pixels.
    m_graph.Push(msecs / kMsecsPerPixel);
    ui::TGraphImage& plot = m_host.LatencyGraphImage();
    // The picture is cleared to transparent before the samples are plotted again.
    plot.Picture().fill(Qt::transparent);
    m_host.AntiIdleGraphImage().repaint();
    m_graph.Plot(plot.Picture(), ui::GraphKind::Ping, false);
    plot.Present(m_graph.Describe(ui::GraphKind::Ping, false));
}

} // namespace kivra::tools
