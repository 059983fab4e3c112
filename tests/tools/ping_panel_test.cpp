// The Ping panel as a user works it: the switch and what it shows, runs of real pings to
// loopback and to a namespace host that drops every echo, the summary's figures, lookups that
// fail or are cancelled, and the packet-size limit.

#include "net/ping.h"
#include "support/event_loop.h"
#include "tools/pingpanel.h"
#include "tools_fixture.h"
#include "ui/graphimage.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <utility>

namespace kivra::tools {
namespace {

// Splitting an empty QString gives one empty string, so empty output is mapped to an empty list
// instead.
QStringList Lines(const TPingPanel& panel) {
    const QString text = panel.re_Ping->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The number a summary line ends with ("... 12 msecs." or "... 12 msecs").
int Figure(const QString& line) {
    // Anchored at the end and the dot optional, because the minimum and maximum lines end in
    // "msecs." and the average in "msecs": "Average Round Trip: 70 msecs" gives 70, and a line
    // without the figure gives -1.
    static const QRegularExpression number(QStringLiteral("(\\d+) msecs\\.?$"));
    const auto match = number.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool SamePicture(const QPixmap& a, const QPixmap& b) {
    // The pixmaps are compared as QImage, which compares their pixel data.
    return a.toImage() == b.toImage();
}

class PingPanelTest : public ToolsTest {
protected:
    TPingPanel& Panel() { return *Form().pnl_Ping; }

    // Opens the panel and pings `host` `times` times with the options' time-out.
    void Run(const QString& host, int times, int timeoutSeconds = 5) {
        // The switch is pressed only when Ping is off, so a second Run in the same test reuses the
        // open panel.
        if (!Form().ToolRunning(Tool::Ping))
            Form().btn_PingClick();
        // The options' seconds become the ping's time-out in milliseconds: 5 gives 5000 and 1
        // gives 1000, as the tests check.
        Form().se_PngTO->setValue(timeoutSeconds);
        Panel().edt_PngHost->setText(host);
        Panel().se_PngTimes->setValue(times);
        // For a host that resolves, the tests read the output as soon as this returns, so the
        // whole run has ended within the click.
        Panel().btn_PngYes->click();
    }
};

TEST_F(PingPanelTest, TheSwitchOpensAndClosesThePanel) {
    StatusRecordingForm& form = Form();
    form.btn_Ping->click();
    EXPECT_FALSE(form.img_PngGreen->isHidden());
    EXPECT_TRUE(form.img_PngRed->isHidden());
    EXPECT_TRUE(form.img_PngArrow->isHidden());
    // The switch shows image 1 of the list when Ping is on and image 0 when it is off.
    EXPECT_TRUE(SamePicture(form.btn_Ping->Picture(), form.il_Switches.Image(1)));
    EXPECT_FALSE(form.img_Bg2->isHidden());
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_EQ(Panel().geometry(), QRect(125, 17, 309, 187));
    EXPECT_EQ(form.focusWidget(), Panel().edt_PngHost);

    // Closing clears the host and the output and puts the background away, unless another
    // wide panel still uses it.
    for (const bool serverListOpen : {true, false}) {
        // Each pass first reopens the panel if the pass before closed it.
        if (!form.ToolRunning(Tool::Ping))
            form.btn_Ping->click();
        // The server list is the other wide panel: while it is visible, closing Ping must leave
        // the background up.
        form.pnl_Servers->setVisible(serverListOpen);
        Panel().edt_PngHost->setText(QStringLiteral("somewhere"));
        Panel().re_Ping->setPlainText(QStringLiteral("1.) 3 msecs"));
        form.SetStatus(QStringLiteral("Status: busy"));
        // The menu entry closes the panel while it is open.
        form.Ping1->trigger();
        EXPECT_TRUE(form.img_PngGreen->isHidden());
        EXPECT_FALSE(form.img_PngRed->isHidden());
        EXPECT_FALSE(form.img_PngArrow->isHidden());
        EXPECT_TRUE(SamePicture(form.btn_Ping->Picture(), form.il_Switches.Image(0)));
        EXPECT_TRUE(Panel().isHidden());
        EXPECT_EQ(!form.img_Bg2->isHidden(), serverListOpen);
        EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
        EXPECT_TRUE(Panel().edt_PngHost->text().isEmpty());
        EXPECT_TRUE(Panel().re_Ping->toPlainText().isEmpty());
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(PingPanelTest, EnterInTheHostFieldPingsThreeTimesAndSumsUp) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    form.btn_PingClick();
    Panel().edt_PngHost->setText(QStringLiteral("127.0.0.1"));
    Panel().se_PngTimes->setValue(3);
    const QPoint button = Panel().btn_PngYes->pos();
    // While Enter is held, the Ping button sits one pixel down and right, drawn as pushed, and it
    // returns on release.
    QTest::keyPress(Panel().edt_PngHost, Qt::Key_Return);
    EXPECT_EQ(Panel().btn_PngYes->pos(), button + QPoint(1, 1));
    QTest::keyRelease(Panel().edt_PngHost, Qt::Key_Return);
    EXPECT_EQ(Panel().btn_PngYes->pos(), button);

    const QStringList lines = Lines(Panel());
    // Nine lines: the lookup, three replies, "Ping finished.", the success count, and minimum,
    // maximum and average.
    ASSERT_EQ(lines.size(), 9) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("\u2022 Lookup complete: 127.0.0.1 (127.0.0.1)"));
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\.\\) \\d+ msecs$").arg(n))
                        .match(lines[n])
                        .hasMatch())
            << lines[n].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("\u2022 Ping finished."));
    EXPECT_EQ(lines[5], QStringLiteral("Successful Pings: 3/3"));
    const int minimum = Figure(lines[6]);
    const int maximum = Figure(lines[7]);
    const int average = Figure(lines[8]);
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("Minimum Round Trip: ")));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("Maximum Round Trip: ")));
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Average Round Trip: ")));
    EXPECT_LE(0, minimum);
    EXPECT_LE(minimum, average);
    EXPECT_LE(average, maximum);
    EXPECT_EQ(Panel().State().successes, 3);

    EXPECT_TRUE(form.statuses.contains(QStringLiteral("Status: Sending 56 bytes to 127.0.0.1")));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Status: 127\\.0\\.0\\.1 successfully pinged in \\d+ msecs$"))
                    .match(form.Status())
                    .hasMatch())
        << form.Status().toStdString();
    EXPECT_TRUE(form.HistoryLines().isEmpty()) << "the tool writes nothing to the history";
    // The time-out field was never set here, so this is the time-out as the form loaded it.
    EXPECT_EQ(Panel().Ping3().Timeout(), 5000);
}

TEST_F(PingPanelTest, ADottedAddressShowsAsTypedAndInCanonicalForm) {
    SKIP_UNLESS_ROOT();
    // The short dotted form is shown as typed and, in brackets, as the full address it stands for.
    Run(QStringLiteral("127.1"), 1);
    const QStringList lines = Lines(Panel());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("\u2022 Lookup complete: 127.1 (127.0.0.1)"));
    // With one ping, the success count is the fourth line: lookup, reply, finished, count.
    EXPECT_EQ(lines.value(3), QStringLiteral("Successful Pings: 1/1"));
}

TEST_F(PingPanelTest, EveryRequestFailingSumsUpToNothing) {
    SKIP_UNLESS_ROOT();
    // No delays given, so no request is answered and each one times out after 1 s.
    AnsweringHost host({});
    host.Attach([&] { Panel().Ping3(); });
    Run(QStringLiteral("127.0.0.1"), 2, 1);
    const QStringList lines = Lines(Panel());
    const QStringList expected = {
        QStringLiteral("\u2022 Lookup complete: 127.0.0.1 (127.0.0.1)"),
        QStringLiteral("\u2022 Error pinging 127.0.0.1 : Request timed out"),
        QStringLiteral("\u2022 Error pinging 127.0.0.1 : Request timed out"),
        QStringLiteral("\u2022 Ping finished."),
        QStringLiteral("Successful Pings: 0/2"),
        QStringLiteral("Minimum Round Trip: 0 msecs."),
        QStringLiteral("Maximum Round Trip: 0 msecs."),
        QStringLiteral("Average Round Trip: 0 msecs"),
    };
    // With no successes every figure is 0.
    EXPECT_EQ(lines, expected) << lines.join(u'|').toStdString();
    EXPECT_EQ(Form().Status(),
              QStringLiteral("Status: Error pinging 127.0.0.1 : Request timed out"));
    EXPECT_EQ(Panel().Ping3().Timeout(), 1000);
}

TEST_F(PingPanelTest, TheAverageDividesByTheSuccessesOnly) {
    SKIP_UNLESS_ROOT();
    // Answers after 50 ms, leaves the second request unanswered (-1), answers the third after 90
    // ms.
    AnsweringHost host({50, -1, 90});
    host.Attach([&] { Panel().Ping3(); });
    Run(QStringLiteral("127.0.0.1"), 3, 1);
    const QStringList lines = Lines(Panel());
    ASSERT_EQ(lines.size(), 9) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1.) ")));
    EXPECT_EQ(lines[2], QStringLiteral("\u2022 Error pinging 127.0.0.1 : Request timed out"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3.) ")));
    EXPECT_EQ(lines[5], QStringLiteral("Successful Pings: 2/3"));
    // The responder's timing may add to each delay, so each figure is allowed that much either
    // way.
    constexpr int kSlack = AnsweringHost::kSlackMs;
    EXPECT_NEAR(Figure(lines[6]), 50, kSlack) << "minimum";
    EXPECT_NEAR(Figure(lines[7]), 90, kSlack) << "maximum";
    // Over the two answers: 70. Over all three requests it would be 46.
    EXPECT_NEAR(Figure(lines[8]), 70, kSlack) << "average";
}

// A Ping clicked while a run lets events run starts a new run that replaces the old one: the
// old run's reply and its remaining requests are dropped.
TEST_F(PingPanelTest, APingClickedDuringARunReplacesIt) {
    SKIP_UNLESS_ROOT();
    net::TPing& ping = Panel().Ping3();
    auto reply = ping.OnEchoReply;
    bool clicked = false;
    ping.OnEchoReply = [&, reply](QObject* sender, int error) {
        // Queued, so the reply handler's own pass of events handles the click.
        if (!std::exchange(clicked, true))
            QMetaObject::invokeMethod(Panel().btn_PngYes, &QAbstractButton::click,
                                      Qt::QueuedConnection);
        reply(sender, error);
    };
    Run(QStringLiteral("127.0.0.1"), 2);
    ASSERT_TRUE(clicked);
    const QStringList lines = Lines(Panel());
    // Eight lines make one complete two-ping run: the replaced run left no line of its own and no
    // second "Ping finished.".
    ASSERT_EQ(lines.size(), 8) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("\u2022 Lookup complete: 127.0.0.1 (127.0.0.1)"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1.) ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2.) ")));
    EXPECT_EQ(lines.filter(QStringLiteral("Ping finished.")).size(), 1);
    EXPECT_EQ(lines[4], QStringLiteral("Successful Pings: 2/2"));
}

TEST_F(PingPanelTest, CancelDuringThePingsWritesNothingAndStopsNothing) {
    SKIP_UNLESS_ROOT();
    net::TPing& ping = Panel().Ping3();
    auto request = ping.OnEchoRequest;
    ping.OnEchoRequest = [&, request](QObject* sender) {
        // Clicked before each request is handed on, while the run is past its lookup; Cancel acts
        // only on a pending lookup, so the run goes on.
        Panel().btn_PngNo->click();
        request(sender);
    };
    Run(QStringLiteral("127.0.0.1"), 3);
    const QStringList lines = Lines(Panel());
    ASSERT_EQ(lines.size(), 9) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("Successful Pings: 3/3"));
    EXPECT_TRUE(lines.filter(QStringLiteral("Unknown Host")).isEmpty());
    EXPECT_TRUE(Form().statuses.filter(QStringLiteral("Unknown Host")).isEmpty());
}

// Exit asked for during a run ends the run at its next pass of events, so the program ends
// without waiting for the remaining requests.
TEST_F(PingPanelTest, ExitDuringARunEndsIt) {
    SKIP_UNLESS_ROOT();
    net::TPing& ping = Panel().Ping3();
    int requests = 0;
    auto request = ping.OnEchoRequest;
    ping.OnEchoRequest = [&, request](QObject* sender) {
        ++requests;
        request(sender);
    };
    auto reply = ping.OnEchoReply;
    ping.OnEchoReply = [&, reply](QObject* sender, int error) {
        // The first reply asks to exit while four of the five requests are still to go.
        if (requests == 1)
            Form().Exit1->trigger();
        reply(sender, error);
    };
    Run(QStringLiteral("127.0.0.1"), 5);
    // Takes back the exit this test asked for, for the tests after it in this process.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    // Runs the event loop until the queued exit(0) ends it.
    QCoreApplication::exec();
    // Only the first of the five requests went out, and the run never reached its summary.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(Lines(Panel()).filter(QStringLiteral("Ping finished.")).isEmpty());
}

TEST_F(PingPanelTest, ANameNotFoundOrALookupCancelledIsAnUnknownHost) {
    SKIP_UNLESS_ROOT();
    Run(kUnresolvable, 1);
    // The failed lookup comes back later, so the test waits for the panel's first line.
    ASSERT_TRUE(test::PumpUntil([&] { return !Lines(Panel()).isEmpty(); }));
    EXPECT_EQ(Lines(Panel()), QStringList{QStringLiteral("\u2022 Unknown Host ") + kUnresolvable});
    EXPECT_EQ(Form().Status(), QStringLiteral("Status: Unknown Host ") + kUnresolvable);

    // Cancel while the name is looked up: nothing is sent, then or later.
    Form().statuses.clear();
    Run(QStringLiteral("localhost"), 1);
    Panel().btn_PngNo->click();
    // Cancel writes the Unknown Host line at once, without any event pass.
    EXPECT_EQ(Lines(Panel()), QStringList{QStringLiteral("\u2022 Unknown Host localhost")});
    // Gives the cancelled lookup time to end; its result must add no line.
    test::PumpFor(300);
    EXPECT_EQ(Lines(Panel()).size(), 1);
    EXPECT_EQ(Form().statuses, QStringList{QStringLiteral("Status: Unknown Host localhost")});

    // With nothing pending Cancel does nothing.
    Panel().btn_PngNo->click();
    EXPECT_EQ(Lines(Panel()).size(), 1);
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// The window's field stops at 65535, so a larger size in the settings file loads as 65535, and
// that size is sent.
TEST_F(PingPanelTest, ThePacketSizeMayReach65535) {
    SKIP_UNLESS_ROOT();
    // The form is destroyed before the settings file is written and built again after, so the new
    // one loads Bytes=70000 from the test directory.
    m_form.reset();
    QFile ini(QDir(m_dir.path()).filePath(QStringLiteral("kivra2.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Ping Options]\r\nBytes=70000\r\n");
    ini.close();
    m_form = std::make_unique<StatusRecordingForm>(m_dir.path(), m_services);
    // The window's field stops at 65535, so the larger value loads as that.
    EXPECT_EQ(Form().se_PngBytes->value(), 65535);
    Run(QStringLiteral("127.0.0.1"), 1);
    EXPECT_TRUE(m_services.messages.isEmpty());
    EXPECT_TRUE(
        Form().statuses.contains(QStringLiteral("Status: Sending 65535 bytes to 127.0.0.1")));
    // With one ping, "Ping finished." is the third line, after the lookup and the reply.
    EXPECT_EQ(Lines(Panel()).value(2), QStringLiteral("\u2022 Ping finished."));
}

// The window's spin field stops at 65535; the panel itself refuses anything larger that its
// window hands it.
struct OversizeHost : ToolHost {
    // A window stub for the panel alone: every tool counts as running, warnings are recorded, and
    // the packet size starts one byte over the limit.
    ui::TGauge gauge{nullptr};
    ui::TGauge& Gauge() override { return gauge; }
    int size = 65536;
    QStringList warnings;
    void SetStatus(const QString&) override {}
    void ShowWarning(const QString& text) override { warnings.append(text); }
    // The handler runs directly, so the panel's work happens inside the click.
    void RunGuarded(const std::function<void()>& handler) override { handler(); }
    QString ExecSaveDialog(const ui::SaveFileDialog&) override { return {}; }
    bool ToolRunning(Tool) const override { return true; }
    void ShowToolState(Tool, bool) override {}
    void ShowOptionsArrow(Tool, bool) override {}
    void OpenToolOptions(Tool) override {}
    void ShowWideBackground() override {}
    void UpdateWideBackground() override {}
    int PingPacketSize() const override { return size; }
    // Records the size the panel writes back, here its reset to 65535.
    void SetPingPacketSize(int bytes) override { size = bytes; }
    int PingTimeoutSeconds() const override { return 1; }
    QString LatencyHost() const override { return {}; }
    int LatencyTimeoutSeconds() const override { return 1; }
    int LatencyIntervalMsecs() const override { return 1; }
    int TracePacketSize() const override { return 56; }
    int TraceTimeoutSeconds() const override { return 1; }
    bool TraceTestPacket() const override { return true; }
    int TraceModeIndex() const override { return 0; }
    bool AntiIdleRunning() const override { return false; }
    void ShowLatencyDisplay(bool) override {}
    void DrawGraphFrame(ui::GraphKind) override {}
    ui::TGraphImage& AntiIdleGraphImage() override { return image; }
    // Both graphs return the same image; the panel test only needs something to hand back.
    ui::TGraphImage& LatencyGraphImage() override { return image; }
    ui::TGraphImage image{QString(), QString(), nullptr};
};

TEST(PingPanelLimit, APacketOver65535BytesIsRefusedAndTheFieldReset) {
    OversizeHost host;
    // Built against the stub with no parent widget, outside the real window.
    TPingPanel panel(host, nullptr);
    panel.edt_PngHost->setText(QStringLiteral("127.0.0.1"));
    // Earlier output, so the check below shows the refused run still clears it.
    panel.re_Ping->setPlainText(QStringLiteral("earlier run"));
    panel.btn_PngYes->click();
    EXPECT_EQ(host.warnings,
              QStringList{QStringLiteral("Packet size cannot be greater than 65535 bytes.")});
    EXPECT_EQ(host.size, 65535);
    EXPECT_TRUE(panel.re_Ping->toPlainText().isEmpty());
    // The panel refused before sending anything, so no reply was counted.
    EXPECT_EQ(panel.State().replyNumber, 0) << "nothing was sent";
}

} // namespace
} // namespace kivra::tools
