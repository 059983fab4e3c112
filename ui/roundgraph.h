#pragma once
// The small round oscilloscope of the display area: a face with two axes and scale labels, and
// a red trace of the newest samples, pings drawn upward and HTTP rates downward. Anti-Idle and
// the latency monitor share one graph and its samples (they never run together); each hands
// the pictures to draw on.

#include <QImage>
#include <array>

namespace kivra::ui {

// What the newest sample is.
enum class GraphKind { Http = 0, Ping = 1 };

// Which scale labels the face carries.
enum class GraphScale { Latency, HttpGets, IcmpPings, Alternate };

class RoundGraph {
public:
    static constexpr int kSampleCount = 26;
    // The trace joins samples 0..15: 16 points, 15 segments.
    static constexpr int kPlottedSegments = 15;
    using Samples = std::array<int, kSampleCount>;

    // Index 0 is the newest sample, in pixels from the horizontal axis.
    Samples& GraphSamples() { return m_samples; }
    const Samples& GraphSamples() const { return m_samples; }
    void Zero() { m_samples.fill(0); }
    // Shifts every sample one place older (the oldest is dropped) and stores `pixels` as newest.
    void Push(int pixels);

    // Empties `face` and draws the circle, the axes with their ticks and the labels of `scale`.
    static void DrawFace(QImage& face, GraphScale scale);
    // Draws the trace on `image`. A sample taller than the circle at its place is clipped, and
    // the clipped value replaces the stored one. With `alternating`, neighbouring samples are
    // taken to be of different kinds, the newest being of kind `newest`.
    void Plot(QImage& image, GraphKind newest, bool alternating);

private:
    Samples m_samples{};
};

} // namespace kivra::ui
