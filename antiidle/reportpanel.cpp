/*
 * Shows the Anti-Idle report: a title, the session time label and a grid with one row per probed
 * server holding its success and failure counts, success percent and average. The grid counts its
 * heading as row 0, so every data row is addressed from 1. InitReport must run first to size and
 * zero the rows. AddSuccess and AddFailure then add to them while a session runs, with the Average
 * column holding a running sum of values. FinishReport turns that sum and the counts into the
 * average and percent. Print hands the time text and rows to PrintReport, and Close hides the
 * panel and emits ReportClosed.
 */
#include "antiidle/reportpanel.h"

#include "antiidle/reportprint.h"
#include "ui/controls.h"
#include "ui/errors.h"
#include "ui/pictures.h"
#include "ui/services.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPrinter>

namespace kivra::antiidle {

namespace {

const QColor kGridBackground(70, 70, 70);
const QColor kHeadingFill(128, 128, 128);
constexpr int kRowHeight = 13;
// The time label's design size, and the smallest it is set to make a long text fit.
constexpr int kTimeFontPixels = 9;
constexpr int kSmallestTimeFontPixels = 7;
// Pixel widths in column order: Server, Successful, Failed, %, Average.
constexpr int kColumnWidths[TReportGrid::kColumns] = {104, 48, 33, 36, 98};

// Columns of a server's row.
enum Column { Server = 0, Successes = 1, Failures = 2, Percent = 3, Average = 4 };

// num / den rounded to the nearest integer, halves to even, in exact integer arithmetic
// (den > 0).
qint64 DivideRoundHalfEven(qint64 num, qint64 den) {
    // C++ division truncates toward zero, so a negative num leaves a negative remainder. The
    // correction turns this into floor division with a remainder in [0, den). For example, -7/2
    // gives quotient -4 and remainder 1, and -3.5 then stays at the even -4.
    qint64 quotient = num / den;
    qint64 remainder = num % den;
    if (remainder < 0) {
        quotient -= 1;
        remainder += den;
    }
    // A remainder of exactly half rounds up only from an odd quotient: 7/2 = 3.5 becomes 4, and
    // 5/2 = 2.5 stays 2.
    if (2 * remainder > den || (2 * remainder == den && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

// Text that is empty or not a whole number, such as "75 %", reads as 0, so an unset cell adds from
// zero.
qint64 CellNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TReportHeading::TReportHeading(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setMinimumSectionSize(1);
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(kRowHeight);
}

void TReportHeading::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // The right and bottom pixels are the grid lines between cells.
    painter->fillRect(rect, palette().color(QPalette::Dark));
    painter->fillRect(rect.adjusted(0, 0, -1, -1), kHeadingFill);
    const QString text = model()->headerData(logicalIndex, orientation()).toString();
    const QFontMetrics metrics(font());
    // Centres the font's line box in the cell, and the baseline lies an ascent below its top. A
    // 13-pixel cell with an 11-pixel font puts that top 1 pixel down.
    const int top = rect.top() + (rect.height() - metrics.height()) / 2;
    painter->setPen(palette().color(QPalette::Text));
    painter->setFont(font());
    painter->drawText(QPoint(rect.left() + 3, top + metrics.ascent()), text);
}

// ---------------------------------------------------------------------------------------------

TReportGrid::TReportGrid(QWidget* parent) : QTableWidget(0, kColumns, parent) {
    // The heading is installed before the labels and widths are set, so they land on it and it
    // paints them.
    setHorizontalHeader(new TReportHeading(this));
    setHorizontalHeaderLabels({QStringLiteral("Server"), QStringLiteral("Successful"),
                               QStringLiteral("Failed"), QStringLiteral("%"),
                               QStringLiteral("Average")});
    for (int column = 0; column < kColumns; ++column)
        horizontalHeader()->resizeSection(column, kColumnWidths[column]);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    setFont(ui::TahomaFont(9));
    horizontalHeader()->setFont(font());
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kGridBackground);
    colours.setColor(QPalette::Window, kGridBackground);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    horizontalHeader()->setPalette(colours);

    setShowGrid(true);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TReportGrid::SetRowCount(int rows) {
    // The count includes heading row 0, so the table gets one row fewer. SetRowCount(4) makes 3
    // data rows, and 0 or less leaves none.
    setRowCount(qMax(rows, 1) - 1);
}

QString TReportGrid::Cell(int column, int row) const {
    if (row == 0)
        return model()->headerData(column, Qt::Horizontal).toString();
    const QTableWidgetItem* entry = item(row - 1, column);
    return entry ? entry->text() : QString();
}

void TReportGrid::SetCell(int column, int row, const QString& text) {
    // Writes outside the data rows or columns, including the heading row, are dropped without
    // notice.
    if (row < 1 || row >= RowCount() || column < 0 || column >= kColumns)
        return;
    if (QTableWidgetItem* entry = item(row - 1, column))
        entry->setText(text);
    else
        setItem(row - 1, column, new QTableWidgetItem(text));
}

// ---------------------------------------------------------------------------------------------

TReportPanel::TReportPanel(ui::UiServices& services, QWidget* parent)
    : QFrame(parent), m_services(services) {
    setGeometry(ui::kWideCentreArea);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAccessibleName(QStringLiteral("Anti-Idle Report"));

    QLabel* title = ui::MakeLabel(this, QStringLiteral("Anti-Idle Report"), QRect(6, 3, 297, 14));
    title->setFont(ui::TahomaFont(11, true));
    // Two lines high, from below the title to the grid: with the duration appended the text
    // runs wider than the panel.
    lbl_RptTime = ui::MakeLabel(this, QStringLiteral("Session Start:"), QRect(6, 16, 297, 22));
    lbl_RptTime->setWordWrap(true);
    lbl_RptTime->setFont(ui::TahomaFont(kTimeFontPixels));

    ReportGrid = new TReportGrid(this);
    ReportGrid->setGeometry(6, 38, 297, 119);
    ReportGrid->setToolTip(QStringLiteral("Ping statistics"));
    ReportGrid->setAccessibleName(QStringLiteral("Ping statistics"));

    btn_RptPrint = new ui::TImageButton(
        QStringLiteral("Print"), ui::pictures::CommandButton(ui::pictures::Command::Print), this);
    btn_RptPrint->setGeometry(6, 162, 21, 21);
    lbl_RptPrint = new ui::TCaptionLabel(QStringLiteral("Print"), btn_RptPrint, this);
    lbl_RptPrint->setGeometry(31, 165, 60, 16);
    btn_RptClose = new ui::TImageButton(
        QStringLiteral("Close"), ui::pictures::CommandButton(ui::pictures::Command::Close), this);
    btn_RptClose->setGeometry(160, 162, 21, 21);
    lbl_RptClose = new ui::TCaptionLabel(QStringLiteral("Close"), btn_RptClose, this);
    lbl_RptClose->setGeometry(185, 165, 60, 16);
    // An error in Print or Close is shown like any other handler's.
    const auto run = [this](void (TReportPanel::*handler)()) {
        // Routes each button's handler through ui::RunHandler so an exception from it is handled
        // there.
        ui::RunHandler(m_services, [this, handler] { (this->*handler)(); });
    };
    connect(btn_RptPrint, &QAbstractButton::clicked, this,
            [run] { run(&TReportPanel::btn_RptPrintClick); });
    connect(btn_RptClose, &QAbstractButton::clicked, this,
            [run] { run(&TReportPanel::btn_RptCloseClick); });

    // The panel stays hidden until it is shown after a session.
    hide();
}

void TReportPanel::InitReport(const QStringList& hosts, bool cycling) {
    ReportGrid->clearContents();
    if (cycling) {
        // One data row per listed server, in list order, with every count at zero.
        ReportGrid->SetRowCount(static_cast<int>(hosts.size()) + 1);
        for (int row = 1; row < ReportGrid->RowCount(); ++row) {
            ReportGrid->SetCell(Server, row, hosts.at(row - 1));
            for (int column = Successes; column <= Average; ++column)
                ReportGrid->SetCell(column, row, QStringLiteral("0"));
        }
        return;
    }
    ReportGrid->SetRowCount(2);
    // A missing host leaves the Server cell empty. The single row starts at 100 percent.
    const QString cells[] = {hosts.value(0), QStringLiteral("0"), QStringLiteral("0"),
                             QStringLiteral("100"), QStringLiteral("0")};
    for (int column = 0; column < TReportGrid::kColumns; ++column)
        ReportGrid->SetCell(column, 1, cells[column]);
}

void TReportPanel::AddToCell(int column, int row, qint64 amount) {
    if (row < 1 || row >= ReportGrid->RowCount())
        return;
    // Adds to the cell's current number. Rows outside the grid are ignored, so a stray row index
    // records nothing.
    const qint64 value = CellNumber(ReportGrid->Cell(column, row)) + amount;
    ReportGrid->SetCell(column, row, QString::number(value));
}

void TReportPanel::AddSuccess(int row, int value) {
    AddToCell(Successes, row, 1);
    // Until FinishReport runs, the Average column holds the sum of every success's value, not an
    // average.
    AddToCell(Average, row, value);
}

void TReportPanel::AddFailure(int row) {
    AddToCell(Failures, row, 1);
}

void TReportPanel::FinishReport(bool cycling) {
    // Without cycling, only row 1 is finished. It becomes 0 on an empty grid, so the loop does not
    // run.
    const int last = cycling ? ReportGrid->RowCount() - 1 : qMin(1, ReportGrid->RowCount() - 1);
    for (int row = 1; row <= last; ++row) {
        const qint64 successes = CellNumber(ReportGrid->Cell(Successes, row));
        const qint64 failures = CellNumber(ReportGrid->Cell(Failures, row));
        const qint64 sum = CellNumber(ReportGrid->Cell(Average, row));
        const qint64 attempts = successes + failures;
        // For example, 3 successes, 1 failure and a sum of 250 give 250/4 = 62.5, rounded to 62.
        // The percent is 300/4, shown as "75 %".
        if (attempts > 0) {
            // Failures count as attempts: the average is over every probe of the row.
            ReportGrid->SetCell(Average, row, QString::number(DivideRoundHalfEven(sum, attempts)));
            ReportGrid->SetCell(Percent, row,
                                QString::number(DivideRoundHalfEven(successes * 100, attempts)) +
                                    QStringLiteral(" %"));
        } else {
            // A row never probed shows an average of 0 and 100 percent.
            ReportGrid->SetCell(Average, row, QStringLiteral("0"));
            ReportGrid->SetCell(Percent, row, QStringLiteral("100 %"));
        }
    }
    // Forces a repaint so the finished cells show at once.
    ReportGrid->viewport()->update();
}

void TReportPanel::SetTimeText(const QString& text) {
    lbl_RptTime->setText(text);
    FitTimeText();
}

void TReportPanel::FitTimeText() {
    const auto fits = [this] {
        const QRect room = lbl_RptTime->contentsRect();
        const QRect needed = QFontMetrics(lbl_RptTime->font())
                                 .boundingRect(room, Qt::TextWordWrap | lbl_RptTime->alignment(),
                                               lbl_RptTime->text());
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    // Starts again from the design size, so a shorter text after a long one grows back.
    QFont font = ui::TahomaFont(kTimeFontPixels);
    lbl_RptTime->setFont(font);
    // Shrinks one pixel at a time. If even 7 pixels does not fit, the text stays at 7 and may be
    // clipped.
    while (!fits() && font.pixelSize() > kSmallestTimeFontPixels) {
        font.setPixelSize(font.pixelSize() - 1);
        lbl_RptTime->setFont(font);
    }
}

QString TReportPanel::TimeText() const {
    return lbl_RptTime->text();
}

QList<QStringList> TReportPanel::Rows() const {
    QList<QStringList> rows;
    // Only the data rows, skipping the heading, as the grid's own text, so a finished percent
    // keeps its " %".
    for (int row = 1; row < ReportGrid->RowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < TReportGrid::kColumns; ++column)
            cells.append(ReportGrid->Cell(column, row));
        rows.append(cells);
    }
    return rows;
}

void TReportPanel::btn_RptPrintClick() {
    QPrinter printer(QPrinter::HighResolution);
    // A cancelled print dialog ends the command without printing or a message.
    if (!m_services.ShowPrintDialog(printer))
        return;
    if (!PrintReport(printer, TimeText(), Rows()))
        m_services.ShowMessage(QStringLiteral("Kivra v2.1"),
                               QStringLiteral("The report could not be printed."),
                               ui::MessageIcon::Error);
}

void TReportPanel::btn_RptCloseClick() {
    hide();
    // Listeners learn the report is gone after the panel is hidden.
    Q_EMIT ReportClosed();
}

} // namespace kivra::antiidle
