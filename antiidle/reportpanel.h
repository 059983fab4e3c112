#pragma once
// The session report panel: a per-server table of an Anti-Idle session (successes, failures,
// success percentage, average response), filled while the session runs, closed out when it
// stops, and printable. The window places it in its centre area and decides what its Close
// does to the background.

#include "ui/controls.h"

#include <QFrame>
#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>
#include <functional>

class QLabel;

namespace kivra::ui {
class UiServices;
} // namespace kivra::ui

namespace kivra::antiidle {

// The report grid's heading row: cells filled grey, their text 3 pixels from the left edge.
class TReportHeading : public QHeaderView {
    Q_OBJECT
public:
    explicit TReportHeading(QWidget* parent);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// A string grid whose row 0 is the fixed heading row: rows are numbered as the report numbers
// them, row 1 being the first server.
class TReportGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;

    explicit TReportGrid(QWidget* parent);

    // Rows including the heading row.
    int RowCount() const { return rowCount() + 1; }
    void SetRowCount(int rows);
    // Empty for a cell outside the grid.
    QString Cell(int column, int row) const;
    // Ignored for a cell outside the grid.
    void SetCell(int column, int row, const QString& text);
};

class TReportPanel : public QFrame {
    Q_OBJECT
public:
    TReportPanel(ui::UiServices& services, QWidget* parent);

    // Fills the grid for a new session: one row per host when cycling, else one row for the
    // single host (the first of `hosts`).
    void InitReport(const QStringList& hosts, bool cycling);
    // Adds to the counters of report row `row` (1 = first server); a row the grid does not
    // have is left alone.
    void AddSuccess(int row, int value);
    void AddFailure(int row);
    // Turns the counters into the success percentage and the average response.
    void FinishReport(bool cycling);

    // Sets the start stamp and duration, wrapped onto a second line and set smaller where the
    // label would not hold them whole.
    void SetTimeText(const QString& text);
    QString TimeText() const;

    // Handlers.
    void btn_RptPrintClick();
    void btn_RptCloseClick();

    // Controls.
    QLabel* lbl_RptTime = nullptr;
    TReportGrid* ReportGrid = nullptr;
    ui::TImageButton* btn_RptPrint = nullptr;
    ui::TCaptionLabel* lbl_RptPrint = nullptr;
    ui::TImageButton* btn_RptClose = nullptr;
    ui::TCaptionLabel* lbl_RptClose = nullptr;

Q_SIGNALS:
    // Close hid the panel; the window settles its background.
    void ReportClosed();

private:
    // Reads a counter cell, adds `amount` and writes it back.
    void AddToCell(int column, int row, qint64 amount);
    QList<QStringList> Rows() const;
    void FitTimeText();

    ui::UiServices& m_services;
};

} // namespace kivra::antiidle
