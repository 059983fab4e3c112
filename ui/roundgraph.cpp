#include "ui/roundgraph.h"

#include "ui/controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kivra::ui {

namespace {

const QColor kFaceColour(0, 128, 0);
const QColor kScaleColour(128, 128, 0);
const QColor kTraceColour(255, 0, 0);

// The face is inset this far from the image's left and right edges.
constexpr int kFaceInset = 7;
// Ticks and trace points stand 4 pixels apart; labels 10 pixels apart.
constexpr int kTickStep = 4;
constexpr int kLabelStep = 10;
constexpr int kVerticalTicks = 29;
constexpr int kHorizontalTicks = 14;
// The trace runs inside a circle of radius 58 about the centre, whatever the image's size.
constexpr int kTraceRadiusSquared = 58 * 58;
// A label step of 10 pixels is 400 ms or 2 kb/s.
constexpr int kMillisecondsPerPixel = 40;
constexpr double kRatePerPixel = 0.2;

const char* const kMillisecondLabels[] = {"400 ms", "800 ms", "1200 ms", "1600 ms"};
const char* const kRateLabels[] = {"2 kb/s", "4 kb/s", "6 kb/s", "8 kb/s"};

bool LabelsAbove(GraphScale scale) {
    return scale != GraphScale::HttpGets;
}
bool LabelsBelow(GraphScale scale) {
    return scale == GraphScale::HttpGets || scale == GraphScale::Alternate;
}

// Rounds to the nearest integer, halves to even (the default rounding mode).
int RoundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// The kind of sample `index` when the newest is of kind `newest`.
bool IsPing(GraphKind newest, bool alternating, int index) {
    const bool ping = newest == GraphKind::Ping;
    return alternating && index % 2 ? !ping : ping;
}

} // namespace

GraphScale ScaleFor(bool latencyRunning, GraphMethod method) {
    if (latencyRunning)
        return GraphScale::Latency;
    switch (method) {
    case GraphMethod::HttpGets:
        return GraphScale::HttpGets;
    case GraphMethod::IcmpPings:
        return GraphScale::IcmpPings;
    case GraphMethod::Alternate:
        break;
    }
    return GraphScale::Alternate;
}

bool PlotAlternates(bool latencyRunning, GraphMethod method) {
    return !latencyRunning && method == GraphMethod::Alternate;
}

void RoundGraph::Push(int pixels) {
    std::copy_backward(m_samples.begin(), m_samples.end() - 1, m_samples.end());
    m_samples[0] = pixels;
}

QImage RoundGraph::EmptyImage() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void RoundGraph::DrawFace(QImage& face, GraphScale scale) {
    face.fill(Qt::transparent);
    const int w = face.width();
    const int h = face.height();
    const int cx = w / 2;
    const int cy = h / 2;

    QPainter painter(&face);
    painter.setPen(kFaceColour);
    painter.setBrush(Qt::NoBrush);
    // The circle's bounding box runs from (7, 0) up to, not including, (w - 7, h); a stroked
    // QRect covers one pixel more than its size.
    painter.drawEllipse(QRect(kFaceInset, 0, w - 2 * kFaceInset - 1, h - 1));
    painter.drawLine(cx, 0, cx, h - 1);
    painter.drawLine(kFaceInset, cy, w - kFaceInset - 1, cy);
    for (int i = 1; i <= kVerticalTicks; ++i)
        painter.drawLine(cx, kTickStep * i, cx + 1, kTickStep * i);
    for (int j = 1; j <= kHorizontalTicks; ++j) {
        painter.drawLine(cx - kTickStep * j, cy + 1, cx - kTickStep * j, cy - 1);
        painter.drawLine(cx + kTickStep * j, cy + 1, cx + kTickStep * j, cy - 1);
    }

    // Tahoma at 7 points is 9 pixels on a 96 dpi screen. Unsmoothed, as small screen text was,
    // so the labels stay legible over the dark window.
    QFont font = TahomaFont(9);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(kScaleColour);
    const QFontMetrics metrics(font, &face);
    const int textHeight = metrics.height();
    const auto label = [&](int centreY, const char* text) {
        const int top = centreY - textHeight / 2;
        painter.drawText(QPoint(cx + 4, top + metrics.ascent()), QString::fromLatin1(text));
    };
    for (int n = 1; n <= 4; ++n) {
        if (LabelsAbove(scale))
            label(cy - kLabelStep * n, kMillisecondLabels[n - 1]);
        if (LabelsBelow(scale))
            label(cy + kLabelStep * n, kRateLabels[n - 1]);
    }
}

void RoundGraph::Plot(QImage& image, GraphKind newest, bool alternating) {
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    QPainter painter(&image);
    painter.setPen(kTraceColour);

    // Clips sample i against the circle's half-height r and keeps the clipped value.
    const auto clipped = [this](int i, double r) {
        if (r < m_samples[i])
            m_samples[i] = RoundHalfEven(r);
        return m_samples[i];
    };

    // Oldest segment first. Its end, sample 14, is an even number of places from the newest,
    // so it is of the newest sample's kind; the kind flips at every segment when alternating.
    bool up = newest == GraphKind::Ping;
    for (int n = kPlottedSegments - 1; n >= 0; --n) {
        const double r = std::sqrt(double(kTraceRadiusSquared - 16 * n * n));
        const int start = clipped(n + 1, r);
        const bool startUp = alternating ? !up : up;
        const int end = clipped(n, r);
        const int x = cx - kTickStep * n;
        painter.drawLine(x, startUp ? cy - start : cy + start, x + kTickStep,
                         up ? cy - end : cy + end);
        if (alternating)
            up = !up;
    }
}

QString RoundGraph::Describe(GraphKind newest, bool alternating) const {
    QStringList values;
    for (int i = 0; i <= kPlottedSegments; ++i) {
        if (IsPing(newest, alternating, i))
            values.append(QStringLiteral("%1 ms").arg(m_samples[i] * kMillisecondsPerPixel));
        else
            values.append(QStringLiteral("%1 kb/s").arg(m_samples[i] * kRatePerPixel, 0, 'f', 1));
    }
    return QStringLiteral("Newest first: ") + values.join(QStringLiteral(", "));
}

} // namespace kivra::ui
