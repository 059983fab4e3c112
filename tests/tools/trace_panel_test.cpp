// The Traceroute panel as a user works it: the switch, a trace of this machine started with
// Enter, the options carried into the engine, errors, Cancel, a second Trace and the closing
// of the panel while a probe waits at a namespace host that drops every echo, and the window
// going away meanwhile.

#include "icmp_network.h"
#include "net/mstrace.h"
#include "support/event_loop.h"
#include "tools/tracepanel.h"
#include "tools_fixture.h"
#include "ui/errors.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

namespace kivra::tools {
namespace {

QStringList Lines(const TTracePanel& panel) {
    const QString text = panel.re_Trace->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

class TracePanelTest : public ToolsTest {
protected:
    TTracePanel& Panel() { return *Form().pnl_Trace; }
    void Open() {
        if (!Form().ToolRunning(Tool::Trace))
            Form().btn_TraceClick();
    }
    bool Idle() { return !Panel().MSTrace1().Busy() && Panel().edt_TrcHost->isEnabled(); }
};

TEST_F(TracePanelTest, TheSwitchOpensAndClosesThePanelAndItsGauge) {
    StatusRecordingForm& form = Form();
    EXPECT_TRUE(Panel().Gauge1->isHidden());
    form.btn_Trace->click();
    EXPECT_FALSE(form.img_TrcGreen->isHidden());
    EXPECT_TRUE(form.img_TrcRed->isHidden());
    EXPECT_TRUE(form.img_TrcArrow->isHidden());
    EXPECT_FALSE(form.img_Bg2->isHidden());
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_TRUE(Panel().Gauge1->isVisible());
    EXPECT_EQ(Panel().Gauge1->value(), Panel().Gauge1->minimum());
    EXPECT_EQ(form.focusWidget(), Panel().edt_TrcHost);
    const QHeaderView& header = *Panel().TraceHeader;
    ASSERT_EQ(header.count(), 3);
    EXPECT_EQ(header.model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Time (ms)"));
    EXPECT_EQ(header.sectionSize(0), 34);
    EXPECT_EQ(header.sectionSize(1), 54);
    EXPECT_FALSE(header.sectionsClickable());

    Panel().edt_TrcHost->setText(QStringLiteral("somewhere"));
    Panel().re_Trace->setPlainText(QStringLiteral("    1\t2\thost"));
    form.Traceroute1->trigger();
    EXPECT_TRUE(form.img_TrcGreen->isHidden());
    EXPECT_FALSE(form.img_TrcArrow->isHidden());
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_TRUE(Panel().Gauge1->isHidden());
    EXPECT_TRUE(form.img_Bg2->isHidden());
    EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
    EXPECT_TRUE(Panel().edt_TrcHost->text().isEmpty());
    EXPECT_TRUE(Panel().re_Trace->toPlainText().isEmpty());
}

TEST_F(TracePanelTest, EnterTracesThisMachineInOneExpectedHop) {
    SKIP_UNLESS_ROOT();
    Open();
    Panel().edt_TrcHost->setText(QStringLiteral("127.0.0.1"));
    QTest::keyClick(Panel().edt_TrcHost, Qt::Key_Return);
    ASSERT_TRUE(test::PumpUntil([this] { return Idle(); }));

    const QString summary = QStringLiteral("localhost reached in 1 hops. (expected: 1)");
    EXPECT_EQ(Form().statuses,
              QStringList({"Status: Tracing to 127.0.0.1", "Status: Tracing...  1 hops expected",
                           QStringLiteral("Status: ") + summary}));
    const QStringList lines = Lines(Panel());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^    1\\t\\d+\\tlocalhost\\treached$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], summary);
    EXPECT_EQ(Panel().Gauge1->maximum(), 1);
    EXPECT_EQ(Panel().Gauge1->value(), 1);
}

// Blocking, no test packet, the smallest packet and a time-out beyond 16 bits of milliseconds.
TEST_F(TracePanelTest, TheOptionsGoIntoTheEngineAndTheGaugeJumpsOnlyAtTheEnd) {
    SKIP_UNLESS_ROOT();
    Open();
    Form().se_TrcBytes->setValue(3);
    Form().se_TrcTO->setValue(70);
    Form().cb_TrcTestPack->setChecked(false);
    Form().rg_TrcMode->SetItemIndex(1);
    QList<int> progress;
    QObject::connect(Panel().Gauge1, &QProgressBar::valueChanged,
                     [&](int value) { progress.append(value); });
    Panel().edt_TrcHost->setText(QStringLiteral("127.0.0.1"));
    Panel().btn_TrcYes->click();
    ASSERT_TRUE(test::PumpUntil([this] { return Idle(); }));

    const net::TMSTrace& trace = Panel().MSTrace1();
    EXPECT_EQ(trace.Mode, net::wsmBlocking);
    EXPECT_EQ(trace.PacketSize(), 8);
    EXPECT_EQ(trace.TimeOut(), 70000u);
    EXPECT_FALSE(trace.SendTestPacket);
    EXPECT_EQ(progress, QList<int>({Panel().Gauge1->maximum()}));
    EXPECT_EQ(Lines(Panel()).last(), QStringLiteral("localhost reached in 1 hops."));
}

TEST_F(TracePanelTest, AnEmptyHostIsAnErrorAndCancelWhileIdleDoesNothing) {
    Open();
    Panel().btn_TrcYes->click();
    ASSERT_TRUE(test::PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(Lines(Panel()), QStringList({"Error -2147483646: No Address Specified"}));
    EXPECT_EQ(Form().Status(), QStringLiteral("Status: Routing halted - Error."));

    Form().statuses.clear();
    Panel().btn_TrcNo->click();
    EXPECT_TRUE(Form().statuses.isEmpty());
    EXPECT_EQ(Lines(Panel()).size(), 1);
}

// A host in a namespace that drops every echo keeps each probe waiting a full second.
class TracePanelSilentTest : public TracePanelTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        network = std::make_unique<test::LoopbackNetwork>();
        network->ns.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
        inside = std::make_unique<test::ThreadInNamespace>(network->ns);
        TracePanelTest::SetUp();
        Open();
        Form().se_TrcTO->setValue(1);
        Form().cb_TrcTestPack->setChecked(false);
        Panel().edt_TrcHost->setText(QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        TracePanelTest::TearDown();
        inside.reset();
        network.reset();
    }
    // Starts a trace and waits until its first probe is on its way.
    void StartAndWaitForTheProbe() {
        const int before = net::ProbeThreadsRunning();
        Panel().btn_TrcYes->click();
        ASSERT_TRUE(test::PumpUntil([&] { return net::ProbeThreadsRunning() > before; }));
    }

    std::unique_ptr<test::LoopbackNetwork> network;
    std::unique_ptr<test::ThreadInNamespace> inside;
};

TEST_F(TracePanelSilentTest, CancelHaltsAtOnceAndTheEngineEndsWithTheProbeInFlight) {
    StartAndWaitForTheProbe();
    EXPECT_FALSE(Panel().edt_TrcHost->isEnabled());
    Panel().btn_TrcNo->click();
    EXPECT_TRUE(Panel().edt_TrcHost->isEnabled());
    EXPECT_EQ(Form().Status(), QStringLiteral("Status: Routing halted."));
    ASSERT_TRUE(test::PumpUntil([this] { return !Panel().MSTrace1().Busy(); }));
    EXPECT_EQ(Lines(Panel()), QStringList({"    <cancel>", "Trace Cancelled after 0 hops."}));
    EXPECT_EQ(Form().Status(), QStringLiteral("Status: Trace Cancelled after 0 hops."));
}

TEST_F(TracePanelSilentTest, ASecondTraceIsRefusedAndClosingThePanelLeavesTheTraceRunning) {
    StartAndWaitForTheProbe();
    Panel().btn_TrcYes->click();
    EXPECT_EQ(Lines(Panel()), QStringList({"Error -2147483388: Already in Progress"}));
    EXPECT_EQ(Form().Status(), QStringLiteral("Status: Routing halted - Error."));
    EXPECT_TRUE(Panel().edt_TrcHost->isEnabled());
    EXPECT_TRUE(Panel().MSTrace1().Busy());

    Form().btn_TraceClick();
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_TRUE(Panel().MSTrace1().Busy());
    // The window's own trace of 64 hops would take a minute: the next answer shows it goes on.
    ASSERT_TRUE(test::PumpUntil([this] { return !Lines(Panel()).isEmpty(); }));
    EXPECT_EQ(Lines(Panel()), QStringList({"    1\t*\ttimed out"}));
    Panel().btn_TrcNo->click();
    ASSERT_TRUE(test::PumpUntil([this] { return !Panel().MSTrace1().Busy(); }));
}

TEST_F(TracePanelSilentTest, TheWindowMayGoWhileAProbeWaits) {
    const int before = net::ProbeThreadsRunning();
    StartAndWaitForTheProbe();
    m_form.reset();
    EXPECT_EQ(net::ProbeThreadsRunning(), before);
}

// Without an echo service the window asks once, at start-up, whether to end the program. Only
// Abort ends it: Escape or the frame's close button goes on as Ignore does, and a trace is then
// refused. The window runs in a child inside a namespace of its own, whose datagram ICMP sockets
// are closed to every group, with CAP_NET_RAW dropped.
TEST(TraceStartUpTest, WithoutAnEchoServiceEscapeGoesOnAndTracesAreRefused) {
    KIVRA_RUN_IN_OWN_NAMESPACE("icmpoff");
    ASSERT_TRUE(test::DropNetRaw());
    test::ProgramFolder folder;
    test::RecordingUiServices services;
    QStringList buttons;
    services.onDialog = [&](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        for (QAbstractButton* button : box.buttons())
            buttons.append(button->text().remove(QLatin1Char('&')));
        QTest::keyClick(&box, Qt::Key_Escape);
    };
    StatusRecordingForm form(folder.path(), services);
    ASSERT_EQ(services.dialogs.size(), 1);
    EXPECT_EQ(services.dialogs[0], QString::fromLatin1(ui::kProductCaption));
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Abort", "Ignore"}));

    form.btn_TraceClick();
    form.pnl_Trace->edt_TrcHost->setText(QStringLiteral("127.0.0.1"));
    form.pnl_Trace->btn_TrcYesClick();
    EXPECT_EQ(Lines(*form.pnl_Trace),
              QStringList({"Error -2147483392: ICMP disabled: Winsock or icmp.dll not found",
                           "127.0.0.1: ICMP disabled: Winsock or icmp.dll not found"}));
}

} // namespace
} // namespace kivra::tools
