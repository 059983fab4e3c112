#pragma once
// The main window. It owns every control, timer and component of the program for the program's
// whole life, runs the start-up sequence, the menu commands that belong to no single tool, the
// options panels with their save question, the server list panel and shut-down. Controls keep
// the names users and the other folders know them by, and are public for the same reason:
// the tool panels, the Anti-Idle engine and the dial-up manager read and drive them.

#include "antiidle/sessionview.h"
#include "app/programfiles.h"
#include "dialup/manager.h"
#include "tools/toolhost.h"
#include "ui/controls.h"
#include "ui/roundgraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QMenu;
class QScrollArea;

namespace kivra::ui {
class TAnimate;
class TGraphImage;
class UiServices;
} // namespace kivra::ui

namespace kivra::antiidle {
class AntiIdleSession;
class TReportPanel;
} // namespace kivra::antiidle

namespace kivra::tools {
class TLatencyMonitor;
class TPingPanel;
class TFingerPanel;
class TTracePanel;
class TResolvePanel;
class TISPTreePanel;
} // namespace kivra::tools

namespace kivra::app {

class TTickingClock;

// The web server of the program's maker: home page "/", product page "/kivra", the server list
// "/servers20.dat". A name under the reserved domain "example" stands in for it.
inline constexpr char kMakerHost[] = "www.kivra.example";

class TMainForm : public QMainWindow,
                  public antiidle::SessionView,
                  public dialup::DialUpView,
                  public tools::ToolHost {
    Q_OBJECT
public:
    // `programFolder` is the executable's folder: the program's files live there when it is
    // writable, else in the user's folders (see ProgramFiles).
    // `dialUpService` null: the system's pppd service.
    TMainForm(const QString& programFolder, ui::UiServices& services, QWidget* parent = nullptr,
              dialup::DialUpService* dialUpService = nullptr);
    ~TMainForm() override;

    const ProgramFiles& Files() const { return m_files; }
    ui::UiServices& Services() { return m_services; }

    // What Exit does: ends the program. Until a holder window takes it over, it quits the
    // event loop.
    void SetExitHandler(std::function<void()> handler) { m_exitHandler = std::move(handler); }

    // Status line and history panel shared by every part of the program.
    void SetStatus(const QString& text);
    QString Status() const;
    // Appends "• " + text to the history and scrolls to it.
    void AddHistory(const QString& text);

    // Reports an error that ended a handler, as the application's error box does.
    void ReportError(const QString& message);

    // Settings file.
    QString SettingsPath() const { return m_files.SettingsFile(); }
    void LoadSettings();
    void SaveSettings();

    // Server list.
    QString ServerListPath() const;
    // Where Update List fetches the list from: kMakerHost, or a host[:port] a test names.
    void SetUpdateServer(const QString& hostAndPort) { m_updateServer = hostAndPort; }
    void LoadServerList();
    void SaveServerList();

    // Shows the second background while a wide panel is in use, hides it otherwise.
    void UpdateWideBackground() override;

    // ---- Handlers, named after their control and event ----
    void FormCreate();
    void TickingClock1Tick();

    void btn_AntiIdleClick();
    void btn_FingerClick();
    void btn_LatencyClick();
    void btn_PingClick();
    void btn_TraceClick();

    void img_AIArrowClick();
    void img_LatArrowClick();
    void img_PngArrowClick();
    void img_TrcArrowClick();
    void DialUpOptions1Click();
    void ProxySettings1Click();
    void btn_YesClick();
    void btn_NoClick();

    void ServerList1Click();
    void btn_SrvAddClick();
    void btn_SrvEditClick();
    void btn_SrvDeleteClick();
    void btn_SrvUpdateClick();
    void btn_SrvCloseClick();

    void ISPTree1Click();
    void Resolve1Click();
    void HideKivra1Click();
    void Exit1Click();

    void Undo1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void SelectAll1Click();

    void Connect1Click();
    void Cancel1Click();
    void Disconnect1Click();
    void CheckforConnection1Click();

    void StayOnTop1Click();
    void Help1Click();
    void OrvaneHomePage1Click();
    void KivraHomePage1Click();
    void About1Click();
    void EggTimerTimer();

    // The dial-up manager's routines that start-up and Anti-Idle call.
    void FillDialUpEntries();
    bool CheckConnection();
    void DialConnection();

    // ---- Controls ----
    QWidget* client = nullptr; // the 449 x 249 client area
    QLabel* img_Background = nullptr;
    // The progress bar beside the status line.
    ui::TGauge* Gauge1 = nullptr;
    QLabel* img_Bg2 = nullptr;
    ui::TImageList il_Switches;
    ui::TImageList il_Arrows;

    ui::TImageButton* btn_AntiIdle = nullptr;
    ui::TImageButton* btn_Finger = nullptr;
    ui::TImageButton* btn_Latency = nullptr;
    ui::TImageButton* btn_Ping = nullptr;
    ui::TImageButton* btn_Trace = nullptr;
    QLabel* img_AIRed = nullptr;
    QLabel* img_AIGreen = nullptr;
    QLabel* img_FngRed = nullptr;
    QLabel* img_FngGreen = nullptr;
    QLabel* img_LatRed = nullptr;
    QLabel* img_LatGreen = nullptr;
    QLabel* img_PngRed = nullptr;
    QLabel* img_PngGreen = nullptr;
    QLabel* img_TrcRed = nullptr;
    QLabel* img_TrcGreen = nullptr;
    ui::TImageButton* img_AIArrow = nullptr;
    ui::TImageButton* img_LatArrow = nullptr;
    ui::TImageButton* img_PngArrow = nullptr;
    ui::TImageButton* img_TrcArrow = nullptr;

    // Display area.
    ui::TGraphImage* img_AIGraph = nullptr;
    ui::TGraphImage* img_LatGraph = nullptr;
    ui::TAnimate* anm_CL = nullptr;
    QLabel* PingLight = nullptr;
    QLabel* lbl_Method = nullptr;
    QLabel* ModeLBL = nullptr;
    QLabel* GoodLBL = nullptr;
    QLabel* TimeLBL = nullptr;

    // Status bar.
    QLabel* StatusLBL = nullptr;
    QLabel* lbl_Question = nullptr;
    ui::TImageButton* btn_Yes = nullptr;
    ui::TImageButton* btn_No = nullptr;

    // Centre panels.
    QFrame* pnl_History = nullptr;
    QPlainTextEdit* re_History = nullptr;

    QScrollArea* sb_AI = nullptr;
    ui::TRadioGroup* rg_AIMethod = nullptr;
    QLineEdit* edt_AIFreq = nullptr;
    QLineEdit* edt_AIHost = nullptr;
    ui::TCheckListBox* cb_AIOptions = nullptr;

    QFrame* pnl_Latency = nullptr;
    QLineEdit* edt_LatHost = nullptr;
    QSpinBox* se_LatTO = nullptr;
    QSpinBox* se_LatInterval = nullptr;

    QFrame* pnl_PingOptions = nullptr;
    QSpinBox* se_PngBytes = nullptr;
    QSpinBox* se_PngTO = nullptr;

    QFrame* pnl_traceOptions = nullptr;
    QSpinBox* se_TrcBytes = nullptr;
    QSpinBox* se_TrcTO = nullptr;
    QCheckBox* cb_TrcTestPack = nullptr;
    ui::TRadioGroup* rg_TrcMode = nullptr;

    QFrame* pnl_DialUp = nullptr;
    QComboBox* cb_RasConnect = nullptr;
    QLineEdit* edt_RasUserName = nullptr;
    QLineEdit* edt_RasPassword = nullptr;
    QCheckBox* cb_RasCnctOnStrt = nullptr;
    QCheckBox* cb_RasAIStrt = nullptr;
    QCheckBox* cb_RasRCID = nullptr;
    QCheckBox* cb_RasDisc = nullptr;
    QSpinBox* se_RasDisc = nullptr;

    QFrame* pnl_Proxy = nullptr;
    QCheckBox* cb_PxyEnable = nullptr;
    QLineEdit* edt_PxyServer = nullptr;
    QLineEdit* edt_PxyPort = nullptr;
    QLineEdit* edt_PxyUser = nullptr;
    QLineEdit* edt_PxyPass = nullptr;

    QFrame* pnl_Servers = nullptr;
    QLineEdit* edt_SrvHost = nullptr;
    QListWidget* ListBox1 = nullptr;
    ui::TImageButton* btn_SrvAdd = nullptr;
    ui::TImageButton* btn_SrvEdit = nullptr;
    ui::TImageButton* btn_SrvDelete = nullptr;
    ui::TImageButton* btn_SrvUpdate = nullptr;
    ui::TImageButton* btn_SrvClose = nullptr;

    tools::TResolvePanel* pnl_Resolve = nullptr;
    antiidle::TReportPanel* pnl_AIReport = nullptr;
    tools::TPingPanel* pnl_Ping = nullptr;
    tools::TFingerPanel* pnl_Finger = nullptr;
    tools::TTracePanel* pnl_Trace = nullptr;
    tools::TISPTreePanel* pnl_ISPTree = nullptr;

    // Menu items.
    QAction* AntiIdle1 = nullptr;
    QAction* Finger1 = nullptr;
    QAction* Latency1 = nullptr;
    QAction* Ping1 = nullptr;
    QAction* Traceroute1 = nullptr;
    QAction* ISPTree1 = nullptr;
    QAction* Resolve1 = nullptr;
    QAction* HideKivra1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* Connect1 = nullptr;
    QAction* Cancel1 = nullptr;
    QAction* Disconnect1 = nullptr;
    QAction* CheckforConnection1 = nullptr;
    QAction* DialUpOptions1 = nullptr;
    QAction* OptAntiIdle1 = nullptr;
    QAction* OptLatency1 = nullptr;
    QAction* OptPing1 = nullptr;
    QAction* ProxySettings1 = nullptr;
    QAction* ServerList1 = nullptr;
    QAction* OptTraceroute1 = nullptr;
    QAction* StayOnTop1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* OrvaneHomePage1 = nullptr;
    QAction* KivraHomePage1 = nullptr;
    QAction* About1 = nullptr;

    // Components and timers.
    TTickingClock* TickingClock1 = nullptr;
    QTimer* EggTimer = nullptr;

    // Whether an Anti-Idle session runs, cleared at start-up.
    bool AISessionRunning = false;

    // ---- Anti-Idle ----
    antiidle::AntiIdleSession& AntiIdle() { return *m_antiIdle; }
    // The samples of the round graph, shared by Anti-Idle and the latency monitor.
    ui::RoundGraph& Graph() { return m_graph; }
    // Where Anti-Idle asks for the dial-up state; null gives back the window's own
    // CheckConnection and Connect command.
    void SetDialUpLink(antiidle::DialUpLink* link);

    // ---- Dial-up ----
    dialup::DialUpManager& DialUp() { return *m_dialUp; }
    // DialUpView (SetStatus and DisconnectAfter serve it as well).
    void EnableCommand(dialup::DialUpCommand command, bool enabled) override;
    bool CommandEnabled(dialup::DialUpCommand command) const override;
    void SetEntries(const QStringList& entries) override;
    QString ChosenEntry() const override;
    QString UserName() const override;
    QString Password() const override;
    std::int64_t DisconnectMinutes() const override;
    bool StartAntiIdleOnConnect() const override;
    void ShowWarning(const QString& text) override;
    bool AskToDisconnect() override;
    void StopRunningTools() override;
    bool AntiIdleRunning() const override;
    void StartAntiIdle() override;

    // SessionView (SetStatus and AddHistory above serve it as well).
    int HistoryLineCount() const override;
    QStringList HistoryLines() const override;
    void ClearHistory() override;
    int MethodIndex() const override;
    QString FrequencyText() const override;
    QString HostText() const override;
    bool OptionChecked(antiidle::Option option) const override;
    bool ProxyEnabled() const override;
    antiidle::ProxyBoxes ProxySettings() const override;
    bool ReconnectIfDisconnected() const override;
    bool DisconnectAfter() const override;
    bool StoppedLightShown() const override;
    bool LatencyMonitorRunning() const override;
    void ShowRunningLook() override;
    void ShowStoppedLook() override;
    void RestartAnimation() override;
    void SetIndicator(antiidle::Indicator indicator, const QString& text) override;
    void ShowIndicators() override;
    void ShowPingLight(const QString& caption) override;
    void HidePingLight() override;
    void DrawGraphFrame(ui::GraphKind kind) override;
    void RestartSessionClock() override;
    QString SessionClockText() const override;
    void StopSessionClock() override;
    void ReloadServerList() override;
    QStringList ServerListEntries() const override;
    void HideMainWindow() override;
    void InitReport(const QStringList& hosts, bool cycling) override;
    void ReportAddSuccess(int row, int value) override;
    void ReportAddFailure(int row) override;
    void FinishReport(bool cycling) override;
    void ShowReportPanel() override;
    void SetReportTime(const QString& text) override;
    void AppendReportTime(const QString& text) override;
    void ShowError(const QString& message) override;
    void RunGuarded(const std::function<void()>& handler) override;

    // ---- Tools ----
    tools::TLatencyMonitor& LatencyMonitor() { return *m_latency; }
    // ToolHost (SetStatus, ShowWarning, RunGuarded, UpdateWideBackground, AntiIdleRunning and
    // DrawGraphFrame above serve it as well).
    ui::TGauge& Gauge() override;
    QString ExecSaveDialog(const ui::SaveFileDialog& dialog) override;
    bool ToolRunning(tools::Tool tool) const override;
    void ShowToolState(tools::Tool tool, bool running) override;
    void ShowOptionsArrow(tools::Tool tool, bool shown) override;
    void OpenToolOptions(tools::Tool tool) override;
    void ShowWideBackground() override;
    int PingPacketSize() const override;
    void SetPingPacketSize(int bytes) override;
    int PingTimeoutSeconds() const override;
    QString LatencyHost() const override;
    int LatencyTimeoutSeconds() const override;
    int LatencyIntervalMsecs() const override;
    int TracePacketSize() const override;
    int TraceTimeoutSeconds() const override;
    bool TraceTestPacket() const override;
    int TraceModeIndex() const override;
    void ShowLatencyDisplay(bool running) override;
    ui::TGraphImage& AntiIdleGraphImage() override;
    ui::TGraphImage& LatencyGraphImage() override;

Q_SIGNALS:
    // The window was shown or hidden (not minimised): the tray menu names its next action.
    void FormShow();
    void FormHide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildWindow();
    void BuildMenu();
    void BuildToolColumn();
    void BuildDisplayArea();
    void BuildStatusBar();
    void BuildPanels();
    void BuildOptionsPanels();
    void BuildServerPanel();
    void BuildAntiIdle();
    // The echo service's start-up check: an error box with Abort and Ignore when no echo
    // handle opens; true when the user chose Abort.
    bool AskAbortOrIgnore(const QString& text);
    [[noreturn]] void AbortProgram();
    void BuildTools();

    // A tool's switch, lights and options arrow in the tool column.
    struct ToolEntry {
        ui::TImageButton* button;
        QLabel* red;
        QLabel* green;
        ui::TImageButton* arrow;
    };
    ToolEntry ToolLights(tools::Tool tool) const;

    // Connects a control's signal to a handler run through Guarded.
    template <typename Sender, typename Signal>
    void Bind(Sender* sender, Signal signal, void (TMainForm::*handler)());
    // Runs a handler through the application's general error handler.
    void Guarded(void (TMainForm::*handler)());

    // The control the Edit commands act on.
    QWidget* EditTarget() const;
    // Menu shortcuts are matched in menu order before the focused control sees the key.
    bool DispatchMenuShortcut(const QKeySequence& key);
    void MakeTopmost(QWidget* window);

    struct OptionsPanel {
        QWidget* panel;
        ui::TImageButton* arrow; // null for the panels opened from a menu only
        QString question;
        QWidget* focus; // null: focus unchanged
        bool hidesHistory;
    };
    void OpenOptionsPanel(const OptionsPanel& options);
    void ShowOptionsPanel(const OptionsPanel& options);
    void CloseOptionsPanels(bool save);
    void SetArrowOpen(ui::TImageButton* arrow, bool open);

    ProgramFiles m_files;
    QString m_updateServer = QString::fromLatin1(kMakerHost);
    ui::UiServices& m_services;
    std::function<void()> m_exitHandler;
    QString m_helpFile;
    bool m_animationOpen = false;
    int m_eggLine = 0;
    QList<OptionsPanel> m_optionsPanels;
    QList<QPair<QKeySequence, QAction*>> m_menuShortcuts;
    QPointer<QWidget> m_focusBeforeMenu;

    ui::RoundGraph m_graph;
    std::unique_ptr<antiidle::DialUpLink> m_windowDialUp;
    std::unique_ptr<antiidle::AntiIdleSession> m_antiIdle;
    std::unique_ptr<dialup::DialUpManager> m_dialUp;
    std::unique_ptr<tools::TLatencyMonitor> m_latency;
};

} // namespace kivra::app
