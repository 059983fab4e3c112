// The window's side of the dial-up manager: the "&Dial-Up" menu's commands, the Dial-Up Options
// panel it reads, and the running tools it stops before hanging up.

#include "app/mainform.h"
#include "dialup/countdown.h"
#include "ui/errors.h"
#include "ui/services.h"

#include <QAction>
#include <utility>

namespace kivra::app {

void TMainForm::FillDialUpEntries() {
    m_dialUp->FillDialUpEntries();
}
bool TMainForm::CheckConnection() {
    return m_dialUp->CheckConnection();
}
void TMainForm::DialConnection() {
    m_dialUp->DialConnection();
}

void TMainForm::Connect1Click() {
    m_dialUp->Connect1Click();
}
void TMainForm::Cancel1Click() {
    m_dialUp->Cancel1Click();
}
void TMainForm::Disconnect1Click() {
    m_dialUp->Disconnect1Click();
}
void TMainForm::CheckforConnection1Click() {
    m_dialUp->CheckforConnection1Click();
}

void TMainForm::EnableCommand(dialup::DialUpCommand command, bool enabled) {
    // Only these three commands have a control, and there is no default, so any other value
    // changes nothing.
    switch (command) {
    case dialup::DialUpCommand::Connect:
        Connect1->setEnabled(enabled);
        break;
    case dialup::DialUpCommand::CancelConnect:
        Cancel1->setEnabled(enabled);
        break;
    case dialup::DialUpCommand::Disconnect:
        Disconnect1->setEnabled(enabled);
        break;
    }
}

bool TMainForm::CommandEnabled(dialup::DialUpCommand command) const {
    switch (command) {
    case dialup::DialUpCommand::Connect:
        return Connect1->isEnabled();
    case dialup::DialUpCommand::CancelConnect:
        return Cancel1->isEnabled();
    case dialup::DialUpCommand::Disconnect:
        return Disconnect1->isEnabled();
    }
    // A value outside the three commands reads as disabled.
    return false;
}

void TMainForm::SetEntries(const QStringList& entries) {
    cb_RasConnect->clear();
    // The user name and password are cleared whenever the entries are refilled, so the fields keep
    // nothing typed for an earlier list.
    edt_RasUserName->clear();
    edt_RasPassword->clear();
    cb_RasConnect->addItems(entries);
    // The first entry is selected when there is one; -1 leaves the combo box with no current
    // entry.
    cb_RasConnect->setCurrentIndex(entries.isEmpty() ? -1 : 0);
}

QString TMainForm::ChosenEntry() const {
    return cb_RasConnect->currentText();
}
QString TMainForm::UserName() const {
    return edt_RasUserName->text();
}
QString TMainForm::Password() const {
    return edt_RasPassword->text();
}
std::int64_t TMainForm::DisconnectMinutes() const {
    // The spin box's int value is widened to 64 bits for the caller.
    return se_RasDisc->value();
}
bool TMainForm::StartAntiIdleOnConnect() const {
    return cb_RasAIStrt->isChecked();
}

void TMainForm::ShowWarning(const QString& text) {
    m_services.ShowMessage(QString::fromLatin1(ui::kProductCaption), text,
                           ui::MessageIcon::Warning);
}

bool TMainForm::AskToDisconnect() {
    // A new countdown for every auto-disconnect; unanswered, it keeps the line.
    bool confirmed = false;
    // The dialog is given confirmed by reference, and confirmed is read only after ExecDialog
    // returns.
    dialup::Tfrm_Disc countdown(confirmed);
    m_services.ExecDialog(countdown);
    return confirmed;
}

void TMainForm::StopRunningTools() {
    // Each tool is paired with its green light and its button handler. A visible light means the
    // tool runs, so calling the handler stops it.
    const std::pair<QLabel*, void (TMainForm::*)()> tools[] = {
        {img_AIGreen, &TMainForm::btn_AntiIdleClick}, {img_FngGreen, &TMainForm::btn_FingerClick},
        {img_LatGreen, &TMainForm::btn_LatencyClick}, {img_PngGreen, &TMainForm::btn_PingClick},
        {img_TrcGreen, &TMainForm::btn_TraceClick},
    };
    for (const auto& [light, stop] : tools)
        if (!light->isHidden())
            (this->*stop)();
}

// This is the same light test StopRunningTools uses for Anti-Idle.
bool TMainForm::AntiIdleRunning() const {
    return !img_AIGreen->isHidden();
}

void TMainForm::StartAntiIdle() {
    // StopRunningTools calls this same handler to stop a session, so it starts one only when none
    // is running.
    btn_AntiIdleClick();
}

} // namespace kivra::app
