// The Finger panel as a user works it: the switch and what closing clears, the address check,
// queries to Debian's finger daemon and to scripted servers on loopback, a host that drops
// pings, unknown hosts, and Cancel and closing while a query waits.

#include "net/finger.h"
#include "net/icmp.h"
#include "net/ping.h"
#include "support/event_loop.h"
#include "support/finger_peers.h"
#include "tools/fingerpanel.h"
#include "tools_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kivra::tools {
namespace {

using test::ScriptedFingerPeer;
using Act = ScriptedFingerPeer::Act;

bool SamePicture(const QPixmap& a, const QPixmap& b) {
    return a.toImage() == b.toImage();
}

class FingerPanelTest : public ToolsTest {
protected:
    TFingerPanel& Panel() { return *Form().pnl_Finger; }

    // Opens the panel, points the client at `port` on the loopback and queries `input`.
    void Query(const QString& input, int port) {
        if (!Form().ToolRunning(Tool::Finger))
            Form().btn_FingerClick();
        Panel().FingerCli().SetServiceLookup(
            [port](const QString&, const QString&) { return port; });
        Panel().edt_Finger->setText(input);
        Panel().btn_FngYes->click();
    }

    // Runs `act` from inside the query's wait once the server has the request.
    void WhenRequestArrived(const ScriptedFingerPeer& peer, std::function<void()> act) {
        auto* poll = new QTimer(&Panel());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &peer, act] {
            const std::string request = peer.Request();
            if (request.empty() || request.back() != '\n')
                return;
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start(10);
    }
};

TEST_F(FingerPanelTest, TheSwitchOpensAndClosingClearsTheFields) {
    StatusRecordingForm& form = Form();
    form.btn_Finger->click();
    EXPECT_FALSE(form.img_FngGreen->isHidden());
    EXPECT_TRUE(form.img_FngRed->isHidden());
    EXPECT_TRUE(SamePicture(form.btn_Finger->Picture(), form.il_Switches.Image(1)));
    EXPECT_FALSE(form.img_Bg2->isHidden());
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_EQ(Panel().geometry(), QRect(125, 17, 309, 187));
    EXPECT_EQ(form.focusWidget(), Panel().edt_Finger);
    EXPECT_EQ(Panel().FingerCli().TimeOut(), 10);

    // Closed by the menu, and by the dial-up manager stopping the running tools.
    const std::function<void()> closers[] = {[&form] { form.Finger1->trigger(); },
                                             [&form] { form.StopRunningTools(); }};
    for (const auto& close : closers) {
        if (!form.ToolRunning(Tool::Finger))
            form.btn_Finger->click();
        Panel().edt_Finger->setText(QStringLiteral("root@somewhere"));
        Panel().re_finger->setPlainText(QStringLiteral("Login: root"));
        form.SetStatus(QStringLiteral("Status: busy"));
        close();
        EXPECT_TRUE(form.img_FngGreen->isHidden());
        EXPECT_FALSE(form.img_FngRed->isHidden());
        EXPECT_TRUE(SamePicture(form.btn_Finger->Picture(), form.il_Switches.Image(0)));
        EXPECT_TRUE(Panel().isHidden());
        EXPECT_TRUE(form.img_Bg2->isHidden());
        EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
        EXPECT_TRUE(Panel().edt_Finger->text().isEmpty());
        EXPECT_TRUE(Panel().re_finger->toPlainText().isEmpty());
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(FingerPanelTest, AnAddressWithoutAtSignIsRefusedAndNothingSent) {
    ScriptedFingerPeer peer(Act::Answer, "never\r\n");
    ASSERT_TRUE(peer.ok());
    Form().btn_FingerClick();
    Panel().FingerCli().SetServiceLookup(
        [&peer](const QString&, const QString&) { return peer.port(); });
    Panel().re_finger->setPlainText(QStringLiteral("old answer"));
    Panel().edt_Finger->setText(QStringLiteral("root"));
    // Enter in the field runs the query.
    QTest::keyClick(Panel().edt_Finger, Qt::Key_Return);

    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_EQ(m_services.messages[0].text,
              QStringLiteral("Invalid address!\r\n\r\nThe address must in the form of:\r\n"
                             "user@example.com"));
    EXPECT_EQ(m_services.messages[0].icon, ui::MessageIcon::Warning);
    EXPECT_TRUE(Panel().re_finger->toPlainText().isEmpty());
    EXPECT_TRUE(Form().statuses.isEmpty());
    EXPECT_EQ(peer.Request(), "");
}

TEST_F(FingerPanelTest, DaemonAnswersShowWithTheirStatus) {
    SKIP_UNLESS_ROOT();
    if (!test::FingerDaemon::Installed())
        GTEST_SKIP() << "needs the packages openbsd-inetd and fingerd";
    test::FingerDaemon daemon;
    ASSERT_TRUE(daemon.ok()) << daemon.Log();
    struct Case {
        QString input;
        QString firstLine; // empty: no answer
        QString status;
    };
    const Case cases[] = {
        {QStringLiteral("root@127.0.0.1"), QStringLiteral("Login: root"),
         QStringLiteral(" Status: Successfully fingered root@127.0.0.1")},
        {QStringLiteral("@127.0.0.1"), QStringLiteral("Login     Name     Tty"),
         QStringLiteral(" Status: Successfully fingered @127.0.0.1")},
        {QStringLiteral("nosuchuserhere@127.0.0.1"), QString(),
         QStringLiteral(" Status: Server returned no data for user.")},
    };
    for (const Case& c : cases) {
        Form().statuses.clear();
        Query(c.input, daemon.port());
        const QString shown = Panel().re_finger->toPlainText();
        EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0), c.firstLine) << shown.toStdString();
        EXPECT_EQ(Form().statuses,
                  (QStringList{QStringLiteral("Status: Query started..."), c.status}));
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
    EXPECT_TRUE(Form().HistoryLines().isEmpty()) << "the tool writes nothing to the history";
}

TEST_F(FingerPanelTest, TheAnswerShowsAsPlainText) {
    SKIP_UNLESS_ROOT(); // the ping before the query opens a raw ICMP socket
    ScriptedFingerPeer peer(Act::Answer, "<b>Plan:</b> &amp; <i>more\r\n\r\nend");
    ASSERT_TRUE(peer.ok());
    Query(QStringLiteral("root@127.0.0.1"), peer.port());
    EXPECT_EQ(Panel().re_finger->toPlainText(),
              QStringLiteral("<b>Plan:</b> &amp; <i>more\n\nend"));
    EXPECT_EQ(peer.Request(), "root\r\n");
}

TEST_F(FingerPanelTest, AHostThatDropsPingsIsQueriedAllTheSame) {
    SKIP_UNLESS_ROOT();
    // The ping goes to 127.0.0.1 of a namespace that answers no echo; the query to the
    // process's own loopback, where the server listens.
    AnsweringHost silentHost({});
    silentHost.Attach([this] { Panel().FingerPing(); });
    Panel().FingerPing().SetTimeout(200);
    ScriptedFingerPeer peer(Act::Answer, "Login: root\r\n");
    ASSERT_TRUE(peer.ok());
    Query(QStringLiteral("root@127.0.0.1"), peer.port());
    EXPECT_NE(Panel().FingerPing().ErrorString(), QStringLiteral("No error"));
    EXPECT_EQ(Panel().re_finger->toPlainText(), QStringLiteral("Login: root"));
    EXPECT_EQ(Form().Status(), QStringLiteral(" Status: Successfully fingered root@127.0.0.1"));
}

TEST_F(FingerPanelTest, AnUnknownHostIsNamedAfterTheFirstAtSign) {
    SKIP_UNLESS_ROOT(); // FingerPing opens a raw ICMP socket
    const QString host = QString(70, QLatin1Char('x'));
    for (const QString& after :
         {host + QStringLiteral(".invalid"), host + QStringLiteral("@second.invalid")}) {
        Form().statuses.clear();
        Query(QStringLiteral("root@") + after, 79);
        ASSERT_TRUE(test::PumpUntil([this] { return Form().statuses.size() == 2; }));
        EXPECT_EQ(Form().statuses, (QStringList{QStringLiteral("Status: Query started..."),
                                                QStringLiteral("Status: Unknown Host ") + after}));
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(FingerPanelTest, CancelOnReleaseEndsTheQueryWithTheErrorBox) {
    SKIP_UNLESS_ROOT();
    ScriptedFingerPeer peer(Act::Silent);
    ASSERT_TRUE(peer.ok());
    WhenRequestArrived(peer, [this] {
        QTest::mousePress(Panel().btn_FngNo, Qt::LeftButton);
        QTest::mouseRelease(Panel().btn_FngNo, Qt::LeftButton);
    });
    Query(QStringLiteral("root@127.0.0.1"), peer.port());
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_EQ(m_services.messages[0].text, QStringLiteral("WinSock Error No. 10004."));
    EXPECT_EQ(m_services.messages[0].icon, ui::MessageIcon::Error);
    EXPECT_TRUE(Panel().re_finger->toPlainText().isEmpty());
    EXPECT_EQ(Form().Status(), QStringLiteral("Status: Query started..."));
}

TEST_F(FingerPanelTest, ClosingThePanelEndsAWaitingQueryQuietly) {
    SKIP_UNLESS_ROOT();
    ScriptedFingerPeer peer(Act::Silent);
    ASSERT_TRUE(peer.ok());
    WhenRequestArrived(peer, [this] { Form().btn_FingerClick(); });
    Query(QStringLiteral("root@127.0.0.1"), peer.port());
    EXPECT_FALSE(Panel().FingerCli().Busy());
    EXPECT_TRUE(m_services.messages.isEmpty());
    EXPECT_EQ(Form().Status(), QStringLiteral("Status:"));
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_TRUE(Panel().re_finger->toPlainText().isEmpty());
}

// A close that comes while the finished lookup lets pending events run: neither the ping nor
// the query follows, and no error box about the cleared address.
TEST_F(FingerPanelTest, ClosingThePanelBeforeTheQueryStartsSendsNothing) {
    SKIP_UNLESS_ROOT();
    ScriptedFingerPeer peer(Act::Answer, "Login: root\r\n");
    ASSERT_TRUE(peer.ok());
    Form().btn_FingerClick();
    QTimer::singleShot(0, &Form(), [this] { Form().btn_FingerClick(); });
    Query(QStringLiteral("root@127.0.0.1"), peer.port());
    test::PumpFor(100);
    EXPECT_TRUE(m_services.messages.isEmpty()) << m_services.MessageTexts().join(' ').toStdString();
    EXPECT_TRUE(peer.Request().empty());
    EXPECT_EQ(Form().Status(), QStringLiteral("Status:"));
}

// Finger is plain TCP: where no echo socket can be opened, the query runs without the ping. In
// a child inside a namespace of its own, whose datagram ICMP sockets are closed to every group,
// with CAP_NET_RAW dropped.
TEST(FingerWithoutIcmpTest, TheQueryRunsWithoutThePing) {
    KIVRA_RUN_IN_OWN_NAMESPACE("fngnoicmp");
    ASSERT_TRUE(test::DropNetRaw());
    test::ProgramFolder folder;
    test::RecordingUiServices services;
    StatusRecordingForm form(folder.path(), services);
    TFingerPanel& panel = *form.pnl_Finger;
    EXPECT_THROW(panel.FingerPing(), net::TICMPException);
    ScriptedFingerPeer peer(Act::Answer, "Login: root\r\n");
    ASSERT_TRUE(peer.ok());
    form.btn_FingerClick();
    panel.FingerCli().SetServiceLookup(
        [&peer](const QString&, const QString&) { return peer.port(); });
    panel.edt_Finger->setText(QStringLiteral("root@127.0.0.1"));
    panel.btn_FngYes->click();
    EXPECT_EQ(panel.re_finger->toPlainText(), QStringLiteral("Login: root"));
    EXPECT_EQ(form.Status(), QStringLiteral(" Status: Successfully fingered root@127.0.0.1"));
    EXPECT_TRUE(services.messages.isEmpty());
}

} // namespace
} // namespace kivra::tools
