#pragma once
// The small round oscilloscope of the display area: a face with two axes and scale labels, and
// a red trace of the newest samples, pings drawn upward and HTTP rates downward. Anti-Idle and
// the latency monitor share one graph and its samples (they never run together); each hands
// the pictures to draw on.

#include <QImage>
#include <QString>
#include <array>

namespace kivra::ui {

// What the newest sample is.
enum class GraphKind { Http = 0, Ping = 1 };

// Which scale labels the face carries.
enum class GraphScale { Latency, HttpGets, IcmpPings, Alternate };

// The Anti-Idle methods, as the method choice numbers them.
enum class GraphMethod { HttpGets = 0, IcmpPings = 1, Alternate = 2 };

// The scale of the face: the latency monitor's while it runs, else the Anti-Idle method's.
GraphScale ScaleFor(bool latencyRunning, GraphMethod method);
// Neighbouring samples alternate in kind only in an "Alternate" session.
bool PlotAlternates(bool latencyRunning, GraphMethod method);

class RoundGraph {
public:
    static constexpr int kSampleCount = 26;
    // The trace joins samples 0..15: 16 points, 15 segments.
    static constexpr int kPlottedSegments = 15;
    static constexpr int kWidth = 130;
    static constexpr int kHeight = 116;
    using Samples = std::array<int, kSampleCount>;

    // Index 0 is the newest sample, in pixels from the horizontal axis.
    Samples& GraphSamples() { return m_samples; }
    const Samples& GraphSamples() const { return m_samples; }
    void Zero() { m_samples.fill(0); }
    // Shifts every sample one place older (the oldest is dropped) and stores `pixels` as newest.
    void Push(int pixels);

    // A transparent picture of the graph's size to draw on.
    static QImage EmptyImage();
    // Empties `face` and draws the circle, the axes with their ticks and the labels of `scale`.
    // `face` must have an alpha channel: only what is drawn shows over the window.
    static void DrawFace(QImage& face, GraphScale scale);
    // Draws the trace on `image`. A sample taller than the circle at its place is clipped, and
    // the clipped value replaces the stored one. With `alternating`, neighbouring samples are
    // taken to be of different kinds, the newest being of kind `newest`.
    void Plot(QImage& image, GraphKind newest, bool alternating);

    // The plotted samples in words, newest first, for screen readers: "Newest first: 80 ms,
    // 1.2 kb/s, ...". Pings read in milliseconds, HTTP rates in kilobytes per second, at the
    // scale the face's labels give.
    QString Describe(GraphKind newest, bool alternating) const;

private:
    Samples m_samples{};
};

} // namespace kivra::ui
