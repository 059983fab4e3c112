// The round graph drawn on real pictures of the display's size, judged pixel by pixel.

#include "support/qt_print.h"
#include "ui/roundgraph.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kivra::ui {
namespace {

const QColor kGreen(0, 128, 0);
const QColor kOlive(128, 128, 0);
const QColor kRed(255, 0, 0);
constexpr int kCx = 65;
constexpr int kCy = 58;

bool Is(const QImage& image, int x, int y, const QColor& colour) {
    return image.pixelColor(x, y) == colour;
}

// Rows of the picture that hold at least one pixel of `colour`.
QList<int> RowsWith(const QImage& image, const QColor& colour) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Is(image, x, y, colour)) {
                rows.append(y);
                break;
            }
    return rows;
}

// Topmost row of column x that holds `colour`, -1 if none.
int TopmostIn(const QImage& image, int x, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        if (Is(image, x, y, colour))
            return y;
    return -1;
}

TEST(RoundGraphTest, FaceIsTheInscribedCircleWithAxesAndTicks) {
    QImage face = RoundGraph::EmptyImage();
    face.fill(Qt::blue); // whatever was there before is emptied
    RoundGraph::DrawFace(face, GraphScale::HttpGets);

    ASSERT_EQ(face.size(), QSize(130, 116));
    struct Pixel {
        int x, y;
        bool green;
    };
    const Pixel pixels[] = {
        {7, kCy, true},
        {6, kCy, false}, // circle and axis start at x = 7
        {122, kCy, true},
        {123, kCy, false}, // and end short of W - 7
        {kCx, 0, true},
        {kCx, 115, true}, // vertical axis, top to bottom
        {kCx + 1, 4, true},
        {kCx + 2, 4, false}, // a tick two pixels long
        {kCx - 4, kCy - 1, true},
        {kCx - 4, kCy + 1, true},
        {kCx - 4, kCy - 2, false},
        {kCx + 56, kCy + 1, true},
        {kCx - 2, kCy - 1, false},
        {0, 0, false},
        {129, 115, false}, // corners outside the circle
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(Is(face, p.x, p.y, kGreen), p.green) << p.x << "," << p.y;
    EXPECT_EQ(face.pixelColor(0, 0).alpha(), 0) << "outside the face stays transparent";
    EXPECT_EQ(face.pixelColor(kCx - 10, kCy - 10).alpha(), 0);
}

TEST(RoundGraphTest, ScaleLabelsFollowTheModeAndTheLatencyMonitorComesFirst) {
    struct Case {
        bool latencyRunning;
        GraphMethod method;
        bool above, below;
    };
    const Case cases[] = {
        {false, GraphMethod::HttpGets, false, true}, {false, GraphMethod::IcmpPings, true, false},
        {false, GraphMethod::Alternate, true, true}, {true, GraphMethod::HttpGets, true, false},
        {true, GraphMethod::Alternate, true, false},
    };
    for (const Case& c : cases) {
        QImage face = RoundGraph::EmptyImage();
        RoundGraph::DrawFace(face, ScaleFor(c.latencyRunning, c.method));
        const QList<int> rows = RowsWith(face, kOlive);
        const bool above = !rows.isEmpty() && rows.first() < kCy;
        const bool below = !rows.isEmpty() && rows.last() > kCy;
        EXPECT_EQ(above, c.above) << c.latencyRunning << int(c.method);
        EXPECT_EQ(below, c.below) << c.latencyRunning << int(c.method);
        if (!rows.isEmpty()) {
            // The outermost labels stand 40 pixels from the axis, centred there.
            EXPECT_GE(rows.first(), c.above ? kCy - 40 - 9 : kCy);
            EXPECT_LE(rows.last(), c.below ? kCy + 40 + 9 : kCy);
        }
    }
}

TEST(RoundGraphTest, SamplesTallerThanTheCircleAreClippedAndKeptClipped) {
    RoundGraph graph;
    graph.Push(20); // will be 14 places old
    for (int i = 0; i < 13; ++i)
        graph.Push(0);
    graph.Push(2400 / 40); // a 2400 ms echo, newest
    ASSERT_EQ(graph.GraphSamples()[14], 20);

    QImage image = RoundGraph::EmptyImage();
    graph.Plot(image, GraphKind::Ping, false);

    EXPECT_EQ(graph.GraphSamples()[0], 58);
    EXPECT_EQ(graph.GraphSamples()[14], 15) << "sqrt(228) is about 15.1";
    // The newest sample sits just right of the centre, 58 pixels up; sample 14 at 4 + 4 - 56.
    EXPECT_EQ(TopmostIn(image, kCx + 4, kRed), kCy - 58);
    EXPECT_EQ(TopmostIn(image, kCx + 4 - 4 * 14, kRed), kCy - 15);

    // Drawn again, the stored values are already inside the circle.
    graph.Plot(image, GraphKind::Ping, false);
    EXPECT_EQ(graph.GraphSamples()[0], 58);
    EXPECT_EQ(graph.GraphSamples()[14], 15);
}

TEST(RoundGraphTest, PingsAreDrawnAboveTheAxisRatesBelowAndAlternateSessionsBoth) {
    RoundGraph graph;
    for (int i = 0; i < RoundGraph::kSampleCount; ++i)
        graph.Push(3 + (i * 7) % 40);
    struct Case {
        GraphKind newest;
        bool alternating;
        bool above, below;
    };
    const Case cases[] = {
        {GraphKind::Ping, false, true, false},
        {GraphKind::Http, false, false, true},
        {GraphKind::Ping, true, true, true},
    };
    for (const Case& c : cases) {
        QImage image = RoundGraph::EmptyImage();
        RoundGraph::DrawFace(image, GraphScale::Alternate);
        graph.Plot(image, c.newest, c.alternating);
        const QList<int> rows = RowsWith(image, kRed);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first() < kCy, c.above) << int(c.newest) << c.alternating;
        EXPECT_EQ(rows.last() > kCy, c.below) << int(c.newest) << c.alternating;
    }

    // Alternating, the newest (a ping) is up and the one before it (a rate) is down.
    QImage image = RoundGraph::EmptyImage();
    graph.Plot(image, GraphKind::Ping, true);
    const auto& s = graph.GraphSamples();
    EXPECT_TRUE(Is(image, kCx + 4, kCy - s[0], kRed));
    EXPECT_TRUE(Is(image, kCx, kCy + s[1], kRed));
    EXPECT_TRUE(graph.Describe(GraphKind::Ping, true)
                    .startsWith(QStringLiteral("Newest first: %1 ms, %2 kb/s, ")
                                    .arg(s[0] * 40)
                                    .arg(s[1] * 0.2, 0, 'f', 1)));
}

TEST(RoundGraphTest, ZeroedSamplesLieOnTheAxis) {
    RoundGraph graph;
    graph.Push(30);
    graph.Zero();
    QImage image = RoundGraph::EmptyImage();
    graph.Plot(image, GraphKind::Http, false);
    EXPECT_EQ(RowsWith(image, kRed), QList<int>{kCy});
}

} // namespace
} // namespace kivra::ui
