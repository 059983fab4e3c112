// The Anti-Idle display and report as the window holds them: where the indicators sit and how
// they look, what the graph pictures tell a screen reader, and the background the report's
// Close leaves behind.

#include "antiidle/reportpanel.h"
#include "app/mainform.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/recording_services.h"
#include "tools/isptree.h"
#include "ui/graphimage.h"
#include "ui/roundgraph.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace kivra::app {
namespace {

// Each test gets a window built from a fresh temporary program folder, with recording services and
// no dial-up service argument.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_form = std::make_unique<TMainForm>(m_dir.path(), m_services);
    }

    test::ProgramFolder m_dir;
    test::RecordingUiServices m_services;
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(DisplayTest, IndicatorsSitAndLookAsDesigned) {
    TMainForm& form = *m_form;
    struct Indicator {
        QLabel* label;
        QRect geometry;
        QColor text;
        QString caption;
    };
    // Expected geometry, text colour and caption for each indicator. Every one starts hidden,
    // centred, in 9-pixel Tahoma, and only PingLight fills its own background. Each label's
    // tooltip names it in failure messages.
    const Indicator indicators[] = {
        {form.PingLight, {315, 154, 118, 13}, Qt::black, QStringLiteral("Ping")},
        {form.lbl_Method, {315, 173, 58, 13}, QColor(128, 128, 0), QString()},
        {form.ModeLBL, {376, 173, 57, 13}, QColor(255, 0, 0), QStringLiteral("Sequence")},
        {form.GoodLBL, {315, 192, 53, 13}, QColor(0, 128, 0), QString()},
        {form.TimeLBL, {376, 192, 61, 13}, Qt::white, QStringLiteral("Time")},
    };
    for (const Indicator& i : indicators) {
        const std::string name = i.label->toolTip().toStdString();
        EXPECT_EQ(i.label->geometry(), i.geometry) << name;
        EXPECT_EQ(i.label->text(), i.caption) << name;
        EXPECT_EQ(i.label->palette().color(QPalette::WindowText), i.text) << name;
        EXPECT_EQ(i.label->alignment(), Qt::AlignCenter) << name;
        EXPECT_EQ(i.label->font().pixelSize(), 9) << name;
        EXPECT_EQ(i.label->font().family(), QStringLiteral("Tahoma")) << name;
        EXPECT_TRUE(i.label->isHidden()) << name;
        EXPECT_EQ(i.label->autoFillBackground(), i.label == form.PingLight) << name;
    }
    EXPECT_TRUE(form.PingLight->wordWrap());

    // Lit, the probe light is amber behind its caption; the others show the window through.
    form.PingLight->setText(QStringLiteral("HTTP GET"));
    form.PingLight->show();
    // The grab is taken from the client over the label's rectangle. Pixel (2,2) sits near the
    // corner, away from the centred caption, so it shows the fill colour.
    const QImage light = form.client->grab(form.PingLight->geometry()).toImage();
    EXPECT_EQ(light.pixelColor(2, 2), QColor(238, 181, 9));
}

TEST_F(DisplayTest, GraphPicturesTellScreenReadersWhatTheyShow) {
    TMainForm& form = *m_form;
    struct Graph {
        ui::TGraphImage* image;
        const char* name;
        const char* hint;
    };
    // Both graphs are expected at the same rectangle, so they share one place in the window. Each
    // has a tooltip hint and a separate accessible name.
    const Graph graphs[] = {
        {form.img_AIGraph, "Anti-Idle graph", "Graphic display of last 13 pings"},
        {form.img_LatGraph, "Latency graph", "Graphic display of latency in milliseconds"},
    };
    for (const Graph& g : graphs) {
        EXPECT_EQ(g.image->geometry(), QRect(309, 16, 130, 116));
        EXPECT_EQ(g.image->toolTip(), QString::fromLatin1(g.hint));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(g.image);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(g.name));
    }

    // The graph is drawn in three steps: the face, then the plot onto the image's Picture, then
    // Present with the text from Describe. That text becomes the accessible description, which
    // lists samples newest first.
    ui::RoundGraph graph;
    graph.Push(2);
    graph.Push(5);
    ui::RoundGraph::DrawFace(form.img_AIGraph->Picture(), ui::GraphScale::IcmpPings);
    graph.Plot(form.img_AIGraph->Picture(), ui::GraphKind::Ping, false);
    form.img_AIGraph->Present(graph.Describe(ui::GraphKind::Ping, false));
    form.img_AIGraph->show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form.img_AIGraph);
    EXPECT_TRUE(accessible->text(QAccessible::Description)
                    .startsWith(QStringLiteral("Newest first: 200 ms, 80 ms, 0 ms")))
        << accessible->text(QAccessible::Description).toStdString();
    const QImage shown = form.client->grab(form.img_AIGraph->geometry()).toImage();
    // x = 65 is half of the graph's 130-pixel width, a point on the top row that the drawn face is
    // expected to cover once it shows in the window.
    EXPECT_EQ(shown.pixelColor(65, 0), QColor(0, 128, 0)) << "the face shows in the window";

    // Clear also resets the accessible description, not only the picture.
    form.img_AIGraph->Clear();
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("No samples shown"));
}

TEST_F(DisplayTest, ReportCloseKeepsTheBackgroundOnlyForPanelsThatUseIt) {
    TMainForm& form = *m_form;
    struct Case {
        const char* what;
        QWidget* inUse; // null: nothing else in use
        bool keeps;
    };
    // Closing the report keeps img_Bg2 visible while any of these tools or panels is in use, and
    // hides it when none is.
    const Case cases[] = {
        {"traceroute running", form.img_TrcGreen, true},
        {"ping running", form.img_PngGreen, true},
        {"finger running", form.img_FngGreen, true},
        {"server list shown", form.pnl_Servers, true},
        {"ISP tree shown", form.pnl_ISPTree, true},
        {"nothing", nullptr, false},
    };
    for (const Case& c : cases) {
        // Each case shows its widget and img_Bg2 again, and hides the widget afterwards, so no
        // case depends on what an earlier one left behind.
        if (c.inUse)
            c.inUse->show();
        form.img_Bg2->show();
        form.pnl_AIReport->raise();
        form.pnl_AIReport->show();
        QTest::mouseClick(form.pnl_AIReport->btn_RptClose, Qt::LeftButton);
        EXPECT_TRUE(form.pnl_AIReport->isHidden()) << c.what;
        EXPECT_EQ(!form.img_Bg2->isHidden(), c.keeps) << c.what;
        if (c.inUse)
            c.inUse->hide();
    }
    // No case may raise a message box.
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST(DisplayErrorTest, AnErrorInTheReportsPrintIsShownByTheGeneralErrorHandler) {
    // ShowPrintDialog throws, so the Print button's handler fails. The general error handler must
    // then report it as exactly one message: the exception text with a full stop added, under the
    // program caption.
    struct BrokenPrinting : test::RecordingUiServices {
        bool ShowPrintDialog(QPrinter&) override {
            throw std::runtime_error("The printing system is not running");
        }
    };
    test::ProgramFolder dir;
    BrokenPrinting services;
    // This test builds its own window, because it needs the throwing services in place from
    // construction.
    TMainForm form(dir.path(), services);
    form.pnl_AIReport->show();
    QTest::mouseClick(form.pnl_AIReport->btn_RptPrint, Qt::LeftButton);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].text, QStringLiteral("The printing system is not running."));
    EXPECT_EQ(services.messages[0].caption, QStringLiteral("Kivra v2.1"));
}

TEST_F(DisplayTest, TheReportIsTheWindowsReportPanel) {
    TMainForm& form = *m_form;
    EXPECT_EQ(form.pnl_AIReport->parentWidget(), form.client);
    // The report lies inside the client area and starts hidden. After InitReport with one host,
    // cell (3,1) is expected to hold "100".
    EXPECT_EQ(form.pnl_AIReport->geometry(), QRect(125, 17, 309, 187));
    EXPECT_TRUE(form.pnl_AIReport->isHidden());
    form.pnl_AIReport->InitReport({QStringLiteral("a.example")}, false);
    EXPECT_EQ(form.pnl_AIReport->ReportGrid->Cell(3, 1), QStringLiteral("100"));
}

} // namespace
} // namespace kivra::app
