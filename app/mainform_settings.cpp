// Moving the options between the settings file and the controls of the options panels, and the
// "Save changes to ...?" question every options panel asks.

#include "app/inifile.h"
#include "app/mainform.h"
#include "app/password.h"

#include <QCoreApplication>
#include <QScrollArea>

namespace kivra::app {

namespace {

const QString kAntiIdle = QStringLiteral("Anti-Idle Options");
const QString kLatency = QStringLiteral("Latency Test");
const QString kPing = QStringLiteral("Ping Options");
const QString kTrace = QStringLiteral("Traceroute Options");
const QString kDialUp = QStringLiteral("Dial-Up Options");
const QString kProxy = QStringLiteral("Proxy Options");
const QString kGeneral = QStringLiteral("General");

constexpr int kOptionItems = 4;

} // namespace

void TMainForm::LoadSettings() {
    const IniFile ini(SettingsPath());

    rg_AIMethod->SetItemIndex(ini.ReadInteger(kAntiIdle, QStringLiteral("Method"), 0));
    edt_AIFreq->setText(ini.ReadString(kAntiIdle, QStringLiteral("Frequecy"), QString()));
    edt_AIHost->setText(ini.ReadString(kAntiIdle, QStringLiteral("Host"), QString()));
    const QString options = ini.ReadString(kAntiIdle, QStringLiteral("Options"), QString());
    for (int i = 0; i < kOptionItems; ++i)
        cb_AIOptions->SetChecked(i, options.contains(QChar(u'0' + i)));

    edt_LatHost->setText(ini.ReadString(kLatency, QStringLiteral("Host"), QString()));
    se_LatTO->setValue(ini.ReadInteger(kLatency, QStringLiteral("Time-out"), 5));
    se_LatInterval->setValue(ini.ReadInteger(kLatency, QStringLiteral("Interval"), 500));

    se_PngBytes->setValue(ini.ReadInteger(kPing, QStringLiteral("Bytes"), 56));
    se_PngTO->setValue(ini.ReadInteger(kPing, QStringLiteral("Time-out"), 5));

    se_TrcBytes->setValue(ini.ReadInteger(kTrace, QStringLiteral("Bytes"), 56));
    se_TrcTO->setValue(ini.ReadInteger(kTrace, QStringLiteral("Time-out"), 5));
    cb_TrcTestPack->setChecked(ini.ReadBool(kTrace, QStringLiteral("Test Packet"), true));
    rg_TrcMode->SetItemIndex(ini.ReadInteger(kTrace, QStringLiteral("Mode"), 0));

    // An index outside the entries the choice holds right now selects nothing.
    const int connection = ini.ReadInteger(kDialUp, QStringLiteral("Connection"), 0);
    cb_RasConnect->setCurrentIndex(connection < cb_RasConnect->count() ? connection : -1);
    edt_RasUserName->setText(ini.ReadString(kDialUp, QStringLiteral("Username"), QString()));
    edt_RasPassword->setText(ReadPassword(ini, kDialUp, QStringLiteral("Password")));
    cb_RasCnctOnStrt->setChecked(ini.ReadBool(kDialUp, QStringLiteral("Connect On Start"), false));
    cb_RasAIStrt->setChecked(ini.ReadBool(kDialUp, QStringLiteral("Start AI"), false));
    cb_RasRCID->setChecked(ini.ReadBool(kDialUp, QStringLiteral("Re-connect"), false));
    cb_RasDisc->setChecked(ini.ReadBool(kDialUp, QStringLiteral("Disconnect"), false));
    se_RasDisc->setValue(ini.ReadInteger(kDialUp, QStringLiteral("Disconnect Time"), 60));

    cb_PxyEnable->setChecked(ini.ReadBool(kProxy, QStringLiteral("Enabled"), false));
    edt_PxyServer->setText(ini.ReadString(kProxy, QStringLiteral("Server"), QString()));
    edt_PxyPort->setText(ini.ReadString(kProxy, QStringLiteral("Port"), QString()));
    edt_PxyUser->setText(ini.ReadString(kProxy, QStringLiteral("User"), QString()));
    edt_PxyPass->setText(ReadPassword(ini, kProxy, QStringLiteral("Pass")));

    StayOnTop1->setChecked(ini.ReadBool(kGeneral, QStringLiteral("Stay on Top"), true));
    if (StayOnTop1->isChecked())
        MakeTopmost(this);
}

void TMainForm::SaveSettings() {
    IniFile ini(SettingsPath());

    ini.WriteInteger(kAntiIdle, QStringLiteral("Method"), rg_AIMethod->ItemIndex());
    ini.WriteString(kAntiIdle, QStringLiteral("Frequecy"), edt_AIFreq->text());
    ini.WriteString(kAntiIdle, QStringLiteral("Host"), edt_AIHost->text());
    QString options;
    for (int i = 0; i < kOptionItems; ++i) {
        if (cb_AIOptions->Checked(i))
            options += QChar(u'0' + i);
        QCoreApplication::processEvents();
    }
    ini.WriteString(kAntiIdle, QStringLiteral("Options"), options);

    ini.WriteString(kLatency, QStringLiteral("Host"), edt_LatHost->text());
    ini.WriteInteger(kLatency, QStringLiteral("Time-out"), se_LatTO->value());
    ini.WriteInteger(kLatency, QStringLiteral("Interval"), se_LatInterval->value());

    ini.WriteInteger(kPing, QStringLiteral("Bytes"), se_PngBytes->value());
    ini.WriteInteger(kPing, QStringLiteral("Time-out"), se_PngTO->value());

    ini.WriteInteger(kTrace, QStringLiteral("Bytes"), se_TrcBytes->value());
    ini.WriteInteger(kTrace, QStringLiteral("Time-out"), se_TrcTO->value());
    ini.WriteBool(kTrace, QStringLiteral("Test Packet"), cb_TrcTestPack->isChecked());
    ini.WriteInteger(kTrace, QStringLiteral("Mode"), rg_TrcMode->ItemIndex());

    ini.WriteInteger(kDialUp, QStringLiteral("Connection"), cb_RasConnect->currentIndex());
    ini.WriteString(kDialUp, QStringLiteral("Username"), edt_RasUserName->text());
    WritePassword(ini, kDialUp, QStringLiteral("Password"), edt_RasPassword->text());
    ini.WriteBool(kDialUp, QStringLiteral("Connect On Start"), cb_RasCnctOnStrt->isChecked());
    ini.WriteBool(kDialUp, QStringLiteral("Start AI"), cb_RasAIStrt->isChecked());
    ini.WriteBool(kDialUp, QStringLiteral("Re-connect"), cb_RasRCID->isChecked());
    ini.WriteBool(kDialUp, QStringLiteral("Disconnect"), cb_RasDisc->isChecked());
    ini.WriteInteger(kDialUp, QStringLiteral("Disconnect Time"), se_RasDisc->value());

    ini.WriteBool(kProxy, QStringLiteral("Enabled"), cb_PxyEnable->isChecked());
    ini.WriteString(kProxy, QStringLiteral("Server"), edt_PxyServer->text());
    ini.WriteString(kProxy, QStringLiteral("Port"), edt_PxyPort->text());
    ini.WriteString(kProxy, QStringLiteral("User"), edt_PxyUser->text());
    WritePassword(ini, kProxy, QStringLiteral("Pass"), edt_PxyPass->text());

    ini.WriteBool(kGeneral, QStringLiteral("Stay on Top"), StayOnTop1->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Options panels

void TMainForm::SetArrowOpen(ui::TImageButton* arrow, bool open) {
    if (arrow)
        arrow->SetPicture(il_Arrows.Image(open ? 1 : 0));
}

void TMainForm::OpenOptionsPanel(const OptionsPanel& options) {
    if (!btn_No->isHidden()) {
        // A question is pending: this click only answers it with No.
        btn_NoClick();
        SetArrowOpen(options.arrow, false);
        return;
    }
    LoadSettings();
    SetArrowOpen(options.arrow, true);
    ShowOptionsPanel(options);
}

void TMainForm::ShowOptionsPanel(const OptionsPanel& options) {
    options.panel->raise();
    options.panel->show();
    if (options.hidesHistory)
        pnl_History->hide();
    if (options.focus)
        options.focus->setFocus();
    lbl_Question->setText(options.question);
    // Like the status line beneath it, the question grows to the left to show its whole text.
    const int width =
        qMax(165, lbl_Question->fontMetrics().horizontalAdvance(options.question) + 4);
    lbl_Question->setGeometry(385 - width, 224, width, 17);
    SetStatus(QStringLiteral("Status:"));
    btn_Yes->show();
    btn_No->show();
}

void TMainForm::img_AIArrowClick() {
    OpenOptionsPanel(m_optionsPanels.at(0));
}
void TMainForm::img_LatArrowClick() {
    OpenOptionsPanel(m_optionsPanels.at(1));
}
void TMainForm::img_PngArrowClick() {
    OpenOptionsPanel(m_optionsPanels.at(2));
}
void TMainForm::img_TrcArrowClick() {
    OpenOptionsPanel(m_optionsPanels.at(3));
}

// The menu-opened panels ask no pending-question test, so one may open over another.
void TMainForm::DialUpOptions1Click() {
    LoadSettings();
    ShowOptionsPanel(m_optionsPanels.at(4));
}

void TMainForm::ProxySettings1Click() {
    LoadSettings();
    ShowOptionsPanel(m_optionsPanels.at(5));
}

void TMainForm::CloseOptionsPanels(bool save) {
    lbl_Question->clear();
    for (const OptionsPanel& options : std::as_const(m_optionsPanels)) {
        if (options.panel->isHidden())
            continue;
        options.panel->hide();
        SetArrowOpen(options.arrow, false);
    }
    client->update();
    pnl_History->show();
    btn_Yes->hide();
    btn_No->hide();
    if (save)
        SaveSettings();
}

void TMainForm::btn_YesClick() {
    CloseOptionsPanels(true);
}
void TMainForm::btn_NoClick() {
    CloseOptionsPanels(false);
}

} // namespace kivra::app
