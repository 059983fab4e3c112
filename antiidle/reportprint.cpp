/*
 * Prints the session report through a QPainter on a paged device, with all positions derived from
 * the device's horizontal resolution. PrintReport hands the time line and rows to a one-shot
 * ReportPrinter. Its Print opens the painter through BeginPrintPage, then writes the time line,
 * the headings and one numbered line per row, advancing PrintY after each. Each page starts with
 * BeginPrintPage's header and rule, followed by Headings.
 */
#include "antiidle/reportprint.h"

#include "ui/controls.h"

#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

namespace kivra::antiidle {

namespace {

// Lays the report out in units of the printer's resolution: PrintUnit is a quarter inch.
class ReportPrinter {
public:
    explicit ReportPrinter(QPagedPaintDevice& device) : m_device(device) {}

    bool Print(const QString& timeText, const QList<QStringList>& rows) {
        if (!BeginPrintPage())
            return false;
        Text(PrintDpi / 2, timeText);
        PrintY += 2 * PrintUnit;
        Headings();
        for (int n = 1; n <= rows.size(); ++n) {
            // A new page starts once the next line's top would lie within half an inch (two units)
            // of the page's bottom.
            if (PrintY > m_device.height() - 2 * PrintUnit) {
                BeginPrintPage();
                Headings();
            }
            const QStringList& row = rows.at(n - 1);
            Text(PrintDpi / 4, QString::number(n) + QStringLiteral(".)"));
            Text(PrintDpi / 2, row.value(0));
            for (int column = 1; column <= 4; ++column)
                Text(ColumnX(column), row.value(column));
            PrintY += PrintUnit;
        }
        // Ending the painter finishes the last page, and its result becomes the report's result.
        return m_painter.end();
    }

    // The page layout's state, read by the layout's steps.
    int PageNumber = 0;
    int PrintDpi = 0; // the printer's logical pixels per inch, horizontally
    int PrintUnit = 0;
    int PrintY = 0; // top of the current line

private:
    // Where the heading of report column 1..4 (and its cells) start.
    int ColumnX(int column) const {
        switch (column) {
        case 1:
            // For example, at 600 dpi (unit 150) the four columns start at 1500, 2250, 2850 and
            // 3450 pixels.
            return 6 * PrintUnit + PrintDpi;
        case 2:
            return 3 * PrintDpi + 3 * PrintUnit;
        case 3:
            return 4 * PrintDpi + 3 * PrintUnit;
        default:
            return 5 * PrintDpi + 3 * PrintUnit;
        }
    }

    bool BeginPrintPage() {
        if (PageNumber == 0) {
            // The painter opens only here, on the first page, and the resolution is read only
            // after it opens, so every later position rests on a known unit.
            if (!m_painter.begin(&m_device))
                return false;
            PageNumber = 1;
            PrintDpi = m_device.logicalDpiX();
            PrintUnit = PrintDpi / 4;
            m_font = QFont(QString::fromLatin1(ui::kTahoma));
            // Shaping would join "fi" and "fl" into ligatures that text tools read back wrong.
            m_font.setStyleStrategy(QFont::PreferNoShaping);
        } else {
            m_device.newPage();
            ++PageNumber;
        }
        // The size set last here, 10 points, is what the headings print in; Headings then drops to
        // 9 points for the rows, so each new page resets it before its headings.
        SetFontSize(22);
        Text(PrintUnit, QStringLiteral("Kivra v2.1"), PrintUnit + PrintUnit / 4);
        SetFontSize(12);
        Text(28 * PrintUnit, QStringLiteral("Page ") + QString::number(PageNumber),
             PrintUnit + (PrintUnit / 4) * 3);
        const int ruleY = 2 * PrintUnit + PrintUnit / 2;
        m_painter.drawLine(0, ruleY, m_device.width(), ruleY);
        SetFontSize(10);
        // At 600 dpi PrintY is 750 here, 1.25 inches below the top, clear of the rule at 375.
        PrintY = 5 * PrintUnit;
        return true;
    }

    void Headings() {
        Text(PrintDpi / 2, QStringLiteral("Server"));
        Text(ColumnX(1), QStringLiteral("Successful Pings"));
        Text(ColumnX(2), QStringLiteral("Failed Pings"));
        Text(ColumnX(3), QStringLiteral("Success %"));
        Text(ColumnX(4), QStringLiteral("Average Response"));
        PrintY += (PrintUnit / 4) * 3;
        Text(PrintDpi / 4, QString(92, QLatin1Char('_')));
        PrintY += PrintDpi / 3;
        SetFontSize(9);
    }

    void SetFontSize(int points) {
        m_font.setPointSize(points);
        m_painter.setFont(m_font);
    }

    // Text whose top edge is at y.
    void Text(int x, const QString& text, int y) {
        const QFontMetrics metrics(m_painter.font(), &m_device);
        // drawText takes the baseline, so adding the ascent measured on the printing device makes
        // y the text's top edge.
        m_painter.drawText(QPoint(x, y + metrics.ascent()), text);
    }
    void Text(int x, const QString& text) { Text(x, text, PrintY); }

    QPagedPaintDevice& m_device;
    QPainter m_painter;
    QFont m_font;
};

} // namespace

bool PrintReport(QPagedPaintDevice& device, const QString& timeText,
                 const QList<QStringList>& rows) {
    return ReportPrinter(device).Print(timeText, rows);
}

} // namespace kivra::antiidle
