// The dial-up manager on the real pppd service with a stand-in pppd, driving a recording view:
// entries, connection checks, dialing to the connected state, cancel, hang-up, the
// auto-disconnect with its countdown, and the long "Disconnect after" intervals.

#include "dialup/manager.h"
#include "standin_pppd.h"
#include "support/event_loop.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace kivra::dialup {
namespace {

using test::DialUpTest;
using test::PumpUntil;

// The window as the manager sees it, recorded; the options as a test sets them.
struct RecordingView : DialUpView {
    QStringList statuses;
    std::map<DialUpCommand, bool> enabled{{DialUpCommand::Connect, true},
                                          {DialUpCommand::CancelConnect, false},
                                          {DialUpCommand::Disconnect, true}};
    QStringList entries;
    QString chosen = QStringLiteral("isp");
    QString user = QStringLiteral("jane");
    QString password = QStringLiteral("secret");
    bool disconnectAfter = false;
    std::int64_t minutes = 60;
    bool startAntiIdle = false;
    bool antiIdleRunning = false;
    int antiIdleStarts = 0;
    int toolStops = 0;
    QStringList warnings;
    int dialogs = 0;
    // The countdown's answer.
    bool confirmHangUp = false;

    void SetStatus(const QString& text) override { statuses.append(text); }
    void EnableCommand(DialUpCommand command, bool on) override { enabled[command] = on; }
    bool CommandEnabled(DialUpCommand command) const override { return enabled.at(command); }
    void SetEntries(const QStringList& list) override { entries = list; }
    QString ChosenEntry() const override { return chosen; }
    QString UserName() const override { return user; }
    QString Password() const override { return password; }
    bool DisconnectAfter() const override { return disconnectAfter; }
    std::int64_t DisconnectMinutes() const override { return minutes; }
    bool StartAntiIdleOnConnect() const override { return startAntiIdle; }
    void ShowWarning(const QString& text) override { warnings.append(text); }
    bool AskToDisconnect() override {
        ++dialogs;
        return confirmHangUp;
    }
    void StopRunningTools() override {
        ++toolStops;
        antiIdleRunning = false;
    }
    bool AntiIdleRunning() const override { return antiIdleRunning; }
    void StartAntiIdle() override {
        ++antiIdleStarts;
        antiIdleRunning = true;
    }

    QString Status() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    bool Menu(bool connect, bool cancel, bool disconnect) const {
        return enabled.at(DialUpCommand::Connect) == connect &&
               enabled.at(DialUpCommand::CancelConnect) == cancel &&
               enabled.at(DialUpCommand::Disconnect) == disconnect;
    }
};

class ManagerTest : public DialUpTest {
protected:
    void SetUp() override {
        DialUpTest::SetUp();
        m_service = MakeService();
        m_manager = std::make_unique<DialUpManager>(m_view, *m_service);
    }
    void TearDown() override {
        m_manager.reset();
        DialUpTest::TearDown();
    }

    // Dials the stand-in that stays up and waits for the connected state.
    void DialThrough() {
        WriteStandIn(test::ConnectingLines, -1);
        m_manager->Connect1Click();
        ASSERT_TRUE(PumpUntil([&] { return m_view.Status() == "Status: Connected to isp."; }))
            << m_view.statuses.join('\n').toStdString();
    }

    RecordingView m_view;
    std::unique_ptr<PppdDialUpService> m_service;
    std::unique_ptr<DialUpManager> m_manager;
};

TEST_F(ManagerTest, EntriesOfThePhonebookOrWhyNone) {
    WriteEntry(QStringLiteral("another"));
    m_manager->FillDialUpEntries();
    EXPECT_EQ(m_view.entries, (QStringList{"another", "isp"}));
    EXPECT_TRUE(m_view.statuses.isEmpty());

    ASSERT_TRUE(QDir(Peers()).removeRecursively());
    m_manager->FillDialUpEntries();
    EXPECT_TRUE(m_view.entries.isEmpty());
    EXPECT_EQ(m_view.Status(), QStringLiteral("Status: Unable to retrieve RAS connections."));
    EXPECT_EQ(m_manager->RAS1.RedialAttempts(), 5);
}

// A dial through to the connected state: the progress texts, the menu at each stage, the
// connection found by the check, the auto-disconnect armed and Anti-Idle started.
TEST_F(ManagerTest, DialToConnectedArmsTheAutoDisconnectAndStartsAntiIdle) {
    m_view.disconnectAfter = true;
    m_view.minutes = 1;
    m_view.startAntiIdle = true;
    EXPECT_FALSE(m_manager->CheckConnection());
    EXPECT_EQ(m_view.Status(), QStringLiteral("Status: No connection was detected."));
    EXPECT_TRUE(m_view.Menu(true, false, false));

    WriteStandIn(test::ConnectingLines, -1);
    m_manager->Connect1Click();
    EXPECT_EQ(m_view.Status(), QStringLiteral("Status: Attemping to connect to isp..."));
    EXPECT_TRUE(m_view.Menu(false, true, false));
    ASSERT_TRUE(PumpUntil([&] { return m_view.Status() == "Status: Connected to isp."; }))
        << m_view.statuses.join('\n').toStdString();

    EXPECT_TRUE(m_view.statuses.contains("Status: Authenticating username/password..."));
    EXPECT_TRUE(m_view.statuses.contains("Status: Username/password authenticated."));
    EXPECT_TRUE(m_view.statuses.contains("Status: isp - Connected.   Device: ppp0"));
    EXPECT_TRUE(m_view.Menu(false, false, true));
    EXPECT_EQ(m_manager->ConnectedEntry(), QStringLiteral("isp"));
    EXPECT_NE(m_manager->ActiveConnection(), 0u);
    EXPECT_TRUE(m_manager->RasTimer.IsActive());
    EXPECT_EQ(m_manager->RasTimer.Interval(), 60000);
    EXPECT_EQ(m_view.antiIdleStarts, 1);

    // The Connect command performed by code does nothing while "Connect" is disabled.
    const int statusesBefore = static_cast<int>(m_view.statuses.size());
    m_manager->ConnectCommand();
    EXPECT_EQ(m_view.statuses.size(), statusesBefore);
}

TEST_F(ManagerTest, AWrongPasswordLeavesTheMenuAsWhileDialingUntilCancel) {
    WriteStandIn({QStringLiteral("Serial connection established."),
                  QStringLiteral("Connect: ppp0 <--> /dev/ttyS0")},
                 19);
    m_manager->Connect1Click();
    ASSERT_TRUE(
        PumpUntil([&] { return m_manager->RAS1.LastResult() == RasError::AuthenticationFailed; }));
    EXPECT_FALSE(m_view.statuses.contains("Status: Connected to isp."));
    EXPECT_TRUE(m_view.Menu(false, true, true));

    m_manager->Cancel1Click();
    EXPECT_EQ(m_view.Status(), QStringLiteral("Status: Disconnected."));
    EXPECT_TRUE(m_view.Menu(true, false, true));
}

TEST_F(ManagerTest, CancelDuringTheDialEndsPppd) {
    WriteStandIn({QStringLiteral("Serial connection established.")}, -1);
    m_manager->Connect1Click();
    const pid_t pid = WaitForPidFile();
    ASSERT_TRUE(test::Alive(pid));
    m_manager->Cancel1Click();
    EXPECT_TRUE(test::WaitEnded(pid));
    EXPECT_EQ(m_view.Status(), QStringLiteral("Status: Disconnected."));
    EXPECT_TRUE(m_view.Menu(true, false, true));
}

TEST_F(ManagerTest, DialRefusals) {
    // No user name: the warning, and nothing else changes.
    m_view.user.clear();
    m_manager->Connect1Click();
    EXPECT_EQ(
        m_view.warnings,
        QStringList{"You must specify a username and password before attempting\r\n"
                    "to connect to your ISP. Choose \"Dial-Up | Dial-Up Options\" from the\r\n"
                    "main menu to set a username and password."});
    EXPECT_TRUE(m_view.statuses.isEmpty());
    EXPECT_TRUE(m_view.Menu(true, false, true));

    // A dial that cannot start says why and leaves Connect usable.
    m_view.user = QStringLiteral("jane");
    m_manager->Connect1Click();
    EXPECT_TRUE(m_view.Status().startsWith("Status: Unable to connect to isp: "))
        << m_view.Status().toStdString();
    EXPECT_GT(m_view.Status().size(), QStringLiteral("Status: Unable to connect to isp: ").size());
    EXPECT_TRUE(m_view.Menu(true, false, true));
}

TEST_F(ManagerTest, DisconnectHangsUpTheConnectionTheCheckFound) {
    // Before any connection was found there is nothing to hang up.
    m_manager->Disconnect1Click();
    EXPECT_EQ(m_view.statuses, (QStringList{"Status: Disconnecting from ...",
                                            "Status: Unable to disconnect active connection."}));

    DialThrough();
    const pid_t pid = WaitForPidFile();
    m_view.statuses.clear();
    m_manager->Disconnect1Click();
    EXPECT_EQ(m_view.statuses,
              (QStringList{"Status: Disconnecting from isp...", "Status: Disconnected."}));
    EXPECT_EQ(m_view.toolStops, 2);
    EXPECT_TRUE(test::WaitEnded(pid));
    EXPECT_TRUE(m_view.Menu(true, false, false));
}

// The auto-disconnect, when its time is up, asks first: Yes hangs up after stopping the tools;
// No keeps the line.
TEST_F(ManagerTest, TheAutoDisconnectHangsUpOnlyWhenTheCountdownConfirms) {
    m_view.disconnectAfter = true;
    DialThrough();
    const pid_t pid = WaitForPidFile();
    // The timer as armed, shortened: its time running out brings the countdown.
    m_manager->RasTimer.Start(20);
    ASSERT_TRUE(PumpUntil([&] { return m_view.dialogs == 1; }));
    EXPECT_FALSE(m_manager->RasTimer.IsActive());
    EXPECT_FALSE(m_manager->DisconnectConfirmed());
    EXPECT_TRUE(test::Alive(pid));
    EXPECT_EQ(m_view.toolStops, 0);

    m_view.confirmHangUp = true;
    m_manager->RasTimerTimer();
    EXPECT_TRUE(m_manager->DisconnectConfirmed());
    EXPECT_TRUE(PumpUntil([&] { return !test::Alive(pid); }));
    EXPECT_EQ(m_view.toolStops, 1);
    EXPECT_EQ(m_view.Status(), QStringLiteral("Status: Disconnected."));
}

// A hang-up by hand, or the line found gone, disarms the auto-disconnect: it must not hang up a
// connection made later by other means.
TEST_F(ManagerTest, TheAutoDisconnectGoesWithItsConnection) {
    m_view.disconnectAfter = true;
    DialThrough();
    ASSERT_TRUE(m_manager->RasTimer.IsActive());
    m_manager->Disconnect1Click();
    EXPECT_FALSE(m_manager->RasTimer.IsActive());

    DialThrough();
    ASSERT_TRUE(m_manager->RasTimer.IsActive());
    ASSERT_EQ(::kill(WaitForPidFile(), SIGTERM), 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_manager->CheckConnection(); }));
    EXPECT_FALSE(m_manager->RasTimer.IsActive());
}

TEST_F(ManagerTest, StateTextsAndErrorTexts) {
    const struct {
        int state, error;
        const char* text;
    } cases[] = {
        {0, 0, "Opening port..."},
        {5, 0, "Start authenticating..."},
        {6, 0, "Authentication: notify"},
        {14, 0, "Authenticated"},
        {21, 0, "Logging on network..."},
        {4098, 0, "Callback set by caller."},
        {8192, 0, "Connected."},
        {8193, 0, "Disconnected."},
        {22, 0, ""},
        {4100, 0, ""},
        {8192, RasError::AuthenticationFailed,
         "Authentication failed: the user name or password is not valid."},
        {0, 99999, "Status Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_manager->RasStateText(c.state, c.error), QString::fromUtf8(c.text))
            << c.state << " " << c.error;
}

TEST_F(ManagerTest, DisconnectAfterBeyondWhatATimerHoldsIsCarried) {
    m_view.disconnectAfter = true;
    m_view.minutes = 1000000;
    DialThrough();
    EXPECT_EQ(m_manager->RasTimer.Interval(), 1000000LL * 60000);
    EXPECT_EQ(m_manager->RasTimer.StepMs(), INT_MAX);
}

// A wait longer than one step goes on in steps and fires once, at the end.
TEST(LongTimerTest, FiresOnceAfterTheWholeIntervalInSteps) {
    LongTimer timer(nullptr, 20);
    int fired = 0;
    QList<int> steps;
    QObject::connect(&timer, &LongTimer::timeout, [&] { ++fired; });
    timer.Start(90);
    steps.append(timer.StepMs());
    ASSERT_TRUE(PumpUntil([&] {
        if (timer.IsActive() && steps.size() < 10)
            steps.append(timer.StepMs());
        return fired > 0;
    }));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(steps.first(), 20);
    for (int step : steps)
        EXPECT_LE(step, 20);
}

} // namespace
} // namespace kivra::dialup
