/*
 * Keeps a QImage that callers draw on and shows it only when Present turns it into the label's
 * pixmap. Clear empties both and restores the "No samples shown" description.
 */
#include "ui/graphimage.h"

#include "ui/roundgraph.h"

namespace kivra::ui {

TGraphImage::TGraphImage(const QString& accessibleName, const QString& hint, QWidget* parent)
    : QLabel(parent), m_picture(RoundGraph::EmptyImage()) {
    setAccessibleName(accessibleName);
    setAccessibleDescription(QStringLiteral("No samples shown"));
    setToolTip(hint);
    // Only what is drawn shows over the window's background.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void TGraphImage::Present(const QString& description) {
    setPixmap(QPixmap::fromImage(m_picture));
    setAccessibleDescription(description);
}

void TGraphImage::Clear() {
    // The kept picture is made transparent as well, so a Present with no new drawing shows
    // nothing.
    m_picture.fill(Qt::transparent);
    clear();
    setAccessibleDescription(QStringLiteral("No samples shown"));
}

} // namespace kivra::ui
