// The Resolve panel as a user works it: the menu item and Close keeping its check mark, names,
// dotted addresses and the local host against a DNS server of the test's own, Enter in either
// field, and Cancel and Close while a name lookup is pending.

#include "isp_zone.h"
#include "net/resolver.h"
#include "support/event_loop.h"
#include "tools/resolvepanel.h"
#include "tools_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace kivra::tools {
namespace {

class ResolvePanelTest : public ToolsTest {
protected:
    TResolvePanel& Panel() { return *Form().pnl_Resolve; }
};

TEST_F(ResolvePanelTest, TheMenuItemAndCloseOpenAndCloseThePanelWithTheCheckMark) {
    StatusRecordingForm& form = Form();
    const auto expectOpen = [&](bool open) {
        EXPECT_EQ(Panel().isHidden(), !open);
        EXPECT_EQ(form.Resolve1->isChecked(), open);
    };
    form.Resolve1->trigger();
    expectOpen(true);
    EXPECT_EQ(Panel().geometry(), ui::kCentreArea);
    EXPECT_EQ(form.focusWidget(), Panel().edt_RsvHost);

    // Closed by the Close button, then by the menu item: each time the fields are cleared.
    for (QAbstractButton* closer : {static_cast<QAbstractButton*>(Panel().btn_RsvClose),
                                    static_cast<QAbstractButton*>(nullptr)}) {
        if (Panel().isHidden())
            form.Resolve1->trigger();
        Panel().edt_RsvHost->setText(QStringLiteral("host"));
        Panel().edt_RsvHostRsv->setText(QStringLiteral("10.0.0.1"));
        form.SetStatus(QStringLiteral("Status: busy"));
        if (closer)
            QTest::mouseClick(closer, Qt::LeftButton);
        else
            form.Resolve1->trigger();
        expectOpen(false);
        EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
        EXPECT_TRUE(Panel().edt_RsvHost->text().isEmpty());
        EXPECT_TRUE(Panel().edt_RsvHostRsv->text().isEmpty());
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(ResolvePanelTest, LookupsFillTheResultAndTheStatus) {
    KIVRA_RUN_IN_ISP_ZONE();
    enum class How { Click, EnterInInput, EnterInResult };
    struct Case {
        QString input;
        How how;
        QString result;
        QString inputAfter;
        QString status;
    };
    const Case cases[] = {
        {test::kPoolName, How::Click, test::kPoolFirstAddress, test::kPoolName,
         "Status: Lookup complete: " + test::kPoolName + " (" + test::kPoolFirstAddress + ")"},
        {test::kIspBlock + "7", How::EnterInInput, QStringLiteral("mail.isp.test"),
         test::kIspBlock + "7",
         "Status: Lookup complete: " + test::kIspBlock + "7 (mail.isp.test)"},
        {test::kIspBlock + "8", How::EnterInResult, QStringLiteral("invalid Host/IP address"),
         test::kIspBlock + "8", QStringLiteral("Status: Invalid Host/IP address.")},
        {test::kUnknownIspName, How::Click, QString(), test::kUnknownIspName,
         "Status: Unknown Host " + test::kUnknownIspName},
        {QString(), How::Click, test::kLocalAddress, net::GetHostName(),
         QStringLiteral("Status: Local host lookup complete")},
    };
    Form().Resolve1->trigger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        Panel().edt_RsvHost->setText(c.input);
        Panel().edt_RsvHostRsv->setText(QStringLiteral("earlier result"));
        Form().statuses.clear();
        switch (c.how) {
        case How::Click:
            QTest::mouseClick(Panel().btn_RsvYes, Qt::LeftButton);
            break;
        case How::EnterInInput:
            QTest::keyClick(Panel().edt_RsvHost, Qt::Key_Return);
            break;
        case How::EnterInResult:
            QTest::keyClick(Panel().edt_RsvHostRsv, Qt::Key_Return);
            break;
        }
        ASSERT_TRUE(test::PumpUntil([this] { return Form().statuses.size() >= 2; }));
        EXPECT_EQ(Form().statuses,
                  (QStringList{"Status: Looking up host " + c.input + "...", c.status}));
        EXPECT_EQ(Panel().edt_RsvHostRsv->text(), c.result);
        EXPECT_EQ(Panel().edt_RsvHost->text(), c.inputAfter);
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// A name lookup's answer only ever arrives through the event loop, so one cancelled or closed
// before the loop runs again is certainly still pending. The name is one the resolver refuses
// without asking any server.
TEST_F(ResolvePanelTest, CancelEndsAPendingLookupAndCloseSilencesIt) {
    StatusRecordingForm& form = Form();
    form.Resolve1->trigger();
    Panel().edt_RsvHost->setText(kUnresolvable);

    // Nothing pending: Cancel does nothing.
    QTest::mouseClick(Panel().btn_RsvNo, Qt::LeftButton);
    EXPECT_TRUE(form.statuses.isEmpty());

    QTest::mouseClick(Panel().btn_RsvYes, Qt::LeftButton);
    QTest::mouseClick(Panel().lbl_RsvCancel, Qt::LeftButton);
    test::PumpFor(200);
    EXPECT_EQ(form.statuses, (QStringList{"Status: Looking up host " + kUnresolvable + "...",
                                          "Status: Unknown Host " + kUnresolvable}));

    Panel().edt_RsvHost->setText(kUnresolvable);
    QTest::mouseClick(Panel().btn_RsvYes, Qt::LeftButton);
    form.statuses.clear();
    form.Resolve1->trigger();
    test::PumpFor(200);
    EXPECT_EQ(form.statuses, QStringList{QStringLiteral("Status:")});
    EXPECT_TRUE(Panel().edt_RsvHostRsv->text().isEmpty());
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// A Resolve that needs no name server, started while a name lookup is pending, replaces it: the
// earlier lookup's late answer must not overwrite the newer result.
TEST_F(ResolvePanelTest, ALaterResolveDropsTheNameLookupStillPending) {
    KIVRA_RUN_IN_ISP_ZONE();
    struct Case {
        QString input;
        QString result;
        QString status;
    };
    const Case cases[] = {
        {test::kIspBlock + "7", QStringLiteral("mail.isp.test"),
         "Status: Lookup complete: " + test::kIspBlock + "7 (mail.isp.test)"},
        {QString(), test::kLocalAddress, QStringLiteral("Status: Local host lookup complete")},
    };
    StatusRecordingForm& form = Form();
    form.Resolve1->trigger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        Panel().edt_RsvHost->setText(kUnresolvable);
        form.statuses.clear();
        QTest::mouseClick(Panel().btn_RsvYes, Qt::LeftButton);
        Panel().edt_RsvHost->setText(c.input);
        QTest::mouseClick(Panel().btn_RsvYes, Qt::LeftButton);
        ASSERT_TRUE(test::PumpUntil([] { return net::LookupsRunning() == 0; }));
        test::PumpFor(100);
        EXPECT_EQ(form.statuses,
                  (QStringList{"Status: Looking up host " + kUnresolvable + "...",
                               "Status: Looking up host " + c.input + "...", c.status}));
        EXPECT_EQ(Panel().edt_RsvHostRsv->text(), c.result);
    }
}

// Close handled while the panel shows an answer (the window's events run first) ends it there:
// nothing more reaches the closed panel's status line.
TEST_F(ResolvePanelTest, CloseWhileAnAnswerIsShownEndsItThere) {
    StatusRecordingForm& form = Form();
    form.Resolve1->trigger();
    Panel().edt_RsvHost->setText(kUnresolvable);
    QTest::mouseClick(Panel().btn_RsvYes, Qt::LeftButton);
    // The answer is posted once no lookup runs; Close is queued behind it.
    while (net::LookupsRunning() != 0)
        QTest::qSleep(5);
    QMetaObject::invokeMethod(
        &form, [&form] { form.Resolve1->trigger(); }, Qt::QueuedConnection);
    form.statuses.clear();
    test::PumpFor(200);
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_EQ(form.statuses, QStringList{QStringLiteral("Status:")});
    EXPECT_TRUE(m_services.messages.isEmpty());
}

} // namespace
} // namespace kivra::tools
