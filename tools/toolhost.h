#pragma once
// What the tools of this folder (the ping, traceroute and finger panels, the latency monitor, the
// Resolve and ISP Tree panels) need of the window they live in: the status line, the boxes the
// user answers, the file-save dialog, their entries in the tool column, the second background
// picture, the options values they read and, for the monitor, the display area. The main window
// implements it; tests may replace it.

#include "ui/roundgraph.h"
#include "ui/services.h"

#include <QString>
#include <functional>

namespace kivra::ui {
class TGauge;
class TGraphImage;
} // namespace kivra::ui

namespace kivra::tools {

// The tools of this folder that have an entry in the tool column.
enum class Tool { Ping, Latency, Trace, Finger };

class ToolHost {
public:
    virtual ~ToolHost() = default;

    // The status line, painted at once: a blocking ping usually follows.
    virtual void SetStatus(const QString& text) = 0;
    // A warning box with an OK button.
    virtual void ShowWarning(const QString& text) = 0;
    // Runs a handler the event loop calls through the application's general error handler.
    virtual void RunGuarded(const std::function<void()>& handler) = 0;
    // The progress bar beside the status line, shared by the tools that sweep.
    virtual ui::TGauge& Gauge() = 0;
    // The file-save dialog: the chosen file's path, or empty when cancelled.
    virtual QString ExecSaveDialog(const ui::SaveFileDialog& dialog) = 0;

    // ---- The tool's entry in the tool column ----
    // Whether the tool's green light is shown: the record that it runs (or, for the ping tool,
    // that its panel is open).
    virtual bool ToolRunning(Tool tool) const = 0;
    // Lights and switch picture of a running or a stopped tool.
    virtual void ShowToolState(Tool tool, bool running) = 0;
    virtual void ShowOptionsArrow(Tool tool, bool shown) = 0;
    // As a click on the tool's options arrow.
    virtual void OpenToolOptions(Tool tool) = 0;

    // ---- The second background picture behind the wide panels ----
    virtual void ShowWideBackground() = 0;
    // Hides it unless a wide panel is still in use.
    virtual void UpdateWideBackground() = 0;

    // ---- Options, read when a tool needs them ----
    virtual int PingPacketSize() const = 0;
    virtual void SetPingPacketSize(int bytes) = 0;
    virtual int PingTimeoutSeconds() const = 0;
    virtual QString LatencyHost() const = 0;
    virtual int LatencyTimeoutSeconds() const = 0;
    virtual int LatencyIntervalMsecs() const = 0;
    virtual int TracePacketSize() const = 0;
    virtual int TraceTimeoutSeconds() const = 0;
    virtual bool TraceTestPacket() const = 0;
    // The chosen mode: 0 asynchronous, 1 blocking, -1 none.
    virtual int TraceModeIndex() const = 0;

    // ---- The display area, for the latency monitor ----
    virtual bool AntiIdleRunning() const = 0;
    // The animation, the Anti-Idle graph picture and the menu items as a running monitor shows
    // them (`running`), or back as a stopped one leaves them, the graph pictures cleared and
    // hidden.
    virtual void ShowLatencyDisplay(bool running) = 0;
    // Draws the graph's face for the current mode and the samples, as Anti-Idle does.
    virtual void DrawGraphFrame(ui::GraphKind kind) = 0;
    virtual ui::TGraphImage& AntiIdleGraphImage() = 0;
    virtual ui::TGraphImage& LatencyGraphImage() = 0;
};

} // namespace kivra::tools
