// The dial-up manager in the real window against a stand-in pppd: the start-up decisions,
// Anti-Idle re-connecting a dropped line, and "&Disconnect" stopping a running session first.

#include "antiidle/antiidle.h"
#include "app/mainform.h"
#include "dialup/countdown.h"
#include "standin_pppd.h"
#include "support/event_loop.h"
#include "support/program_folder.h"
#include "support/recording_services.h"

#include <QAction>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace kivra::app {
namespace {

using test::PumpUntil;

// Builds on test::DialUpTest with a program folder, recording UI services, the dial-up service
// made by MakeService, and the window under test, which Start creates on demand.
class DialUpWindowTest : public test::DialUpTest {
protected:
    void SetUp() override {
        // The base set-up runs first, and the service is made here so it exists before any test
        // calls Start or ConnectBeforehand, both of which take m_service.get().
        DialUpTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        m_service = MakeService();
    }
    void TearDown() override {
        // The window is destroyed before the base tear-down, while the service it was handed still
        // exists.
        m_form.reset();
        DialUpTest::TearDown();
    }

    // The settings file the window starts from: the dial-up options given, user "jane".
    void Settings(const QByteArray& dialUpKeys, const QByteArray& antiIdleKeys = {}) {
        // Anti-Idle keys come before the dial-up section, and Connection=0 and Username=jane are
        // always written. Callers pass whole lines ending in CRLF, because their keys are joined
        // to these lines as they are.
        QFile ini(m_folder.filePath(QStringLiteral("kivra2.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Anti-Idle Options]\r\n" + antiIdleKeys +
                  "[Dial-Up Options]\r\nConnection=0\r\n"
                  "Username=jane\r\n" +
                  dialUpKeys);
    }

    TMainForm& Start() {
        // Settings must be written before this call: the user name and entry are checked right
        // after construction. Calling Start again replaces, and so destroys, any earlier window.
        m_form = std::make_unique<TMainForm>(m_folder.path(), m_services, nullptr, m_service.get());
        return *m_form;
    }

    bool WaitForStatus(const QString& status) {
        // Returns whatever PumpUntil returns, so a status that never matches exactly gives false
        // instead of hanging.
        return PumpUntil([&] { return m_form->Status() == status; });
    }

    // A connection that exists before the window starts, dialed by a component of its own.
    void ConnectBeforehand() {
        WriteStandIn(test::ConnectingLines, -1);
        // The dial goes through a separate TRAS on the shared service, so the window finds an
        // existing connection instead of dialing one. The function returns only after OnConnect
        // has fired.
        dialup::TRAS ras(nullptr, m_service.get());
        bool connected = false;
        ras.OnConnect = [&](QObject*) { connected = true; };
        ras.SetEntryName(QStringLiteral("isp"));
        ASSERT_EQ(ras.Dial(), dialup::RasError::Success);
        ASSERT_TRUE(PumpUntil([&] { return connected; }));
    }

    test::ProgramFolder m_folder;
    test::RecordingUiServices m_services;
    std::unique_ptr<dialup::PppdDialUpService> m_service;
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(DialUpWindowTest, ConnectOnStartDialsWhenNoConnectionIsFound) {
    WriteStandIn(test::ConnectingLines, -1);
    // Disconnect Time=1 is expected as a timer interval of 60000 ms (1 × 60000).
    Settings("Connect On Start=1\r\nDisconnect=1\r\nDisconnect Time=1\r\n");
    TMainForm& form = Start();
    EXPECT_EQ(form.cb_RasConnect->currentText(), QStringLiteral("isp"));
    EXPECT_EQ(form.edt_RasUserName->text(), QStringLiteral("jane"));
    ASSERT_TRUE(WaitForStatus(QStringLiteral("Status: Connected to isp.")));
    EXPECT_FALSE(form.Connect1->isEnabled());
    EXPECT_FALSE(form.Cancel1->isEnabled());
    EXPECT_TRUE(form.Disconnect1->isEnabled());
    // A dial of the program's own arms the auto-disconnect.
    EXPECT_TRUE(form.DialUp().RasTimer.IsActive());
    EXPECT_EQ(form.DialUp().RasTimer.Interval(), 60000);
}

// The connection already exists, so Start AI=1 lights the green indicator. Because this dial was
// not the program's own, the auto-disconnect timer stays off.
TEST_F(DialUpWindowTest, AConnectionFoundAtStartStartsAntiIdleAndArmsNoAutoDisconnect) {
    ConnectBeforehand();
    Settings("Start AI=1\r\nDisconnect=1\r\nDisconnect Time=1\r\n",
             "Method=1\r\nFrequecy=1\r\nHost=127.0.0.1\r\n");
    TMainForm& form = Start();
    EXPECT_FALSE(form.img_AIGreen->isHidden());
    EXPECT_FALSE(form.DialUp().RasTimer.IsActive());
    EXPECT_FALSE(form.Connect1->isEnabled());
    EXPECT_TRUE(form.Disconnect1->isEnabled());
}

// The auto-disconnect's countdown is the real dialog: a frame close keeps the line, Yes ends it.
TEST_F(DialUpWindowTest, TheCountdownDecidesTheAutoDisconnect) {
    ConnectBeforehand();
    const pid_t pid = WaitForPidFile();
    TMainForm& form = Start();
    // The window must have found the line before the timer handler is called directly, instead of
    // waiting out an interval.
    ASSERT_TRUE(form.CheckConnection());

    // The first pass closes the dialog by its frame, which leaves the process running. The second
    // clicks Yes, after which the process must end and the status must read Disconnected.
    m_services.onDialog = [](QDialog& dialog) { dialog.close(); };
    form.DialUp().RasTimerTimer();
    EXPECT_EQ(m_services.dialogs, QStringList{"Kivra 2.1 Alarm"});
    EXPECT_TRUE(test::Alive(pid));

    m_services.onDialog = [](QDialog& dialog) {
        QTest::mouseClick(static_cast<dialup::Tfrm_Disc&>(dialog).btn_Yes, Qt::LeftButton);
    };
    form.DialUp().RasTimerTimer();
    EXPECT_TRUE(PumpUntil([&] { return !test::Alive(pid); }));
    EXPECT_EQ(form.Status(), QStringLiteral("Status: Disconnected."));
}

// The line drops while Anti-Idle runs: the next cycle finds no connection and dials again.
TEST_F(DialUpWindowTest, AntiIdleReconnectsADroppedLine) {
    ConnectBeforehand();
    const pid_t first = WaitForPidFile();
    Settings("Re-connect=1\r\n", "Method=0\r\nFrequecy=1\r\nHost=127.0.0.1\r\n");
    TMainForm& form = Start();
    form.btn_AntiIdle->click();
    ASSERT_FALSE(form.img_AIGreen->isHidden());

    // SIGTERM ends the first session. Timer3Timer is then called once by hand, as one Anti-Idle
    // cycle, after the process is gone.
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    ASSERT_TRUE(PumpUntil([&] { return !test::Alive(first); }));
    form.AntiIdle().Timer3Timer();

    EXPECT_EQ(form.HistoryLines().last(),
              QStringLiteral("\u2022 Connection not detected. Attempting to reconnect..."));
    ASSERT_TRUE(WaitForStatus(QStringLiteral("Status: Connected to isp.")));
    const pid_t second = WaitForPidFile();
    // A new pid shows that a fresh session was dialed, not the old one kept.
    EXPECT_NE(second, first);
    EXPECT_TRUE(test::Alive(second));
}

TEST_F(DialUpWindowTest, DisconnectStopsARunningSessionBeforeHangingUp) {
    ConnectBeforehand();
    const pid_t pid = WaitForPidFile();
    Settings({}, "Method=0\r\nFrequecy=1\r\nHost=127.0.0.1\r\n");
    TMainForm& form = Start();
    form.btn_AntiIdle->click();
    ASSERT_FALSE(form.img_AIGreen->isHidden());

    // The Anti-Idle indicator turns red before the session's process ends, and afterwards only
    // Connect is enabled.
    form.Disconnect1->trigger();
    EXPECT_TRUE(form.img_AIGreen->isHidden());
    EXPECT_FALSE(form.img_AIRed->isHidden());
    EXPECT_TRUE(test::WaitEnded(pid));
    EXPECT_EQ(form.Status(), QStringLiteral("Status: Disconnected."));
    EXPECT_TRUE(form.Connect1->isEnabled());
    EXPECT_FALSE(form.Disconnect1->isEnabled());
}

} // namespace
} // namespace kivra::app
