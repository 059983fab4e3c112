#pragma once
// The latency monitor: pings one host at a fixed interval with Ping4, one ping per tick of
// LatTimer, and plots the round-trip times on the round graph Anti-Idle also uses. It has no
// panel: its switch, lights, options and graph pictures are the window's, reached through
// ToolHost. It never runs together with an Anti-Idle session.

#include "tools/toolhost.h"

#include <QObject>
#include <memory>

class QTimer;

namespace kivra::net {
class TPing;
} // namespace kivra::net

namespace kivra::ui {
class RoundGraph;
} // namespace kivra::ui

namespace kivra::tools {

class TLatencyMonitor : public QObject {
public:
    // Milliseconds per pixel of a stored sample.
    static constexpr int kMsecsPerPixel = 40;

    // `graph` holds the samples shared with Anti-Idle.
    TLatencyMonitor(ToolHost& host, ui::RoundGraph& graph, QObject* parent = nullptr);
    ~TLatencyMonitor() override;

    // ---- Handlers ----
    // The switch and Tools > "&Latency": starts the monitor, or stops it.
    void btn_LatencyClick();
    void Ping4DnsLookupDone(QObject* Sender, int Error);
    void LatTimerTimer();
    void Ping4EchoRequest(QObject* Sender);
    void Ping4EchoReply(QObject* Sender, int Error);
    // Stores a round trip of `msecs` as the newest sample and plots the samples.
    void RecordLatency(int msecs);

    // The echo component, opened at the first start. Throws net::TICMPException when no ICMP
    // socket can be opened.
    net::TPing& Ping4();
    QTimer* LatTimer = nullptr;

private:
    void Start();
    void Stop();
    bool Running() const { return m_host.ToolRunning(Tool::Latency); }

    ToolHost& m_host;
    ui::RoundGraph& m_graph;
    std::unique_ptr<net::TPing> m_ping;
    bool m_pinging = false;
    // Increased by every start and stop; a handler that let events run goes on only while it
    // is unchanged.
    int m_start = 0;
};

} // namespace kivra::tools
