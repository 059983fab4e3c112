// The window's side of the tools: their switches, their entries in the tool column, the options
// they read, the save dialog and the display area the monitor draws in, as tools::ToolHost asks for
// them.

#include "app/mainform.h"
#include "tools/fingerpanel.h"
#include "tools/latency.h"
#include "tools/pingpanel.h"
#include "tools/tracepanel.h"
#include "ui/animate.h"
#include "ui/errors.h"
#include "ui/graphimage.h"
#include "ui/services.h"

#include <QAction>
#include <QMessageBox>
#include <cstdlib>

namespace kivra::app {

TMainForm::ToolEntry TMainForm::ToolLights(tools::Tool tool) const {
    switch (tool) {
    case tools::Tool::Ping:
        return {btn_Ping, img_PngRed, img_PngGreen, img_PngArrow};
    case tools::Tool::Latency:
        return {btn_Latency, img_LatRed, img_LatGreen, img_LatArrow};
    case tools::Tool::Trace:
        break;
    case tools::Tool::Finger:
        return {btn_Finger, img_FngRed, img_FngGreen, nullptr};
    }
    return {btn_Trace, img_TrcRed, img_TrcGreen, img_TrcArrow};
}

void TMainForm::BuildTools() {
    m_latency = std::make_unique<tools::TLatencyMonitor>(*this, m_graph);
}

void TMainForm::btn_PingClick() {
    pnl_Ping->btn_PingClick();
}

void TMainForm::btn_TraceClick() {
    pnl_Trace->btn_TraceClick();
}

void TMainForm::btn_FingerClick() {
    pnl_Finger->btn_FingerClick();
}

void TMainForm::btn_LatencyClick() {
    m_latency->btn_LatencyClick();
}

ui::TGauge& TMainForm::Gauge() {
    return *Gauge1;
}

QString TMainForm::ExecSaveDialog(const ui::SaveFileDialog& dialog) {
    return m_services.GetSaveFileName(dialog);
}

bool TMainForm::ToolRunning(tools::Tool tool) const {
    return !ToolLights(tool).green->isHidden();
}

void TMainForm::ShowToolState(tools::Tool tool, bool running) {
    const ToolEntry entry = ToolLights(tool);
    entry.green->setVisible(running);
    entry.red->setVisible(!running);
    entry.button->SetPicture(il_Switches.Image(running ? 1 : 0));
}

void TMainForm::ShowOptionsArrow(tools::Tool tool, bool shown) {
    // The finger tool has no options arrow.
    if (ui::TImageButton* arrow = ToolLights(tool).arrow)
        arrow->setVisible(shown);
}

void TMainForm::OpenToolOptions(tools::Tool tool) {
    switch (tool) {
    case tools::Tool::Ping:
        img_PngArrowClick();
        break;
    case tools::Tool::Latency:
        img_LatArrowClick();
        break;
    case tools::Tool::Trace:
        img_TrcArrowClick();
        break;
    case tools::Tool::Finger:
        break;
    }
}

void TMainForm::ShowWideBackground() {
    img_Bg2->show();
}

int TMainForm::PingPacketSize() const {
    return se_PngBytes->value();
}
void TMainForm::SetPingPacketSize(int bytes) {
    se_PngBytes->setValue(bytes);
}
int TMainForm::PingTimeoutSeconds() const {
    return se_PngTO->value();
}
QString TMainForm::LatencyHost() const {
    return edt_LatHost->text();
}
int TMainForm::LatencyTimeoutSeconds() const {
    return se_LatTO->value();
}
int TMainForm::LatencyIntervalMsecs() const {
    return se_LatInterval->value();
}
int TMainForm::TracePacketSize() const {
    return se_TrcBytes->value();
}
int TMainForm::TraceTimeoutSeconds() const {
    return se_TrcTO->value();
}
bool TMainForm::TraceTestPacket() const {
    return cb_TrcTestPack->isChecked();
}
int TMainForm::TraceModeIndex() const {
    return rg_TrcMode->ItemIndex();
}

bool TMainForm::AskAbortOrIgnore(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ui::kProductCaption), text,
                    QMessageBox::Abort | QMessageBox::Ignore, this);
    // Only a deliberate Abort ends the program; dismissing the box goes on without ICMP.
    box.setEscapeButton(QMessageBox::Ignore);
    return m_services.ExecDialog(box) == QMessageBox::Abort;
}

void TMainForm::AbortProgram() {
    // At once: nothing is saved, as when the program could not start.
    std::_Exit(EXIT_FAILURE);
}

void TMainForm::ShowLatencyDisplay(bool running) {
    // A running monitor's options and Anti-Idle stay out of reach until it stops.
    Latency1->setEnabled(!running);
    AntiIdle1->setEnabled(!running);
    OptLatency1->setEnabled(!running);
    if (running) {
        anm_CL->Stop();
        anm_CL->hide();
        img_AIGraph->show();
        return;
    }
    RestartAnimation();
    img_AIGraph->Clear();
    img_AIGraph->hide();
    img_LatGraph->Clear();
    img_LatGraph->hide();
}

ui::TGraphImage& TMainForm::AntiIdleGraphImage() {
    return *img_AIGraph;
}
ui::TGraphImage& TMainForm::LatencyGraphImage() {
    return *img_LatGraph;
}

} // namespace kivra::app
