// The window's side of the ping tool and the latency monitor: their switches, their entries in
// the tool column, the options they read and the display area the monitor draws in, as
// tools::ToolHost asks for them.

#include "app/mainform.h"
#include "tools/latency.h"
#include "tools/pingpanel.h"
#include "ui/animate.h"
#include "ui/graphimage.h"

#include <QAction>

namespace kivra::app {

void TMainForm::BuildTools() {
    m_latency = std::make_unique<tools::TLatencyMonitor>(*this, m_graph);
}

void TMainForm::btn_PingClick() {
    pnl_Ping->btn_PingClick();
}

void TMainForm::btn_LatencyClick() {
    m_latency->btn_LatencyClick();
}

bool TMainForm::ToolRunning(tools::Tool tool) const {
    return !(tool == tools::Tool::Ping ? img_PngGreen : img_LatGreen)->isHidden();
}

void TMainForm::ShowToolState(tools::Tool tool, bool running) {
    const bool ping = tool == tools::Tool::Ping;
    (ping ? img_PngGreen : img_LatGreen)->setVisible(running);
    (ping ? img_PngRed : img_LatRed)->setVisible(!running);
    (ping ? btn_Ping : btn_Latency)->SetPicture(il_Switches.Image(running ? 1 : 0));
}

void TMainForm::ShowOptionsArrow(tools::Tool tool, bool shown) {
    (tool == tools::Tool::Ping ? img_PngArrow : img_LatArrow)->setVisible(shown);
}

void TMainForm::OpenToolOptions(tools::Tool tool) {
    if (tool == tools::Tool::Ping)
        img_PngArrowClick();
    else
        img_LatArrowClick();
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
