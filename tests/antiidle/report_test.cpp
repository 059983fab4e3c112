// The report panel filled and closed out as a session does, its grid read through the
// accessibility interface, and the report printed to a real PDF file read back with pdftotext.

#include "antiidle/reportpanel.h"
#include "support/qt_print.h"
#include "support/recording_services.h"

#include <QAccessible>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace kivra::antiidle {
namespace {

// Each test gets a fresh panel on recording services, so message and print-dialog counts start at
// zero.
class ReportTest : public ::testing::Test {
protected:
    // Reads one grid row as its cell texts; Cell takes the column first, then the row, and row 0
    // is the heading row.
    QStringList Row(int row) const {
        QStringList cells;
        for (int column = 0; column < TReportGrid::kColumns; ++column)
            cells.append(m_panel.ReportGrid->Cell(column, row));
        return cells;
    }

    // Declared before m_panel, so the services are built before the panel that takes them by
    // reference and are destroyed after it.
    test::RecordingUiServices m_services;
    TReportPanel m_panel{m_services, nullptr};
};

TEST_F(ReportTest, PanelAndGridAreBuiltAsDesigned) {
    // The expected rectangles are the design's pixel positions, relative to the parent and to the
    // panel.
    EXPECT_EQ(m_panel.geometry(), QRect(125, 17, 309, 187));
    EXPECT_TRUE(m_panel.isHidden());
    EXPECT_EQ(m_panel.frameShadow(), QFrame::Sunken);
    EXPECT_EQ(m_panel.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(m_panel.TimeText(), QStringLiteral("Session Start:"));
    EXPECT_TRUE(m_panel.findChildren<QLabel*>().size() >= 4);

    TReportGrid& grid = *m_panel.ReportGrid;
    EXPECT_EQ(grid.geometry(), QRect(6, 38, 297, 119));
    EXPECT_EQ(grid.toolTip(), QStringLiteral("Ping statistics"));
    EXPECT_EQ(grid.RowCount(), 1) << "only the heading row";
    EXPECT_EQ(Row(0), (QStringList{"Server", "Successful", "Failed", "%", "Average"}));
    const int widths[] = {104, 48, 33, 36, 98};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(grid.columnWidth(column), widths[column]) << column;
    EXPECT_EQ(grid.horizontalHeader()->height(), 13);
    EXPECT_EQ(grid.font().pixelSize(), 9);
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);

    // Setting up a report must not change the 13 px height of the heading row.
    m_panel.InitReport({"a", "b", "c"}, true);
    EXPECT_EQ(grid.rowHeight(0), 13);

    // Heading cells are grey with their text at the left; other cells on the dark ground.
    m_panel.show();
    // The pixels are chosen by the layout: (90, 3) lies in the first heading cell clear of its
    // text, (1, 3) lies before the text's 3 px indent, (5, 6) lies on the text, and (90, 19) lies
    // in the first data row, which begins below the 13 px heading.
    const QImage picture = grid.grab().toImage();
    EXPECT_EQ(picture.pixelColor(90, 3), QColor(128, 128, 128));
    EXPECT_EQ(picture.pixelColor(1, 3), QColor(128, 128, 128)) << "text starts 3 px in";
    EXPECT_NE(picture.pixelColor(5, 6), QColor(128, 128, 128)) << "heading text drawn";
    EXPECT_EQ(picture.pixelColor(90, 13 + 6), QColor(70, 70, 70));
}

TEST_F(ReportTest, InitReportFillsOneRowPerServerWhenCyclingElseOneForTheHost) {
    // With cycling on, each server gets a row after the heading, in list order, with every count
    // at zero.
    m_panel.InitReport({"alpha", "beta"}, true);
    EXPECT_EQ(m_panel.ReportGrid->RowCount(), 3);
    EXPECT_EQ(Row(1), (QStringList{"alpha", "0", "0", "0", "0"}));
    EXPECT_EQ(Row(2), (QStringList{"beta", "0", "0", "0", "0"}));

    // The success added here is dropped by the next InitReport, which rebuilds the rows; a single
    // host with no attempts yet shows 100 without the percent sign.
    m_panel.AddSuccess(1, 7);
    m_panel.InitReport({"host.example"}, false);
    EXPECT_EQ(m_panel.ReportGrid->RowCount(), 2);
    EXPECT_EQ(Row(1), (QStringList{"host.example", "0", "0", "100", "0"}));

    m_panel.InitReport({}, true);
    EXPECT_EQ(m_panel.ReportGrid->RowCount(), 1) << "an empty list leaves the headings only";
}

// FinishReport divides over every attempt, successes plus failures, and rounds halves to even: {5}
// with one failure gives 5 / 2 = 2.5, shown as 2; {3} with one failure gives 1.5, shown as 2; {1}
// with seven failures gives 1 / 8 = 12.5 %, shown as 12.
TEST_F(ReportTest, FinishReportRoundsHalvesToEvenOverEveryAttempt) {
    struct Case {
        QList<int> successes;
        int failures;
        QString percent, average;
    };
    const Case cases[] = {
        {{100, 200, 300}, 1, "75 %", "150"},
        {{}, 0, "100 %", "0"},
        {{}, 2, "0 %", "0"},
        {{5}, 1, "50 %", "2"},       // 2.5
        {{3}, 1, "50 %", "2"},       // 1.5
        {{1}, 7, "12 %", "0"},       // 12.5 %
        {{1, 1, 1}, 5, "38 %", "0"}, // 37.5 %
        {{9}, 39, "2 %", "0"},       // 2.5 %, which a floating product would push to 3
    };
    // Row i + 1 of the grid belongs to cases[i].
    QStringList hosts;
    for (int i = 0; i < int(std::size(cases)); ++i)
        hosts.append(QStringLiteral("h%1").arg(i));
    m_panel.InitReport(hosts, true);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        for (int value : cases[i].successes)
            m_panel.AddSuccess(i + 1, value);
        for (int f = 0; f < cases[i].failures; ++f)
            m_panel.AddFailure(i + 1);
    }
    // Before finishing, the Average column holds the running sum, 100 + 200 + 300 = 600, and the
    // percent column holds 0.
    EXPECT_EQ(Row(1), (QStringList{"h0", "3", "1", "0", "600"})) << "running sums";

    // The sums are turned into a percentage and an average in place; attempts with no pings give
    // 100 % and 0.
    m_panel.FinishReport(true);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(m_panel.ReportGrid->Cell(3, i + 1), cases[i].percent) << i;
        EXPECT_EQ(m_panel.ReportGrid->Cell(4, i + 1), cases[i].average) << i;
    }
}

TEST_F(ReportTest, SingleHostFinishAndUpdatesOutsideTheGridTouchNothingElse) {
    m_panel.InitReport({"only"}, false);
    m_panel.AddSuccess(1, 40);
    // Row 2 and row -1 lie outside the grid: the calls must change no cell and add no row.
    m_panel.AddSuccess(2, 40); // no such row
    m_panel.AddFailure(-1);
    m_panel.FinishReport(false);
    EXPECT_EQ(m_panel.ReportGrid->RowCount(), 2);
    // One success of 40 and no failures: 1 / 1 is 100 %, and 40 / 1 is 40.
    EXPECT_EQ(Row(1), (QStringList{"only", "1", "0", "100 %", "40"}));
}

TEST_F(ReportTest, EveryCellIsReadByScreenReaders) {
    m_panel.InitReport({"alpha", "beta"}, true);
    m_panel.AddSuccess(2, 12);
    m_panel.show();
    // The grid's accessible name comes from its tooltip.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(m_panel.ReportGrid);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Ping statistics"));
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    // The table interface counts only the two data rows; the heading row is offered as column
    // header cells instead, so table row r is grid row r + 1.
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 5);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), Row(row + 1).at(column)) << row << column;
        }
    // Row 1, column 1 is beta's Successful cell; its single header cell must carry the heading
    // text.
    QAccessibleTableCellInterface* cell = table->cellAt(1, 1)->tableCellInterface();
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->columnHeaderCells().size(), 1);
    EXPECT_EQ(cell->columnHeaderCells().first()->text(QAccessible::Name),
              QStringLiteral("Successful"));

    QAccessibleInterface* print = QAccessible::queryAccessibleInterface(m_panel.btn_RptPrint);
    EXPECT_EQ(print->role(), QAccessible::Button);
    EXPECT_EQ(print->text(QAccessible::Name), QStringLiteral("Print"));
}

// The close control is a label, so the test clicks the label itself; one click emits ReportClosed
// once and hides the panel.
TEST_F(ReportTest, CloseHidesThePanelAndTellsTheWindow) {
    m_panel.show();
    QSignalSpy closed(&m_panel, &TReportPanel::ReportClosed);
    QTest::mouseClick(m_panel.lbl_RptClose, Qt::LeftButton);
    EXPECT_TRUE(m_panel.isHidden());
    EXPECT_EQ(closed.count(), 1);
}

// The print dialog throws here; the click must end in one message, captioned with the program name
// and with a full stop added to the exception text, and the panel must still respond to Close.
TEST(ReportErrorTest, ClicksRunThroughTheGeneralErrorHandler) {
    struct BrokenPrinting : test::RecordingUiServices {
        bool ShowPrintDialog(QPrinter&) override {
            ++printDialogs;
            throw std::runtime_error("The printing system is not running");
        }
    };
    BrokenPrinting services;
    TReportPanel panel(services, nullptr);
    panel.show();
    QTest::mouseClick(panel.btn_RptPrint, Qt::LeftButton);
    EXPECT_EQ(services.printDialogs, 1);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].caption, QStringLiteral("Kivra v2.1"));
    EXPECT_EQ(services.messages[0].text, QStringLiteral("The printing system is not running."));
    QTest::mouseClick(panel.lbl_RptClose, Qt::LeftButton);
    EXPECT_TRUE(panel.isHidden());
}

// Texts from the bare label to a long date with an end time must each fit the label's wrapped
// contents rect and stay above the grid, with the font shrunk no further than 7 px.
TEST_F(ReportTest, TheTimeLabelShowsTheWholeStartAndDuration) {
    const QString start = QStringLiteral("Session Start: 12/31/2025 11:59:59 PM");
    for (const QString& text :
         {QStringLiteral("Session Start:"), start,
          start + QStringLiteral("     Session End: 23:59:59"),
          QStringLiteral("Session Start: Wednesday, 31 December 2025 23:59:59     Session End: "
                         "23:59:59")}) {
        SCOPED_TRACE(text.toStdString());
        m_panel.SetTimeText(text);
        const QLabel& label = *m_panel.lbl_RptTime;
        EXPECT_EQ(label.text(), text);
        EXPECT_TRUE(label.wordWrap());
        const QRect room = label.contentsRect();
        const QRect needed = QFontMetrics(label.font())
                                 .boundingRect(room, Qt::TextWordWrap | label.alignment(), text);
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height());
        EXPECT_LE(label.geometry().bottom(), m_panel.ReportGrid->geometry().top())
            << "above the grid";
        EXPECT_GE(label.font().pixelSize(), 7) << "still legible";
    }
    // Shrinking does not persist: a short text brings back the 9 px design size.
    m_panel.SetTimeText(QStringLiteral("Session Start:"));
    EXPECT_EQ(m_panel.lbl_RptTime->font().pixelSize(), 9) << "a short text at the design size";
}

// Pressing the caption moves the caption and the button down and right by one pixel together, and
// releasing moves both back.
TEST_F(ReportTest, CaptionAndButtonMoveTogetherWhilePressed) {
    m_panel.show();
    const QPoint button = m_panel.btn_RptPrint->pos();
    const QPoint caption = m_panel.lbl_RptPrint->pos();
    QTest::mousePress(m_panel.lbl_RptPrint, Qt::LeftButton);
    EXPECT_EQ(m_panel.btn_RptPrint->pos(), button + QPoint(1, 1));
    EXPECT_EQ(m_panel.lbl_RptPrint->pos(), caption + QPoint(1, 1));
    // The release lands at (200, 200), outside the caption, so no click happens and no print
    // dialog opens.
    QTest::mouseRelease(m_panel.lbl_RptPrint, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(m_panel.btn_RptPrint->pos(), button);
    EXPECT_EQ(m_panel.lbl_RptPrint->pos(), caption);
    EXPECT_EQ(m_services.printDialogs, 0) << "released outside: no click";
}

// ---- Printing -------------------------------------------------------------------------------

class ReportPrintTest : public ReportTest {
protected:
    // An ASSERT in SetUp ends the test before its body runs, so a missing pdftotext fails each
    // test plainly instead of failing later inside PdfPages.
    void SetUp() override {
        // scripts/setup.sh installs it with the test packages.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            << "pdftotext (poppler-utils) is missing";
        ASSERT_TRUE(m_dir.isValid());
    }

    // The PDF's text, laid out as printed; pages are separated by form feeds.
    QStringList PdfPages(const QString& pdf) {
        QProcess process;
        // The -layout option keeps the printed columns on one line, and "-" writes the text to
        // standard output.
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // pdftotext ends each page with a form feed, so the split leaves an empty last piece,
        // which is dropped.
        QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QChar('\f'));
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    QTemporaryDir m_dir;
};

// Sixty rows with two-digit numbers are enough to need at least two pages.
TEST_F(ReportPrintTest, ALongReportRunsOverPagesWithHeadingsOnEach) {
    QStringList hosts;
    for (int i = 1; i <= 60; ++i)
        hosts.append(QStringLiteral("server%1.example.net").arg(i, 2, 10, QLatin1Char('0')));
    m_panel.InitReport(hosts, true);
    m_panel.AddSuccess(1, 100);
    m_panel.AddSuccess(1, 200);
    m_panel.AddFailure(1);
    m_panel.FinishReport(true);
    m_panel.SetTimeText(
        QStringLiteral("Session Start: 01/02/24 10:11:12     Session End: 00:05:00"));

    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    m_services.printToPdf = pdf;
    QTest::mouseClick(m_panel.btn_RptPrint, Qt::LeftButton);
    EXPECT_EQ(m_services.printDialogs, 1);
    EXPECT_TRUE(m_services.messages.isEmpty());

    const QStringList pages = PdfPages(pdf);
    ASSERT_GE(pages.size(), 2);
    const QStringList headings = {"Server", "Successful Pings", "Failed Pings", "Success %",
                                  "Average Response"};
    QStringList printedHosts;
    // Each page must repeat the program name, its own page number, each heading once and a rule of
    // 92 underscores.
    for (int page = 0; page < pages.size(); ++page) {
        const QString& text = pages.at(page);
        EXPECT_TRUE(text.contains(QStringLiteral("Kivra v2.1"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(page + 1))) << page;
        for (const QString& heading : headings)
            EXPECT_EQ(text.count(heading), 1) << heading.toStdString() << " on page " << page;
        EXPECT_TRUE(text.contains(QString(92, QLatin1Char('_')))) << page;
        // The row number and the server stand a quarter inch apart: they may touch.
        static const QRegularExpression row(QStringLiteral("(\\d+)\\.\\) *(server\\S+)"));
        // The row numbers must continue across pages without a gap, so the collected hosts match
        // the list in order.
        for (auto match = row.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            EXPECT_EQ(next.captured(1).toInt(), printedHosts.size() + 1);
            printedHosts.append(next.captured(2));
        }
    }
    EXPECT_EQ(printedHosts, hosts) << "every server once, in order, across the pages";
    EXPECT_TRUE(pages.first().simplified().contains(m_panel.TimeText().simplified()));
    EXPECT_FALSE(pages.at(1).contains(QStringLiteral("Session Start"))) << "only on the first";
    // server01 had 2 successes and 1 failure: 2 / 3 is 66.7 %, printed as 67, and the sum 300 over
    // 3 attempts is 100.
    EXPECT_TRUE(pages.first().contains(
        QRegularExpression(QStringLiteral("1\\.\\) *server01\\.example\\.net +2 +1 +67 % +100"))))
        << pages.first().toStdString();
}

// With no PDF target the dialog counts as cancelled: it is shown once, nothing appears in the
// folder and no message is raised.
TEST_F(ReportPrintTest, ACancelledDialogPrintsNothing) {
    m_panel.InitReport({"a"}, false);
    m_services.printToPdf.clear();
    m_panel.btn_RptPrintClick();
    EXPECT_EQ(m_services.printDialogs, 1);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    EXPECT_TRUE(m_services.messages.isEmpty());
}

TEST_F(ReportPrintTest, APrinterThatCannotStartIsReported) {
    m_panel.InitReport({"a"}, false);
    // The folder does not exist, so printing cannot begin and the panel must report it with a
    // single message.
    m_services.printToPdf = m_dir.filePath(QStringLiteral("no/such/folder/report.pdf"));
    m_panel.btn_RptPrintClick();
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_EQ(m_services.messages.first().text, QStringLiteral("The report could not be printed."));
}

} // namespace
} // namespace kivra::antiidle
