// The latency monitor in the real window: how round trips become samples and a plot, the
// options it opens instead of starting, its exclusion with Anti-Idle both ways, a real monitor
// on loopback, and a stop that leaves the display as it found it.

#include "antiidle/antiidle.h"
#include "net/ping.h"
#include "support/event_loop.h"
#include "tools/latency.h"
#include "tools_fixture.h"
#include "ui/animate.h"
#include "ui/graphimage.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <numeric>

namespace kivra::tools {
namespace {

// Anti-Idle asks this for the dial-up state: always connected.
struct Connected : antiidle::DialUpLink {
    // Reports the link as up on every check, and Connect does nothing, so Anti-Idle started here
    // never depends on a real dial-up connection.
    bool CheckConnection() override { return true; }
    void Connect() override {}
};

// Drives the latency monitor and Anti-Idle through the window's own fields and switches, as a user
// would.
class LatencyTest : public ToolsTest {
protected:
    TLatencyMonitor& Monitor() { return Form().LatencyMonitor(); }

    // The fields are filled before the click because the start reads its host, interval and
    // time-out from them: with 50 here the timer runs at 50 ms and the ping time-out is 1000 ms,
    // as MonitorsLoopbackAndStopsAsItStarted checks.
    void StartMonitor(const QString& host, int intervalMsecs = 500) {
        Form().edt_LatHost->setText(host);
        Form().se_LatInterval->setValue(intervalMsecs);
        Form().se_LatTO->setValue(1);
        Form().btn_Latency->click();
    }

    // Points Anti-Idle at the always-connected link, picks ICMP pings to loopback at frequency 1,
    // then presses its switch, so its green light shows when it is running.
    void StartAntiIdle() {
        StatusRecordingForm& form = Form();
        form.SetDialUpLink(&m_connected);
        form.rg_AIMethod->SetItemIndex(static_cast<int>(antiidle::Method::IcmpPings));
        form.edt_AIFreq->setText(QStringLiteral("1"));
        form.edt_AIHost->setText(QStringLiteral("127.0.0.1"));
        form.btn_AntiIdle->click();
    }

    // The topmost row of the picture that holds a pixel of the trace's red, or -1.
    static int TopOfTrace(const QImage& picture) {
        // Rows are scanned top-down and each row left to right, so the first exact red pixel found
        // gives the smallest row of the trace; a picture with no pure red pixel returns -1.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == QColor(255, 0, 0))
                    return y;
        return -1;
    }

    // Lives as long as the fixture, so the link handed to SetDialUpLink stays valid for the whole
    // test.
    Connected m_connected;
};

TEST_F(LatencyTest, ARoundTripIsStoredAtFortyMillisecondsAPixelAndClippedByThePlot) {
    StatusRecordingForm& form = Form();
    ui::RoundGraph::Samples& samples = form.Graph().GraphSamples();
    // At 40 ms a pixel, 119 ms is 2.975 pixels and the test expects 2 to be stored, so the
    // fraction is dropped.
    Monitor().RecordLatency(119);
    EXPECT_EQ(samples[0], 2);
    // Two pixels above the axis on row 58 is row 56, well below row 50.
    EXPECT_GT(TopOfTrace(form.img_LatGraph->Picture()), 50);

    // 2400 ms is 60 pixels, beyond the circle's 58 above the centre: the plot lowers it.
    Monitor().RecordLatency(2400);
    EXPECT_EQ(samples[0], 58);
    // The older sample moves to index 1: index 0 always holds the newest.
    EXPECT_EQ(samples[1], 2);
    EXPECT_LE(TopOfTrace(form.img_LatGraph->Picture()), 1);
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(form.img_LatGraph);
    // The description turns pixels back into milliseconds at 40 ms each: 58 gives 2320 and 2 gives
    // 80, so 2400 and 119 both come back rounded down; samples never written read 0.
    EXPECT_TRUE(graph->text(QAccessible::Description)
                    .startsWith(QStringLiteral("Newest first: 2320 ms, 80 ms, 0 ms")))
        << graph->text(QAccessible::Description).toStdString();
}

// With an empty host the switch starts nothing: it opens the options panel with its save question
// and the red light stays on.
TEST_F(LatencyTest, WithoutAHostTheSwitchOpensTheOptions) {
    StatusRecordingForm& form = Form();
    StartMonitor(QString());
    EXPECT_TRUE(form.pnl_Latency->isVisible());
    EXPECT_EQ(form.lbl_Question->text(), QStringLiteral("Save changes to Latency Options?"));
    EXPECT_FALSE(form.img_LatRed->isHidden());
    EXPECT_TRUE(form.img_LatGreen->isHidden());
    EXPECT_FALSE(Monitor().LatTimer->isActive());
}

TEST_F(LatencyTest, MonitorsLoopbackAndStopsAsItStarted) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    // Non-zero values, so the check below shows that starting sets every sample back to 0.
    form.Graph().GraphSamples().fill(9); // left from an earlier session

    // A tick that comes while a reply is handled sends nothing of its own.
    int requests = 0;
    // Starts at -1 so that only the first reply takes the measurement; afterwards it holds how
    // many requests a timer tick run inside the reply handler sent.
    int nestedRequests = -1;
    net::TPing& ping = Monitor().Ping4();
    auto request = ping.OnEchoRequest;
    // Counts each request and then hands it to the original handler, so the monitor behaves as it
    // would unwrapped.
    ping.OnEchoRequest = [&, request](QObject* sender) {
        ++requests;
        request(sender);
    };
    auto reply = ping.OnEchoReply;
    ping.OnEchoReply = [&, reply](QObject* sender, int error) {
        if (nestedRequests < 0) {
            const int before = requests;
            // A tick forced in the middle of the reply; the request count before and after shows
            // whether the tick sent anything of its own.
            Monitor().LatTimerTimer();
            nestedRequests = requests - before;
        }
        reply(sender, error);
    };

    StartMonitor(QStringLiteral("127.0.0.1"), 50);
    EXPECT_FALSE(form.img_LatGreen->isHidden());
    EXPECT_TRUE(form.img_LatRed->isHidden());
    EXPECT_TRUE(form.img_LatArrow->isHidden());
    EXPECT_TRUE(form.anm_CL->isHidden());
    EXPECT_TRUE(form.img_AIGraph->isVisible());
    EXPECT_TRUE(form.img_LatGraph->isVisible());
    // While the monitor runs, the menu entries for it, for Anti-Idle and for the latency options
    // are all disabled.
    for (QAction* item : {form.Latency1, form.AntiIdle1, form.OptLatency1})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_EQ(Monitor().LatTimer->interval(), 50);
    EXPECT_EQ(ping.Timeout(), 1000);
    EXPECT_EQ(form.Status(), QStringLiteral("Status: Lookup complete: 127.0.0.1 (127.0.0.1)"));
    for (int sample : form.Graph().GraphSamples())
        EXPECT_EQ(sample, 0) << "each start clears the samples";

    // At a 50 ms interval a second leaves room for many ticks; only one successful ping is
    // required.
    test::PumpFor(1000);
    const QRegularExpression pinged(
        QStringLiteral("^Status: 127\\.0\\.0\\.1 successfully pinged in \\d+ msecs$"));
    EXPECT_GE(form.statuses.filter(pinged).size(), 1) << form.statuses.join(u'|').toStdString();
    EXPECT_TRUE(form.statuses.contains(QStringLiteral("Status: Sending 56 bytes to 127.0.0.1")));
    EXPECT_EQ(nestedRequests, 0);
    // A loopback round trip is under 40 ms, so it stores 0 pixels and the trace lies on the axis,
    // row 58.
    EXPECT_EQ(TopOfTrace(form.img_LatGraph->Picture()), 58) << "loopback plots on the axis";
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(form.img_LatGraph);
    EXPECT_TRUE(
        graph->text(QAccessible::Description).startsWith(QStringLiteral("Newest first: 0 ms")));
    EXPECT_TRUE(form.HistoryLines().isEmpty());

    // The second press stops the monitor and must restore exactly what showed before the start:
    // red light, arrow and animation shown, both graphs hidden, menu entries enabled, empty
    // status.
    form.btn_Latency->click();
    EXPECT_FALSE(Monitor().LatTimer->isActive());
    EXPECT_TRUE(form.img_LatGreen->isHidden());
    EXPECT_FALSE(form.img_LatRed->isHidden());
    EXPECT_FALSE(form.img_LatArrow->isHidden());
    EXPECT_FALSE(form.anm_CL->isHidden());
    EXPECT_TRUE(form.img_AIGraph->isHidden());
    EXPECT_TRUE(form.img_LatGraph->isHidden());
    for (QAction* item : {form.Latency1, form.AntiIdle1, form.OptLatency1})
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(LatencyTest, ADelayedReplyIsStoredAndPlottedAtItsHeight) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    // Going by the ping tests' use of this responder, each of the first 100 requests is answered
    // after 130 ms.
    AnsweringHost host(std::vector<int>(100, 130));
    host.Attach([&] { Monitor().Ping4(); });
    StartMonitor(QStringLiteral("127.0.0.1"), 50);
    const QRegularExpression pinged(QStringLiteral("successfully pinged in"));
    ASSERT_TRUE(test::PumpUntil([&] { return !form.statuses.filter(pinged).isEmpty(); }))
        << form.statuses.join(u'|').toStdString();
    // 130 ms (and the responder's slack) is 3 pixels above the axis, row 58.
    EXPECT_EQ(form.Graph().GraphSamples()[0], 3);
    // Three pixels above the axis row 58 puts the top of the trace on row 55.
    EXPECT_EQ(TopOfTrace(form.img_LatGraph->Picture()), 58 - 3);
    // Stops the monitor while the responder still exists.
    form.btn_Latency->click();
}

// After the stop the samples and the status line may be Anti-Idle's: a reply that comes back
// then has nothing more to write.
TEST_F(LatencyTest, AReplyAfterTheStopLeavesAntiIdlesGraphAndStatusAlone) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    ui::RoundGraph::Samples& samples = form.Graph().GraphSamples();
    ui::RoundGraph::Samples antiIdleSamples{};
    qsizetype statusesBefore = -1;
    net::TPing& ping = Monitor().Ping4();
    auto reply = ping.OnEchoReply;
    // On the first reply, before it is handed on, the monitor is stopped, Anti-Idle started and
    // the shared samples overwritten; the reply then arrives to a monitor that is already off.
    ping.OnEchoReply = [&, reply](QObject* sender, int error) {
        if (statusesBefore < 0) {
            form.btn_Latency->click();
            StartAntiIdle();
            // Samples of Anti-Idle's own, told apart from the monitor's 0 ms.
            std::iota(samples.begin(), samples.end(), 1);
            antiIdleSamples = samples;
            // Also ends the wait below: it stays -1 until the first reply has come in.
            statusesBefore = form.statuses.size();
        }
        reply(sender, error);
    };
    StartMonitor(QStringLiteral("127.0.0.1"), 50);
    ASSERT_TRUE(test::PumpUntil([&] { return statusesBefore >= 0; }));
    // Anti-Idle's green light shows it really took over before the samples are compared.
    ASSERT_FALSE(form.img_AIGreen->isHidden());
    EXPECT_EQ(samples, antiIdleSamples);
    const QStringList after = form.statuses.mid(statusesBefore);
    EXPECT_TRUE(after.filter(QStringLiteral("successfully pinged in")).isEmpty())
        << after.join(u'|').toStdString();
}

// A stop handled while the start clears the samples leaves the monitor stopped: no graph, no
// lookup, no timer.
TEST_F(LatencyTest, AStopDuringTheStartLeavesNothingShown) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    // Posted before the start, so the click is only delivered once the start lets events run, and
    // it arrives as a stop in the middle of the start.
    QMetaObject::invokeMethod(form.btn_Latency, &QAbstractButton::click, Qt::QueuedConnection);
    StartMonitor(QStringLiteral("127.0.0.1"), 50);
    // Gives a lookup or timer that survived the stop time to show itself.
    test::PumpFor(200);
    EXPECT_TRUE(form.img_LatGreen->isHidden());
    EXPECT_TRUE(form.img_LatGraph->isHidden());
    EXPECT_TRUE(form.img_AIGraph->isHidden());
    EXPECT_FALSE(Monitor().LatTimer->isActive());
    EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
}

TEST_F(LatencyTest, AnUnknownHostLeavesTheMonitorOnAndSilent) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    // The name cannot be resolved, so the monitor stays switched on but never starts its timer.
    StartMonitor(kUnresolvable, 50);
    const QString unknown = QStringLiteral("Status: Unknown Host ") + kUnresolvable;
    ASSERT_TRUE(test::PumpUntil([&] { return form.Status() == unknown; }));
    EXPECT_FALSE(form.img_LatGreen->isHidden());
    EXPECT_FALSE(Monitor().LatTimer->isActive());

    // A lookup still pending at the stop starts nothing when it ends.
    form.btn_Latency->click();
    // Localhost needs a lookup, and the stop right after comes while it is still pending; the 300
    // ms pump lets it finish.
    StartMonitor(QStringLiteral("localhost"), 50);
    form.btn_Latency->click();
    test::PumpFor(300);
    EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
    EXPECT_FALSE(Monitor().LatTimer->isActive());
}

TEST_F(LatencyTest, TheMonitorAndAntiIdleShutEachOtherOut) {
    SKIP_UNLESS_ROOT();
    StatusRecordingForm& form = Form();
    StartAntiIdle();
    ASSERT_FALSE(form.img_AIGreen->isHidden());
    // Kept to show that the refused start writes no status at all.
    const QStringList statuses = form.statuses;
    StartMonitor(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(form.img_LatGreen->isHidden());
    EXPECT_FALSE(form.img_LatRed->isHidden());
    EXPECT_FALSE(Monitor().LatTimer->isActive());
    EXPECT_EQ(form.statuses, statuses);
    form.btn_AntiIdle->click();
    ASSERT_TRUE(form.img_AIGreen->isHidden());

    StartMonitor(QStringLiteral("127.0.0.1"));
    ASSERT_FALSE(form.img_LatGreen->isHidden());
    // Cleared so the check below sees only what the refused Anti-Idle start wrote.
    form.ClearHistory();
    form.btn_AntiIdle->click();
    EXPECT_TRUE(form.img_AIGreen->isHidden());
    EXPECT_FALSE(form.img_AIRed->isHidden());
    EXPECT_TRUE(form.HistoryLines().isEmpty());
    EXPECT_TRUE(Monitor().LatTimer->isActive());
}

} // namespace
} // namespace kivra::tools
