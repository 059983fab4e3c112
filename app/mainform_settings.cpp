// Moving the options between the settings file and the controls of the options panels, and the
// "Save changes to ...?" question every options panel asks.

#include "app/inifile.h"
#include "app/mainform.h"
#include "app/password.h"

#include <QScrollArea>
#include <variant>

namespace kivra::app {

namespace {

// How a key's value is stored in the file.
enum class KeyType { Integer, Boolean, Text, Scrambled };

// The control a key feeds; each kind of control takes and gives its value in one way (Apply and
// Take below).
using Control =
    std::variant<QLineEdit * TMainForm::*, QSpinBox * TMainForm::*, QCheckBox * TMainForm::*,
                 ui::TRadioGroup * TMainForm::*, QComboBox * TMainForm::*,
                 ui::TCheckListBox * TMainForm::*, QAction * TMainForm::*>;

struct SettingKey {
    const char* section;
    const char* key;
    KeyType type;
    int defaultValue; // Integer and Boolean keys; every text key defaults to empty
    Control control;
};

constexpr char kAntiIdle[] = "Anti-Idle Options";
constexpr char kLatency[] = "Latency Test";
constexpr char kPing[] = "Ping Options";
constexpr char kTrace[] = "Traceroute Options";
constexpr char kDialUp[] = "Dial-Up Options";
constexpr char kProxy[] = "Proxy Options";
constexpr char kGeneral[] = "General";

// Every key the program reads and writes, in the order the file holds them. "Frequecy" is
// spelt as existing files store it.
const SettingKey kSettingKeys[] = {
    {kAntiIdle, "Method", KeyType::Integer, 0, &TMainForm::rg_AIMethod},
    {kAntiIdle, "Frequecy", KeyType::Text, 0, &TMainForm::edt_AIFreq},
    {kAntiIdle, "Host", KeyType::Text, 0, &TMainForm::edt_AIHost},
    {kAntiIdle, "Options", KeyType::Text, 0, &TMainForm::cb_AIOptions},
    {kLatency, "Host", KeyType::Text, 0, &TMainForm::edt_LatHost},
    {kLatency, "Time-out", KeyType::Integer, 5, &TMainForm::se_LatTO},
    {kLatency, "Interval", KeyType::Integer, 500, &TMainForm::se_LatInterval},
    {kPing, "Bytes", KeyType::Integer, 56, &TMainForm::se_PngBytes},
    {kPing, "Time-out", KeyType::Integer, 5, &TMainForm::se_PngTO},
    {kTrace, "Bytes", KeyType::Integer, 56, &TMainForm::se_TrcBytes},
    {kTrace, "Time-out", KeyType::Integer, 5, &TMainForm::se_TrcTO},
    {kTrace, "Test Packet", KeyType::Boolean, 1, &TMainForm::cb_TrcTestPack},
    {kTrace, "Mode", KeyType::Integer, 0, &TMainForm::rg_TrcMode},
    {kDialUp, "Connection", KeyType::Integer, 0, &TMainForm::cb_RasConnect},
    {kDialUp, "Username", KeyType::Text, 0, &TMainForm::edt_RasUserName},
    {kDialUp, "Password", KeyType::Scrambled, 0, &TMainForm::edt_RasPassword},
    {kDialUp, "Connect On Start", KeyType::Boolean, 0, &TMainForm::cb_RasCnctOnStrt},
    {kDialUp, "Start AI", KeyType::Boolean, 0, &TMainForm::cb_RasAIStrt},
    {kDialUp, "Re-connect", KeyType::Boolean, 0, &TMainForm::cb_RasRCID},
    {kDialUp, "Disconnect", KeyType::Boolean, 0, &TMainForm::cb_RasDisc},
    {kDialUp, "Disconnect Time", KeyType::Integer, 60, &TMainForm::se_RasDisc},
    {kProxy, "Enabled", KeyType::Boolean, 0, &TMainForm::cb_PxyEnable},
    {kProxy, "Server", KeyType::Text, 0, &TMainForm::edt_PxyServer},
    {kProxy, "Port", KeyType::Text, 0, &TMainForm::edt_PxyPort},
    {kProxy, "User", KeyType::Text, 0, &TMainForm::edt_PxyUser},
    {kProxy, "Pass", KeyType::Scrambled, 0, &TMainForm::edt_PxyPass},
    {kGeneral, "Stay on Top", KeyType::Boolean, 1, &TMainForm::StayOnTop1},
};

// A number for Integer and Boolean keys (0 or 1), a text for the others.
using Value = std::variant<int, QString>;

Value ReadKey(const IniFile& ini, const SettingKey& setting) {
    const QString section = QString::fromLatin1(setting.section);
    const QString key = QString::fromLatin1(setting.key);
    switch (setting.type) {
    case KeyType::Integer:
        return ini.ReadInteger(section, key, setting.defaultValue);
    case KeyType::Boolean:
        return ini.ReadBool(section, key, setting.defaultValue != 0) ? 1 : 0;
    case KeyType::Text:
        return ini.ReadString(section, key, QString());
    case KeyType::Scrambled:
        return ReadPassword(ini, section, key);
    }
    return {};
}

void WriteKey(IniFile& ini, const SettingKey& setting, const Value& value) {
    const QString section = QString::fromLatin1(setting.section);
    const QString key = QString::fromLatin1(setting.key);
    switch (setting.type) {
    case KeyType::Integer:
        ini.WriteInteger(section, key, std::get<int>(value));
        break;
    case KeyType::Boolean:
        ini.WriteBool(section, key, std::get<int>(value) != 0);
        break;
    case KeyType::Text:
        ini.WriteString(section, key, std::get<QString>(value));
        break;
    case KeyType::Scrambled:
        WritePassword(ini, section, key, std::get<QString>(value));
        break;
    }
}

void Apply(QLineEdit* field, const Value& value) {
    field->setText(std::get<QString>(value));
}
void Apply(QSpinBox* spin, const Value& value) {
    spin->setValue(std::get<int>(value));
}
void Apply(QCheckBox* box, const Value& value) {
    box->setChecked(std::get<int>(value) != 0);
}
void Apply(QAction* item, const Value& value) {
    item->setChecked(std::get<int>(value) != 0);
}
void Apply(ui::TRadioGroup* group, const Value& value) {
    group->SetItemIndex(std::get<int>(value));
}
// An index outside the entries the choice holds right now selects nothing.
void Apply(QComboBox* choice, const Value& value) {
    const int index = std::get<int>(value);
    choice->setCurrentIndex(index < choice->count() ? index : -1);
}
// One digit per checked item: an item is checked when its digit occurs anywhere in the value.
void Apply(ui::TCheckListBox* list, const Value& value) {
    const QString& digits = std::get<QString>(value);
    for (int i = 0; i < list->count(); ++i)
        list->SetChecked(i, digits.contains(QChar(u'0' + i)));
}

// A pasted line break stays in a field's text; the value ends there, as it would when read
// back, so the rest of the save goes through.
Value Take(const QLineEdit* field) {
    QString text = field->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n' || text[i] == u'\0') {
            text.truncate(i);
            break;
        }
    }
    return text;
}
Value Take(const QSpinBox* spin) {
    return spin->value();
}
Value Take(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}
Value Take(const QAction* item) {
    return item->isChecked() ? 1 : 0;
}
Value Take(const ui::TRadioGroup* group) {
    return group->ItemIndex();
}
Value Take(const QComboBox* choice) {
    return choice->currentIndex();
}
// The digits of the checked items, ascending. Built without running the event loop, so no
// handler runs in the middle of a save.
Value Take(const ui::TCheckListBox* list) {
    QString digits;
    for (int i = 0; i < list->count(); ++i) {
        if (list->Checked(i))
            digits += QChar(u'0' + i);
    }
    return digits;
}

} // namespace

void TMainForm::LoadSettings() {
    const IniFile ini(SettingsPath());
    for (const SettingKey& setting : kSettingKeys) {
        const Value value = ReadKey(ini, setting);
        std::visit([&](auto control) { Apply(this->*control, value); }, setting.control);
    }
    if (StayOnTop1->isChecked())
        MakeTopmost(this);
}

// Every key goes into the document first and the file is replaced once: a save that fails or
// is cut short leaves the file as it was.
void TMainForm::SaveSettings() {
    IniFile ini(SettingsPath());
    for (const SettingKey& setting : kSettingKeys) {
        WriteKey(
            ini, setting,
            std::visit([this](auto control) { return Take(this->*control); }, setting.control));
    }
    ini.Save();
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
