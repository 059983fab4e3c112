#pragma once
// What an Anti-Idle session needs of the window it runs in. The engine knows no widget: it
// reads the options and drives the status line, history, lights, indicators, graph and report
// through this interface, which the main window implements and tests may replace.

#include "ui/roundgraph.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kivra::antiidle {

// The items of the "Anti-Idle Method" radio group, in order.
enum class Method { HttpGets = 0, IcmpPings = 1, Alternate = 2 };

// The method of the radio group's item `itemIndex`. No item chosen (-1, as a settings file with
// an unknown method leaves the group) reads as the first, "HTTP Gets", for the engine and the
// graph's face alike.
constexpr Method MethodOf(int itemIndex) {
    return itemIndex >= 0 && itemIndex <= 2 ? static_cast<Method>(itemIndex) : Method::HttpGets;
}

constexpr ui::GraphMethod GraphMethodOf(Method method) {
    switch (method) {
    case Method::IcmpPings:
        return ui::GraphMethod::IcmpPings;
    case Method::Alternate:
        return ui::GraphMethod::Alternate;
    case Method::HttpGets:
        break;
    }
    return ui::GraphMethod::HttpGets;
}

// The items of the Anti-Idle options check list, in order.
enum class Option { CycleServerList = 0, MinimizeOnStart = 1, VaryPacketSize = 2, ShowReport = 3 };

// What the four boxes of the proxy options hold.
struct ProxyBoxes {
    QString server, port, user, password;
};

// The session indicators of the display area.
enum class Indicator { Method, Mode, Good, Time };

class SessionView {
public:
    virtual ~SessionView() = default;

    // Status line and history panel. AddHistory puts the bullet and a space before `text`.
    virtual void SetStatus(const QString& text) = 0;
    virtual void AddHistory(const QString& text) = 0;
    virtual int HistoryLineCount() const = 0;
    virtual QStringList HistoryLines() const = 0;
    virtual void ClearHistory() = 0;

    // Option values, read at the moments the session needs them.
    virtual int MethodIndex() const = 0;
    virtual QString FrequencyText() const = 0;
    virtual QString HostText() const = 0;
    virtual bool OptionChecked(Option option) const = 0;
    virtual bool ProxyEnabled() const = 0;
    virtual ProxyBoxes ProxySettings() const = 0;
    virtual bool ReconnectIfDisconnected() const = 0;
    virtual bool DisconnectAfter() const = 0;

    // Whether the stopped light is shown: the record that no session runs.
    virtual bool StoppedLightShown() const = 0;
    // Whether the latency monitor runs (its green light is shown).
    virtual bool LatencyMonitorRunning() const = 0;
    // The switch, lights, arrow, menu items, animation, history panel and graph as a running
    // session shows them; the report panel is put away.
    virtual void ShowRunningLook() = 0;
    // The same back to the stopped look, all but the animation.
    virtual void ShowStoppedLook() = 0;
    virtual void RestartAnimation() = 0;

    virtual void SetIndicator(Indicator indicator, const QString& text) = 0;
    virtual void ShowIndicators() = 0;
    // Shows the probe light, with `caption` when it is not null, painted at once.
    virtual void ShowPingLight(const QString& caption) = 0;
    virtual void HidePingLight() = 0;
    // Draws the graph's face for the current mode and the samples; `kind` is what the newest
    // sample is.
    virtual void DrawGraphFrame(ui::GraphKind kind) = 0;

    // The session clock: restarted at 00:00:00 and shown; read as HH:MM:SS; stopped and reset.
    virtual void RestartSessionClock() = 0;
    virtual QString SessionClockText() const = 0;
    virtual void StopSessionClock() = 0;

    // The server list: reloaded from its file, then read.
    virtual void ReloadServerList() = 0;
    virtual QStringList ServerListEntries() const = 0;

    virtual void HideMainWindow() = 0;

    // The session report. Rows count from 1, one per host of InitReport.
    virtual void InitReport(const QStringList& hosts, bool cycling) = 0;
    virtual void ReportAddSuccess(int row, int value) = 0;
    virtual void ReportAddFailure(int row) = 0;
    virtual void FinishReport(bool cycling) = 0;
    virtual void ShowReportPanel() = 0;
    virtual void SetReportTime(const QString& text) = 0;
    virtual void AppendReportTime(const QString& text) = 0;

    // An error the user must see, in the application's error box.
    virtual void ShowError(const QString& message) = 0;
    // Runs a handler of a timer or the probe through the application's general error handler.
    virtual void RunGuarded(const std::function<void()>& handler) = 0;
};

// The dial-up state as Anti-Idle sees it: whether a connection is established, and the
// Connect command that dials again.
class DialUpLink {
public:
    virtual ~DialUpLink() = default;
    virtual bool CheckConnection() = 0;
    virtual void Connect() = 0;
};

} // namespace kivra::antiidle
