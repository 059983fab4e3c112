#pragma once
// The picture control a round graph is shown in, kept apart from the graph's drawing so that
// code which only computes the graph needs no widget.

#include <QImage>
#include <QLabel>

namespace kivra::ui {

// Keeps the picture drawn on, shows it when told and gives screen readers what it shows as its
// accessible description.
class TGraphImage : public QLabel {
    Q_OBJECT
public:
    TGraphImage(const QString& accessibleName, const QString& hint, QWidget* parent);

    // The picture to draw on; shown only at the next Present.
    QImage& Picture() { return m_picture; }
    // Shows the picture as drawn now, described by `description`.
    void Present(const QString& description);
    // Empties the picture and the control.
    void Clear();

private:
    QImage m_picture;
};

} // namespace kivra::ui
