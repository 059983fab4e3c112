#pragma once
// The Traceroute panel: traces the route to one host with MSTrace1 and writes a line per hop
// and a summary into re_Trace, with the progress bar Gauge1 beside the status line. Its switch,
// lights and options live in the window, reached through ToolHost.

#include "tools/toolhost.h"

#include <QFrame>
#include <memory>

class QHeaderView;
class QLineEdit;
class QPlainTextEdit;

namespace kivra::net {
class TMSTrace;
} // namespace kivra::net

namespace kivra::ui {
class TCaptionLabel;
class TGauge;
class TImageButton;
} // namespace kivra::ui

namespace kivra::tools {

class TTracePanel : public QFrame {
    Q_OBJECT
public:
    // Gauge1 is the window's, beside the status line.
    TTracePanel(ToolHost& host, QWidget* parent);
    ~TTracePanel() override;

    // ---- Handlers ----
    // The switch and Tools > "&Traceroute": opens the panel, or closes it.
    void btn_TraceClick();
    // Trace: starts a trace.
    void btn_TrcYesClick();
    // Cancel: stops a running trace.
    void btn_TrcNoClick();
    void MSTrace1Test(QObject* Sender);
    void MSTrace1Data(QObject* Sender, int Status);
    void MSTrace1Finished(QObject* Sender);
    void MSTrace1Error(QObject* Sender, int Error, const QString& Msg);

    net::TMSTrace& MSTrace1() { return *m_trace; }

    // ---- Controls ----
    QLineEdit* edt_TrcHost = nullptr;
    ui::TImageButton* btn_TrcYes = nullptr;
    ui::TCaptionLabel* lbl_TrcTrace = nullptr;
    ui::TImageButton* btn_TrcNo = nullptr;
    ui::TCaptionLabel* lbl_TrcCancel = nullptr;
    QHeaderView* TraceHeader = nullptr;
    QPlainTextEdit* re_Trace = nullptr;
    // The window's progress bar beside the status line, which the trace drives.
    ui::TGauge* Gauge1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddLine(const QString& text);
    void Guarded(void (TTracePanel::*handler)());

    ToolHost& m_host;
    std::unique_ptr<net::TMSTrace> m_trace;
};

} // namespace kivra::tools
