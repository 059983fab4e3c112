#pragma once
// The printed session report: a page header with the program's name and the page number, the
// session's time line, the column headings (repeated on every page) and one line per server.
// It paints on any paged device, so a test prints it to a PDF file.

#include <QList>
#include <QStringList>

class QPagedPaintDevice;

namespace kivra::antiidle {

// `rows` are the report's server rows in order, each server, successes, failures, percentage,
// average. False when the device cannot be painted on (nothing was printed).
bool PrintReport(QPagedPaintDevice& device, const QString& timeText,
                 const QList<QStringList>& rows);

} // namespace kivra::antiidle
