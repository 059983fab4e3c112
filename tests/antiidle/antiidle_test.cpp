// Anti-Idle driven through the real window on a temporary program folder: sessions started
// and stopped with the switch, real pings to the loopback and to a test namespace, timer ticks
// fired by hand, and the session log read back from the program folder.

#include "antiidle/antiidle.h"
#include "antiidle/reportpanel.h"
#include "antiidle_fixture.h"
#include "app/mainform.h"
#include "app/tikclock.h"
#include "icmp_network.h"
#include "support/event_loop.h"
#include "support/program_folder.h"
#include "support/recording_services.h"
#include "ui/graphimage.h"

#include <QAccessible>
#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <unistd.h>

namespace kivra::antiidle {
namespace {

// ---- Start and stop -------------------------------------------------------------------------

TEST_F(AntiIdleTest, ASingleHostSessionPingsAtOnceWithoutCountingACycleAndStopsCleanly) {
    // The test is skipped unless it runs as root, as the echo requests go out for real.
    SKIP_UNLESS_ROOT();
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"));

    // The first ping is sent and answered before Click returns, so the history already holds its
    // three lines without the event loop being pumped.
    Click();

    const QStringList history = History();
    ASSERT_EQ(history.size(), 3) << history.join(u'\n').toStdString();
    EXPECT_EQ(history[0], QStringLiteral("\u2022 Pinging 127.0.0.1"));
    EXPECT_EQ(history[1], QStringLiteral("\u2022 Sending 56 bytes to 127.0.0.1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\u2022 127\\.0\\.0\\.1 pinged in \\d+ msecs$"))
                    .match(history[2])
                    .hasMatch())
        << history[2].toStdString();
    EXPECT_TRUE(form.Status().startsWith(QStringLiteral("Status: 127.0.0.1 pinged in ")));
    // In a single-host session the ping sent at the start adds a success but no cycle, so the
    // label reads 1/0 while CycleCount stays 0.
    EXPECT_EQ(form.GoodLBL->text(), QStringLiteral("1/0"));
    EXPECT_EQ(Engine().CycleCount(), 0);
    // Report rows count from 1 for the first host; the same numbering is used by the report grid's
    // Cell(column, 1) below.
    EXPECT_EQ(form.successRows, QList<int>{1});
    EXPECT_EQ(form.reportHosts, QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(form.lbl_Method->text(), QStringLiteral("ICMP Pings"));
    EXPECT_EQ(form.ModeLBL->text(), QStringLiteral("Sequence"))
        << "keeps its caption when not cycling";
    EXPECT_TRUE(form.PingLight->isHidden());

    // The running look: options cannot be opened, the latency monitor cannot start.
    EXPECT_FALSE(form.img_AIGreen->isHidden());
    EXPECT_TRUE(form.img_AIRed->isHidden());
    EXPECT_TRUE(form.img_AIArrow->isHidden());
    EXPECT_FALSE(form.OptAntiIdle1->isEnabled());
    EXPECT_FALSE(form.AntiIdle1->isEnabled());
    EXPECT_FALSE(form.Latency1->isEnabled());
    EXPECT_FALSE(form.img_AIGraph->isHidden());
    EXPECT_FALSE(form.img_AIGraph->pixmap().isNull());
    for (QLabel* label : {form.GoodLBL, form.ModeLBL, form.TimeLBL, form.lbl_Method})
        EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(Engine().Timer3->isActive());
    EXPECT_TRUE(Engine().LogTimer->isActive());
    // The session log is flushed every 100 seconds.
    EXPECT_EQ(Engine().LogTimer->interval(), 100000);
    EXPECT_TRUE(form.AISessionRunning);

    // The heartbeat shows the session clock, restarted at the start.
    form.TickingClock1->Tick();
    EXPECT_EQ(form.TimeLBL->text(), form.TickingClock1->Text());
    EXPECT_TRUE(form.TimeLBL->text().startsWith(QStringLiteral("00:00:0")));

    Click();

    // After the stop the status line goes back to its bare caption.
    EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
    EXPECT_FALSE(form.img_AIRed->isHidden());
    EXPECT_TRUE(form.img_AIGreen->isHidden());
    EXPECT_TRUE(form.img_AIGraph->isHidden());
    EXPECT_FALSE(Engine().Timer3->isActive());
    EXPECT_FALSE(Engine().LogTimer->isActive());
    // The session labels stay visible but are emptied, unlike a refused start, which leaves
    // GoodLBL hidden.
    for (QLabel* label : {form.GoodLBL, form.ModeLBL, form.TimeLBL, form.lbl_Method}) {
        EXPECT_FALSE(label->isHidden());
        EXPECT_EQ(label->text(), QString());
    }
    EXPECT_FALSE(form.AISessionRunning);

    // The options box opens again, with its question.
    ASSERT_FALSE(form.img_AIArrow->isHidden());
    EXPECT_TRUE(form.OptAntiIdle1->isEnabled());
    // Clicking the arrow opens the options box, which asks whether to save.
    form.img_AIArrow->click();
    EXPECT_FALSE(form.sb_AI->isHidden());
    EXPECT_EQ(form.lbl_Question->text(), QStringLiteral("Save changes to Anti-Idle Options?"));
    // No message box was shown at any point of the session.
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(AntiIdleTest, StoppingClosesOutTheReportAndShowsItWhenAsked) {
    SKIP_UNLESS_ROOT();
    // StartPlain is used so the real report panel is driven, not the recorded report operations.
    TMainForm& form = StartPlain();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"),
            {Option::ShowReport});
    // A report still open from before goes away at the start.
    form.img_Bg2->show();
    form.pnl_AIReport->show();
    // The date is read before and after the click, so a start that crosses midnight still matches
    // one of the two.
    const QLocale locale = QLocale::system();
    const QString before = locale.toString(QDate::currentDate(), QLocale::ShortFormat);

    Click();

    const QString after = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    EXPECT_TRUE(form.pnl_AIReport->isHidden());
    EXPECT_TRUE(form.img_Bg2->isHidden());
    const QString start = form.pnl_AIReport->TimeText();
    EXPECT_TRUE(start.startsWith(QStringLiteral("Session Start: ") + before + u' ') ||
                start.startsWith(QStringLiteral("Session Start: ") + after + u' '))
        << start.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d")).match(start).hasMatch())
        << "the time, in the long format";
    // The round-trip time is taken from the history to be compared with the report's last column.
    const QString rtt = QRegularExpression(QStringLiteral("pinged in (\\d+) msecs"))
                            .match(History().last())
                            .captured(1);
    ASSERT_FALSE(rtt.isEmpty());

    Click();

    ASSERT_FALSE(form.pnl_AIReport->isHidden());
    EXPECT_FALSE(form.img_Bg2->isHidden()) << "the panel's background";
    const QString end = form.pnl_AIReport->TimeText();
    // The closing text is the start text with the session end appended after it.
    EXPECT_TRUE(end.startsWith(start));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^     Session End: \\d\\d:\\d\\d:\\d\\d$"))
                    .match(end.mid(start.size()))
                    .hasMatch())
        << end.toStdString();
    QStringList row;
    for (int column = 0; column < TReportGrid::kColumns; ++column)
        row.append(form.pnl_AIReport->ReportGrid->Cell(column, 1));
    // The closed-out row holds the host, 1 and 0, the percentage with its sign, and the round-trip
    // time read from the history.
    EXPECT_EQ(row, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("1"),
                                QStringLiteral("0"), QStringLiteral("100 %"), rtt}));

    // Without "Show report on stop" the next stop leaves the report put away.
    form.cb_AIOptions->SetChecked(static_cast<int>(Option::ShowReport), false);
    Click();
    EXPECT_TRUE(form.pnl_AIReport->isHidden());
    Click();
    EXPECT_TRUE(form.pnl_AIReport->isHidden());
    EXPECT_TRUE(form.img_Bg2->isHidden());
    EXPECT_EQ(form.pnl_AIReport->ReportGrid->Cell(3, 1), QStringLiteral("100")) << "not closed out";
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// No pings are sent, so this test needs no root.
TEST_F(AntiIdleTest, TheOptionsBoxNamesItsFieldsAndItsCaptionsFit) {
    TMainForm& form = StartPlain();
    EXPECT_EQ(form.edt_AIHost->toolTip(), QStringLiteral("Enter hostname to ping"));
    struct Field {
        QWidget* field;
        const char* name;
    };
    for (const Field& f :
         {Field{form.edt_AIFreq, "Frequency"}, Field{form.edt_AIHost, "Host to Ping (Optional)"}}) {
        // The accessible name is compared with the caption's text, here without its colon and
        // spaces.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(f.name));
    }

    QStringList captions;
    for (const QLabel* label : form.sb_AI->widget()->findChildren<QLabel*>()) {
        captions.append(label->text());
        // Each caption fits its label and each label ends within the options box's content, so no
        // caption is cut off.
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), form.sb_AI->widget()->width())
            << label->text().toStdString();
    }
    EXPECT_TRUE(captions.contains(QStringLiteral("Frequency: ")));
    EXPECT_TRUE(captions.contains(QStringLiteral("minutes")));
    EXPECT_TRUE(captions.contains(QStringLiteral(" Host to Ping (Optional): ")));
}

TEST_F(AntiIdleTest, AnUnknownStoredMethodIsHttpGetsForTheEngineAndTheGraphAlike) {
    QFile settings(File("kivra2.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The settings file is written by hand with CRLF lines; method 5 lies outside the choices, so
    // the radio group selects none (-1).
    settings.write("[Anti-Idle Options]\r\nMethod=5\r\nFrequecy=1\r\n");
    settings.close();
    TMainForm& form = StartPlain();
    ASSERT_EQ(form.rg_AIMethod->ItemIndex(), -1);

    Click();
    EXPECT_EQ(form.lbl_Method->text(), QStringLiteral("HTTP Gets"));
    // A copy of the graph drawn for the unknown method, compared below with the one drawn for HTTP
    // Gets explicitly.
    const QImage unset = form.img_AIGraph->Picture().copy();

    form.rg_AIMethod->SetItemIndex(static_cast<int>(Method::HttpGets));
    form.DrawGraphFrame(ui::GraphKind::Http);
    EXPECT_EQ(unset, form.img_AIGraph->Picture()) << "the face of HTTP Gets";
}

TEST_F(AntiIdleTest, AnErrorOfAnyKindInATimerIsShownAndTheProgramGoesOn) {
    // HistoryLineCount throws an int, a value not derived from std::exception.
    struct ThrowingForm : TMainForm {
        using TMainForm::TMainForm;
        int HistoryLineCount() const override { throw 42; }
    };
    m_form = std::make_unique<ThrowingForm>(m_dir.path(), m_services);
    // An interval of 0 fires the timer on the next pass of the event loop; PumpUntil runs the loop
    // until a message is recorded, and the timer is stopped so it fires no more.
    Engine().LogTimer->start(0);
    ASSERT_TRUE(test::PumpUntil([&] { return !m_services.messages.isEmpty(); }));
    Engine().LogTimer->stop();
    // An error of an unknown type is shown as "Unknown error." instead of ending the program.
    EXPECT_EQ(m_services.messages[0].text, QStringLiteral("Unknown error."));
}

TEST_F(AntiIdleTest, TheFrequencyGivesTheCyclePeriodAndAnUnfitOneStartsNothing) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* frequency;
        int interval; // 0: refused
        const char* status;
    };
    // The period is the frequency in minutes times 60000 ms: 1 gives 60000 and 60 gives 3600000.
    // An empty field has its own message; non-numeric text, 0 and 61 share the range message.
    const Case cases[] = {
        {"1", 60000, nullptr},
        {"60", 3600000, nullptr},
        {"", 0, "Status: Anti-Idle not started: no frequency is set in the Anti-Idle Options."},
        {"abc", 0,
         "Status: Anti-Idle not started: the frequency must be a whole number of minutes from 1 "
         "to 60."},
        {"0", 0,
         "Status: Anti-Idle not started: the frequency must be a whole number of minutes from 1 "
         "to 60."},
        {"61", 0,
         "Status: Anti-Idle not started: the frequency must be a whole number of minutes from 1 "
         "to 60."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        // Each case builds a new window; the one before is destroyed when m_form is replaced.
        ReportingForm& form = Start();
        Options(Method::IcmpPings, QString::fromLatin1(c.frequency), QStringLiteral("127.0.0.1"));
        Click();
        if (c.interval != 0) {
            EXPECT_TRUE(Engine().Timer3->isActive());
            EXPECT_EQ(Engine().Timer3->interval(), c.interval);
            // An accepted frequency skips the checks of a refused start.
            continue;
        }
        EXPECT_EQ(form.Status(), QString::fromLatin1(c.status));
        EXPECT_FALSE(form.img_AIRed->isHidden()) << "the session stays stopped";
        EXPECT_FALSE(form.img_AIArrow->isHidden());
        EXPECT_FALSE(Engine().Timer3->isActive());
        // A refused start writes no history and leaves the session labels hidden.
        EXPECT_TRUE(History().isEmpty());
        EXPECT_TRUE(form.GoodLBL->isHidden());
    }
}

TEST_F(AntiIdleTest, ToolsAntiIdleStartsASessionLikeTheSwitch) {
    SKIP_UNLESS_ROOT();
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"));
    // The Tools menu action starts a session exactly as the switch does.
    form.AntiIdle1->trigger();
    EXPECT_FALSE(form.img_AIGreen->isHidden());
    EXPECT_EQ(SentTo(), QStringList{QStringLiteral("127.0.0.1")});
}

TEST_F(AntiIdleTest, MinimizeOnStartHidesTheWindow) {
    SKIP_UNLESS_ROOT();
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"),
            {Option::MinimizeOnStart});
    ASSERT_TRUE(form.isVisible());
    Click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.img_AIGreen->isHidden());
}

// With the latency monitor's green light shown, the switch is ignored; no ping is sent, so no root
// is needed.
TEST_F(AntiIdleTest, TheSwitchDoesNothingWhileTheLatencyMonitorRuns) {
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"));
    form.img_LatGreen->show();
    Click();
    EXPECT_FALSE(form.img_AIRed->isHidden());
    EXPECT_TRUE(History().isEmpty());
}

TEST_F(AntiIdleTest, AResultArrivingAfterTheStopIsReportedButRecordsNothing) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* what;
        QString host;
        bool stopWhileSending; // else right after the start, the lookup still pending
        QString lastLine;      // a regular expression
    };
    // The first and third cases stop right after the start while the name lookup is pending; the
    // second stops from inside the Sending line, while the echo request is out.
    const Case cases[] = {
        {"a lookup pending at the stop", QStringLiteral("localhost"), false,
         QStringLiteral("^\u2022 localhost pinged in \\d+ msecs$")},
        {"stopped while the echo request is out", QStringLiteral("127.0.0.1"), true,
         QStringLiteral("^\u2022 127\\.0\\.0\\.1 pinged in \\d+ msecs$")},
        {"an unknown host found after the stop", kUnresolvable, false,
         QStringLiteral("^\u2022 Unknown Host x+\\.invalid$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportingForm& form = Start();
        Options(Method::IcmpPings, QStringLiteral("1"), c.host);
        if (c.stopWhileSending) {
            // The hook clicks the switch, stopping the session, from within the AddHistory call
            // that writes the Sending line.
            form.onHistory = [this](const QString& line) {
                if (line.contains(QStringLiteral("Sending")))
                    Click();
            };
        }
        const QRegularExpression last(c.lastLine);

        Click();
        if (!c.stopWhileSending) {
            // If the result were already in, the test could not show a result arriving after the
            // stop.
            ASSERT_FALSE(last.match(History().last()).hasMatch()) << "answered before the stop";
            Click();
        }
        // The result arrives later through the event loop, which is pumped until the expected last
        // line appears.
        ASSERT_TRUE(test::PumpUntil([&] { return last.match(History().last()).hasMatch(); }))
            << History().join(u'\n').toStdString();

        // Said on the status line and in the history, as any result...
        EXPECT_TRUE(form.Status().startsWith(QStringLiteral("Status: ")));
        EXPECT_NE(form.Status(), QStringLiteral("Status:"));
        // ...but the closed session keeps what it had.
        EXPECT_FALSE(form.img_AIRed->isHidden());
        EXPECT_FALSE(Engine().Timer3->isActive());
        EXPECT_FALSE(form.TickingClock1->Enabled);
        EXPECT_EQ(form.GoodLBL->text(), QString());
        EXPECT_TRUE(form.successRows.isEmpty());
        EXPECT_TRUE(form.failureRows.isEmpty());
        EXPECT_FALSE(Engine().CycleFailed());
        EXPECT_EQ(Engine().SuccessCount(), 0);
        // Neither graph was drawn on by the late result.
        EXPECT_TRUE(form.img_AIGraph->pixmap().isNull());
        EXPECT_TRUE(form.img_LatGraph->pixmap().isNull()) << "nothing drawn on the latency graph";
        EXPECT_TRUE(m_services.messages.isEmpty());
    }
}

// ---- Cycles ---------------------------------------------------------------------------------

TEST_F(AntiIdleTest, CyclingTargetsEachServerInTurnAndCountsInItsRow) {
    SKIP_UNLESS_ROOT();
    // Three servers; the click and four ticks give five pings, wrapping from the third server back
    // to the first.
    WriteServers("127.0.0.1\r\n127.0.0.2\r\n127.0.0.3\r\n");
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QString(), {Option::CycleServerList});

    Click();
    // The cycle timer's handler is called directly instead of waiting a minute per cycle.
    for (int tick = 0; tick < 4; ++tick)
        Engine().Timer3Timer();

    EXPECT_EQ(SentTo(), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
                                     QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("127.0.0.2")}));
    // With the server list cycled, each of the five pings counts as a cycle as well as a success.
    EXPECT_EQ(form.GoodLBL->text(), QStringLiteral("5/5"));
    EXPECT_EQ(form.ModeLBL->text(), QStringLiteral("Cycle servers"));
    EXPECT_EQ(form.reportHosts,
              (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
                           QStringLiteral("127.0.0.3")}));
    EXPECT_EQ(form.successRows, (QList<int>{1, 2, 3, 1, 2}));

    // A new session starts again at the first server, whose row gets its first result.
    Click();
    Click();
    EXPECT_EQ(SentTo(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(form.successRows, (QList<int>{1, 2, 3, 1, 2, 1}));
    EXPECT_EQ(Engine().ServerIndex(), 0);
}

// The first cycle pings, the second fetches instead and shows the light, the third pings again;
// all three are counted as cycles.
TEST_F(AntiIdleTest, AlternateRightAfterProgramStartPingsFirstThenFetches) {
    SKIP_UNLESS_ROOT();
    WriteServers("127.0.0.1\r\n");
    ReportingForm& form = Start();
    Options(Method::Alternate, QStringLiteral("1"), QString(), {Option::CycleServerList});

    Click();
    EXPECT_EQ(SentTo().size(), 1);
    EXPECT_TRUE(form.PingLight->isHidden());

    Engine().Timer3Timer();
    EXPECT_EQ(SentTo().size(), 1) << "the second cycle fetches";
    EXPECT_FALSE(form.PingLight->isHidden());
    EXPECT_EQ(form.PingLight->text(), QStringLiteral("HTTP GET"));

    Engine().Timer3Timer();
    EXPECT_EQ(SentTo().size(), 2);
    EXPECT_EQ(Engine().CycleCount(), 3);
}

// 2000 draws must all lie in 56..499 and give more than 100 distinct sizes; nothing is sent, so no
// root is needed.
TEST_F(AntiIdleTest, VariedPacketsStayWithin56And499) {
    std::set<int> sizes;
    for (int i = 0; i < 2000; ++i) {
        const int size = AntiIdleSession::VariedPacketSize();
        ASSERT_GE(size, 56);
        ASSERT_LE(size, 499);
        sizes.insert(size);
    }
    EXPECT_GT(sizes.size(), 100u) << "drawn, not fixed";
}

TEST_F(AntiIdleTest, AVariedSessionSendsItsDrawnSize) {
    SKIP_UNLESS_ROOT();
    WriteServers("127.0.0.1\r\n");
    Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QString(),
            {Option::CycleServerList, Option::VaryPacketSize});
    Click();
    Engine().Timer3Timer();
    static const QRegularExpression sending(QStringLiteral("^\u2022 Sending (\\d+) bytes to "));
    int sent = 0;
    for (const QString& line : History()) {
        const auto match = sending.match(line);
        if (!match.hasMatch())
            continue;
        ++sent;
        EXPECT_GE(match.captured(1).toInt(), 56);
        EXPECT_LE(match.captured(1).toInt(), 499);
    }
    // The click and one tick send two requests, each of a drawn size.
    EXPECT_EQ(sent, 2);
}

TEST_F(AntiIdleTest, AnUnknownHostIsNoFailureOfTheReport) {
    SKIP_UNLESS_ROOT();
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), kUnresolvable);

    Click();
    // The lookup finishes through the event loop; its two lines are the Pinging line and the
    // Unknown Host line.
    ASSERT_TRUE(test::PumpUntil([&] { return History().size() == 2; }));

    EXPECT_EQ(History()[1], QStringLiteral("\u2022 Unknown Host ") + kUnresolvable);
    EXPECT_EQ(form.Status(), QStringLiteral("Status: Unknown Host ") + kUnresolvable);
    EXPECT_EQ(form.GoodLBL->text(), QStringLiteral("0/0"));
    // An unknown host fails the cycle but adds no failure row to the report.
    EXPECT_TRUE(Engine().CycleFailed());
    EXPECT_TRUE(form.failureRows.isEmpty());
    EXPECT_TRUE(SentTo().isEmpty());
}

TEST_F(AntiIdleTest, WithoutAConnectionACycleOnlySaysSo) {
    struct Case {
        bool reconnect;
        bool disconnectAfter;
        const char* line;
        int connects;
    };
    // Reconnecting calls Connect once per cycle attempt, twice here for the start and one tick;
    // with disconnect-after also checked no reconnect is tried and the plain line is written.
    const Case cases[] = {
        {false, false, "\u2022 Connection not detected.", 0},
        {true, false, "\u2022 Connection not detected. Attempting to reconnect...", 2},
        {true, true, "\u2022 Connection not detected.", 0},
    };
    WriteServers("127.0.0.1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The fake lives for the whole test, so each case resets it, including its connect count.
        m_dialUp = FakeDialUp{};
        m_dialUp.connected = false;
        ReportingForm& form = Start();
        Options(Method::IcmpPings, QStringLiteral("1"), QString(), {Option::CycleServerList});
        form.cb_RasRCID->setChecked(c.reconnect);
        form.cb_RasDisc->setChecked(c.disconnectAfter);

        Click();
        Engine().Timer3Timer();

        const QString line = QString::fromUtf8(c.line);
        // One line for the start and one for the tick; neither counts a cycle or sends anything,
        // so no root is needed.
        EXPECT_EQ(History(), (QStringList{line, line}));
        EXPECT_EQ(m_dialUp.connects, c.connects);
        EXPECT_EQ(Engine().CycleCount(), 0);
        EXPECT_EQ(form.GoodLBL->text(), QString());
        EXPECT_TRUE(form.failureRows.isEmpty());
        EXPECT_TRUE(form.PingLight->isHidden());
    }
}

TEST_F(AntiIdleTest, EnableProxyLetsCyclesRunWithoutAConnection) {
    SKIP_UNLESS_ROOT();
    WriteServers("127.0.0.1\r\n");
    m_dialUp.connected = false;
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QString(), {Option::CycleServerList});
    // With the proxy enabled the connection check is passed over and the cycle sends its ping.
    form.cb_PxyEnable->setChecked(true);
    Click();
    EXPECT_EQ(SentTo(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(form.GoodLBL->text(), QStringLiteral("1/1"));
}

TEST_F(AntiIdleTest, CyclingAnEmptyServerListSendsNothingAndSaysSo) {
    WriteServers("");
    ReportingForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"),
            {Option::CycleServerList});
    // The server list is empty while cycling, so the host given in the box is not used either.
    Click();
    EXPECT_EQ(
        form.Status(),
        QStringLiteral("Status: The server list is empty: there is no server to cycle through."));
    EXPECT_TRUE(History().isEmpty());
    EXPECT_FALSE(Engine().Timer3->isActive());
    // The session still shows as running with no cycle timer, and the next click stops it.
    EXPECT_FALSE(form.img_AIGreen->isHidden());
    Click();
    EXPECT_FALSE(form.img_AIRed->isHidden());
}

// client 10.200.77.1 --- 10.200.77.2 target, which ignores echo requests.
TEST_F(AntiIdleTest, AnUnansweredEchoIsAFailureOfTheTargetsRow) {
    // Two namespaces joined by a veth pair; the target is set to ignore every echo request, so the
    // ping can only time out.
    SKIP_UNLESS_ROOT();
    test::NetNamespace client("aic");
    test::NetNamespace target("ait");
    test::VethPair link(&client, "c0", "10.200.77.1/24", &target, "t0", "10.200.77.2/24");
    target.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    {
        // The probe's socket is opened with the window, here inside the client namespace.
        test::ThreadInNamespace inside(client);
        Start();
    }
    // Start built a ReportingForm, so the cast is sound.
    auto& form = static_cast<ReportingForm&>(*m_form);
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("10.200.77.2"));

    // The timeout is reached before Click returns, so the results are checked without pumping the
    // event loop.
    Click();

    EXPECT_EQ(form.Status(),
              QStringLiteral("Status: Error pinging 10.200.77.2 : Request timed out"));
    EXPECT_EQ(History().last(),
              QStringLiteral("\u2022 Error pinging 10.200.77.2 : Request timed out"));
    EXPECT_EQ(form.GoodLBL->text(), QStringLiteral("0/0"));
    // A timed-out echo is a failure of the target's row 1, counted as no success.
    EXPECT_EQ(form.failureRows, QList<int>{1});
    EXPECT_TRUE(form.successRows.isEmpty());
    EXPECT_TRUE(form.PingLight->isHidden());
}

// ---- Session log ----------------------------------------------------------------------------

class SessionLogTest : public AntiIdleTest {
protected:
    // Adds the history lines "line first" to "line first+lines-1" through the window.
    void Fill(int lines, int first = 1) {
        for (int i = first; i < first + lines; ++i)
            m_form->AddHistory(QStringLiteral("line %1").arg(i));
    }

    // The bytes the log should hold for those lines: each with the prefix history lines get, ended
    // by CRLF.
    QByteArray Expected(int lines, int first = 1) const {
        QByteArray bytes;
        for (int i = first; i < first + lines; ++i)
            bytes += "\xE2\x80\xA2 line " + QByteArray::number(i) + "\r\n";
        return bytes;
    }

    // A missing or unreadable log reads as empty.
    QByteArray ReadLog() const {
        QFile file(File("AI_Log.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// 200 lines stay in the panel; at 201 the whole panel goes to the log and is cleared. The next
// flush appends, so 201 + 205 = 406 lines.
TEST_F(SessionLogTest, MovesThePanelToTheLogOnlyPast200Lines) {
    Start();
    Fill(200);
    Engine().LogTimerTimer();
    EXPECT_FALSE(QFile::exists(File("AI_Log.txt")));
    EXPECT_EQ(m_form->HistoryLineCount(), 200);

    Fill(1, 201);
    Engine().LogTimerTimer();
    EXPECT_EQ(ReadLog(), Expected(201));
    EXPECT_EQ(m_form->HistoryLineCount(), 0);

    Fill(205, 202);
    Engine().LogTimerTimer();
    EXPECT_EQ(ReadLog(), Expected(406)) << "the second flush follows the first";
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// Starting a session removes the log left by the one before.
TEST_F(SessionLogTest, ANewSessionDeletesTheOldLog) {
    SKIP_UNLESS_ROOT();
    QFile old(File("AI_Log.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier session\r\n");
    old.close();
    Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QStringLiteral("127.0.0.1"));
    Click();
    EXPECT_FALSE(QFile::exists(File("AI_Log.txt")));
}

// A directory in the log's place, or a link to /dev/full, whose writes fail with ENOSPC, makes the
// flush fail; the message names the system error and the file, and the panel keeps its lines.
TEST_F(SessionLogTest, AnUnwritableLogIsReportedAndThePanelKeepsItsLines) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> block;
        const char* systemMessage;
    };
    const Case cases[] = {
        {"a folder in its place", [](const QString& path) { QDir().mkdir(path); },
         "Is a directory"},
        {"a full disk", [](const QString& path) { QFile::link(QStringLiteral("/dev/full"), path); },
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_services.messages.clear();
        Start();
        const QString path = File("AI_Log.txt");
        c.block(path);
        Fill(201);

        Engine().LogTimerTimer();

        ASSERT_EQ(m_services.messages.size(), 1);
        EXPECT_TRUE(m_services.messages[0].text.contains(QString::fromLatin1(c.systemMessage)))
            << m_services.messages[0].text.toStdString();
        EXPECT_TRUE(m_services.messages[0].text.contains(QStringLiteral("AI_Log.txt")));
        EXPECT_EQ(m_form->HistoryLineCount(), 201);

        // Once the log can be written, the next tick writes every line once.
        QFile::remove(path);
        QDir().rmdir(path);
        Engine().LogTimerTimer();
        EXPECT_EQ(ReadLog(), Expected(201));
        EXPECT_EQ(m_form->HistoryLineCount(), 0);
        QFile::remove(path);
    }
}

// A delayed write error as a failing disk reports it, after every byte was taken.
int FailingSync(int) {
    errno = EIO;
    return -1;
}
int FailingClose(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

// The first flush of 201 lines succeeds; the second fails only at fsync or close, after its bytes
// were written, and the log must be cut back to the first 201.
TEST_F(SessionLogTest, ADelayedWriteErrorCutsTheLogBackAndTheLinesAreWrittenOnceLater) {
    struct Case {
        const char* what;
        SessionLog::FileCall sync;
        SessionLog::FileCall close;
    };
    const Case cases[] = {
        {"reported by fsync", FailingSync, nullptr},
        {"reported by close", nullptr, FailingClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_services.messages.clear();
        QFile::remove(File("AI_Log.txt"));
        Start();
        Fill(201);
        Engine().LogTimerTimer();
        ASSERT_EQ(ReadLog(), Expected(201));

        Engine().Log().SetFinishCallsForTesting(c.sync, c.close);
        Fill(201, 202);
        Engine().LogTimerTimer();

        ASSERT_EQ(m_services.messages.size(), 1);
        EXPECT_TRUE(m_services.messages[0].text.contains(QStringLiteral("Input/output error")))
            << m_services.messages[0].text.toStdString();
        EXPECT_EQ(ReadLog(), Expected(201)) << "cut back to the first flush";
        EXPECT_EQ(m_form->HistoryLineCount(), 201);

        // With null calls the ordinary fsync and close are used again, and the kept 201 lines
        // follow the first 201: 402 in all.
        Engine().Log().SetFinishCallsForTesting(nullptr, nullptr);
        Engine().LogTimerTimer();
        EXPECT_EQ(ReadLog(), Expected(402));
        EXPECT_EQ(m_form->HistoryLineCount(), 0);
    }
}

TEST_F(SessionLogTest, AnOldLogThatCannotBeDeletedIsReportedAndTheSessionRuns) {
    // A folder with content in the log's place: no user, root included, can remove it.
    ASSERT_TRUE(QDir().mkpath(File("AI_Log.txt") + QStringLiteral("/inside")));
    WriteServers("127.0.0.1\r\n");
    // Without a connection the cycle sends nothing, so the test needs no root.
    m_dialUp.connected = false; // the cycle sends nothing
    TMainForm& form = Start();
    Options(Method::IcmpPings, QStringLiteral("1"), QString(), {Option::CycleServerList});

    Click();

    ASSERT_EQ(m_services.messages.size(), 1);
    // The message shows the path with the platform's native separators.
    EXPECT_EQ(m_services.messages[0].text,
              QStringLiteral("Cannot delete the session log %1: Is a directory.")
                  .arg(QDir::toNativeSeparators(File("AI_Log.txt"))));
    // The failed deletion does not stop the session: it shows as running and its cycle timer is
    // active.
    EXPECT_FALSE(form.img_AIGreen->isHidden());
    EXPECT_TRUE(Engine().Timer3->isActive());
}

} // namespace
} // namespace kivra::antiidle
