// The main window's side of Anti-Idle: the start/stop switch and the look of a running
// session, the options and controls the engine reads, the round graph's pictures and the
// report panel, as antiidle::SessionView asks for them.

#include "antiidle/antiidle.h"
#include "antiidle/reportpanel.h"
#include "app/mainform.h"
#include "app/tikclock.h"
#include "ui/animate.h"
#include "ui/errors.h"
#include "ui/graphimage.h"

#include <QAction>
#include <QFrame>
#include <QTextBlock>
#include <QTextDocument>

namespace kivra::app {

namespace {

// Anti-Idle reaches the dial-up manager through the window.
class WindowDialUpLink : public antiidle::DialUpLink {
public:
    // The form is held by reference, so the link is valid only while the form lives; BuildAntiIdle
    // keeps it in the form's own m_windowDialUp.
    explicit WindowDialUpLink(TMainForm& form) : m_form(form) {}
    // Both calls are passed straight on to the form, and the link keeps no state of its own.
    bool CheckConnection() override { return m_form.CheckConnection(); }
    void Connect() override { m_form.DialUp().ConnectCommand(); }

private:
    TMainForm& m_form;
};

} // namespace

// The window's link is made first and kept so that SetDialUpLink can fall back to it. The session
// gets the form as its view, the shared round graph, and the session log and scratch files.
void TMainForm::BuildAntiIdle() {
    m_windowDialUp = std::make_unique<WindowDialUpLink>(*this);
    m_antiIdle = std::make_unique<antiidle::AntiIdleSession>(
        *this, m_graph, antiidle::SessionFiles{m_files.SessionLogFile(), m_files.ScratchFiles()});
    m_antiIdle->SetDialUpLink(m_windowDialUp.get());
}

void TMainForm::SetDialUpLink(antiidle::DialUpLink* link) {
    // A null link puts back the link made in BuildAntiIdle, so the session is not left without
    // one.
    m_antiIdle->SetDialUpLink(link ? link : m_windowDialUp.get());
}

void TMainForm::btn_AntiIdleClick() {
    // StopRunningTools and StartAntiIdle also reach the session only through this method.
    m_antiIdle->btn_AntiIdleClick();
}

// ---- History and options --------------------------------------------------------------------

int TMainForm::HistoryLineCount() const {
    const QTextDocument* document = re_History->document();
    // An empty QTextDocument still reports one block, so emptiness is tested first: an empty
    // history counts 0 lines, not 1.
    return document->isEmpty() ? 0 : document->blockCount();
}

QStringList TMainForm::HistoryLines() const {
    QStringList lines;
    // For the same reason, an empty history gives an empty list rather than one empty line.
    if (re_History->document()->isEmpty())
        return lines;
    for (QTextBlock block = re_History->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TMainForm::ClearHistory() {
    re_History->clear();
}

int TMainForm::MethodIndex() const {
    return rg_AIMethod->ItemIndex();
}
QString TMainForm::FrequencyText() const {
    return edt_AIFreq->text();
}
QString TMainForm::HostText() const {
    return edt_AIHost->text();
}
bool TMainForm::OptionChecked(antiidle::Option option) const {
    // The option's enum value is used as the item index in the check list, so the enum's order
    // must match the list's items.
    return cb_AIOptions->Checked(static_cast<int>(option));
}
bool TMainForm::ProxyEnabled() const {
    return cb_PxyEnable->isChecked();
}
antiidle::ProxyBoxes TMainForm::ProxySettings() const {
    // The order is server, port, user, password, matching antiidle::ProxyBoxes' members.
    return {edt_PxyServer->text(), edt_PxyPort->text(), edt_PxyUser->text(), edt_PxyPass->text()};
}
bool TMainForm::ReconnectIfDisconnected() const {
    return cb_RasRCID->isChecked();
}
bool TMainForm::DisconnectAfter() const {
    return cb_RasDisc->isChecked();
}

// ---- Lights, switch and indicators ----------------------------------------------------------

bool TMainForm::StoppedLightShown() const {
    // The red light stands for the stopped state: ShowStoppedLook shows it and ShowRunningLook
    // hides it.
    return !img_AIRed->isHidden();
}

bool TMainForm::LatencyMonitorRunning() const {
    // The latency monitor counts as running while its green light is visible; DrawGraphFrame uses
    // this to pick the scale and the picture to draw on.
    return !img_LatGreen->isHidden();
}

void TMainForm::ShowRunningLook() {
    // The previous session's report is taken down, and the wide background is redrawn only if the
    // report was showing.
    if (!pnl_AIReport->isHidden()) {
        pnl_AIReport->hide();
        UpdateWideBackground();
    }
    img_AIGreen->show();
    // Switch picture 1 is the running position; ShowStoppedLook sets picture 0.
    btn_AntiIdle->SetPicture(il_Switches.Image(1));
    img_AIGraph->show();
    img_AIRed->hide();
    // Options cannot change while a session runs.
    img_AIArrow->hide();
    // These menu entries stay disabled until ShowStoppedLook enables them again.
    OptAntiIdle1->setEnabled(false);
    AntiIdle1->setEnabled(false);
    Latency1->setEnabled(false);
    // The animation is stopped and hidden here; RestartAnimation shows it again.
    anm_CL->Stop();
    anm_CL->hide();
    pnl_History->raise();
    // This file sets AISessionRunning only in the two look methods, so it follows the look.
    AISessionRunning = true;
}

void TMainForm::ShowStoppedLook() {
    img_AIArrow->show();
    btn_AntiIdle->SetPicture(il_Switches.Image(0));
    img_AIRed->show();
    img_AIGreen->hide();
    // The picture is cleared before it is hidden, so the next session starts on an empty face.
    img_AIGraph->Clear();
    img_AIGraph->hide();
    OptAntiIdle1->setEnabled(true);
    AntiIdle1->setEnabled(true);
    Latency1->setEnabled(true);
    pnl_History->lower();
    AISessionRunning = false;
}

void TMainForm::RestartAnimation() {
    anm_CL->show();
    // The animation is always made visible, but it is played only while m_animationOpen is set.
    if (m_animationOpen)
        anm_CL->Play(1, 41, 0);
}

void TMainForm::SetIndicator(antiidle::Indicator indicator, const QString& text) {
    // Any indicator other than Method, Mode or Good writes to TimeLBL, so a new Indicator value
    // lands on the time label unless it is added here.
    QLabel* label = indicator == antiidle::Indicator::Method ? lbl_Method
                    : indicator == antiidle::Indicator::Mode ? ModeLBL
                    : indicator == antiidle::Indicator::Good ? GoodLBL
                                                             : TimeLBL;
    label->setText(text);
}

void TMainForm::ShowIndicators() {
    for (QLabel* label : {GoodLBL, ModeLBL, TimeLBL, lbl_Method})
        label->show();
}

void TMainForm::ShowPingLight(const QString& caption) {
    // A null caption keeps the light's current text, while an empty but non-null one clears it.
    if (!caption.isNull())
        PingLight->setText(caption);
    PingLight->show();
    // The probe that follows blocks the window: the light is painted first.
    PingLight->repaint();
}

void TMainForm::HidePingLight() {
    PingLight->hide();
}

void TMainForm::DrawGraphFrame(ui::GraphKind kind) {
    const bool latency = LatencyMonitorRunning();
    const ui::GraphMethod method = antiidle::GraphMethodOf(antiidle::MethodOf(MethodIndex()));
    // The scale and the alternating plot both depend on the latency monitor and on the method
    // chosen by index, so every frame redraws the face for the current pair.
    const bool alternating = ui::PlotAlternates(latency, method);

    ui::RoundGraph::DrawFace(img_AIGraph->Picture(), ui::ScaleFor(latency, method));
    // While Anti-Idle runs the trace goes on the face; otherwise the latency monitor's picture,
    // laid over the face, carries it.
    ui::TGraphImage* plotted = img_AIGreen->isHidden() ? img_LatGraph : img_AIGraph;
    m_graph.Plot(plotted->Picture(), kind, alternating);
    const QString description = m_graph.Describe(kind, alternating);
    // When the latency picture carries the trace, the face is described only as the scale and the
    // trace's description goes to the latency picture.
    if (plotted == img_LatGraph) {
        img_AIGraph->Present(QStringLiteral("Latency scale"));
        img_LatGraph->Present(description);
    } else {
        img_AIGraph->Present(description);
    }
}

// ---- Session clock, server list, window -----------------------------------------------------

void TMainForm::RestartSessionClock() {
    TickingClock1->Reset();
    TickingClock1->Enabled = true;
}

QString TMainForm::SessionClockText() const {
    return TickingClock1->Text();
}

void TMainForm::StopSessionClock() {
    // The clock is disabled before it is reset, the reverse of RestartSessionClock's order.
    TickingClock1->Enabled = false;
    TickingClock1->Reset();
}

void TMainForm::ReloadServerList() {
    // LoadServerList leaves the list box untouched when the file cannot be read.
    LoadServerList();
}

QStringList TMainForm::ServerListEntries() const {
    // The hosts come in list-box order and include any that were added but not yet saved to the
    // file.
    QStringList hosts;
    for (int i = 0; i < ListBox1->count(); ++i)
        hosts.append(ListBox1->item(i)->text());
    return hosts;
}

void TMainForm::HideMainWindow() {
    hide();
}

void TMainForm::ShowError(const QString& message) {
    ReportError(message);
}

void TMainForm::RunGuarded(const std::function<void()>& handler) {
    ui::RunHandler(m_services, handler);
}

// ---- Report panel ---------------------------------------------------------------------------

void TMainForm::InitReport(const QStringList& hosts, bool cycling) {
    pnl_AIReport->InitReport(hosts, cycling);
}
void TMainForm::ReportAddSuccess(int row, int value) {
    pnl_AIReport->AddSuccess(row, value);
}
void TMainForm::ReportAddFailure(int row) {
    pnl_AIReport->AddFailure(row);
}
void TMainForm::FinishReport(bool cycling) {
    pnl_AIReport->FinishReport(cycling);
}
void TMainForm::SetReportTime(const QString& text) {
    pnl_AIReport->SetTimeText(text);
}
void TMainForm::AppendReportTime(const QString& text) {
    // The panel's current time text is read and set back with the new text at its end, whereas
    // SetReportTime replaces it.
    pnl_AIReport->SetTimeText(pnl_AIReport->TimeText() + text);
}

void TMainForm::ShowReportPanel() {
    // The second background goes under the report, and the panel is raised above the other panels
    // before it appears.
    img_Bg2->show();
    pnl_AIReport->raise();
    pnl_AIReport->show();
}

} // namespace kivra::app
