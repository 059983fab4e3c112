// The animation control: opening clips, playing ranges with repeats, painting and what a
// screen reader is told.

#include "media_builders.h"
#include "ui/animate.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace kivra::ui {
namespace {

using namespace kivra::test;

const std::vector<QRgb> kColours = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200),
                                    qRgb(200, 200, 0)};

// A clip of 20 x 10 frames, each one flat colour, at 100 frames a second.
class AnimateTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        AviLayout layout;
        layout.width = 20;
        layout.height = 10;
        layout.bitCount = 24;
        layout.scale = 1;
        layout.rate = 100;
        for (QRgb c : kColours) {
            QByteArray frame;
            for (int i = 0; i < 20 * 10; ++i) {
                frame.append(char(qBlue(c)));
                frame.append(char(qGreen(c)));
                frame.append(char(qRed(c)));
            }
            layout.movi += VideoChunk(frame, 0, false);
        }
        m_clip = Write("four.avi", BuildAvi(layout));
    }

    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Lets the play timer run until the condition holds; a generous bound, not a timing check.
    template <typename Condition> bool RunUntil(Condition condition) {
        QDeadlineTimer deadline(10000);
        while (!condition() && !deadline.hasExpired())
            QTest::qWait(5);
        return condition();
    }

    QTemporaryDir m_dir;
    QString m_clip;
    TAnimate m_animate;
};

TEST_F(AnimateTest, UnreadableFilesGiveCannotOpenAvi) {
    const QString garbage = Write("garbage.avi", QByteArray("RIFF\x10\0\0\0AVI junk", 16));
    const QString truncated = Write("cut.avi", [this] {
        QFile f(m_clip);
        f.open(QIODevice::ReadOnly);
        return f.readAll().left(100);
    }());
    for (const QString& path :
         {m_dir.filePath(QStringLiteral("missing.avi")), garbage, truncated, m_dir.path()}) {
        m_animate.SetFileName(m_clip);
        try {
            m_animate.SetFileName(path);
            ADD_FAILURE() << "no error for " << qPrintable(path);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot open AVI");
        }
        // The control is left empty and cannot be played.
        EXPECT_EQ(m_animate.FrameCount(), 0);
        EXPECT_EQ(m_animate.CurrentFrame(), 0);
        EXPECT_FALSE(m_animate.Play(1, 1, 0));
        EXPECT_FALSE(m_animate.Active());
    }
}

TEST_F(AnimateTest, OpensAClipWithItsRate) {
    m_animate.SetFileName(m_clip);
    EXPECT_EQ(m_animate.FileName(), m_clip);
    EXPECT_EQ(m_animate.FrameCount(), 4);
    EXPECT_EQ(m_animate.FrameSize(), QSize(20, 10));
    EXPECT_EQ(m_animate.FrameInterval(), 10);
    EXPECT_EQ(m_animate.CurrentFrame(), 1);
    EXPECT_FALSE(m_animate.Active());
}

TEST_F(AnimateTest, PlaysEndlesslyUntilStopped) {
    m_animate.SetFileName(m_clip);
    QSignalSpy frames(&m_animate, &TAnimate::FrameChanged);
    ASSERT_TRUE(m_animate.Play(1, 4, 0));
    EXPECT_TRUE(m_animate.Active());
    // Round the range twice: the frames come in order and wrap from 4 back to 1.
    ASSERT_TRUE(RunUntil([&] { return frames.count() >= 9; }));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frames.at(i).at(0).toInt(), i % 4 + 1) << "change " << i;
    EXPECT_TRUE(m_animate.Active());
    QSignalSpy stopped(&m_animate, &TAnimate::Stopped);
    m_animate.Stop();
    EXPECT_FALSE(m_animate.Active());
    EXPECT_EQ(stopped.count(), 1);
    const int shown = m_animate.CurrentFrame();
    QTest::qWait(50);
    EXPECT_EQ(m_animate.CurrentFrame(), shown);
}

TEST_F(AnimateTest, RepeatCountPlaysTheRangeThatOftenAndStopsOnItsLastFrame) {
    m_animate.SetFileName(m_clip);
    QSignalSpy frames(&m_animate, &TAnimate::FrameChanged);
    QSignalSpy stopped(&m_animate, &TAnimate::Stopped);
    ASSERT_TRUE(m_animate.Play(2, 3, 2));
    // Driven tick by tick: 2 (at Play), 3, 2, 3, then the stop.
    for (int tick = 0; tick < 4; ++tick)
        m_animate.NextFrame();
    EXPECT_FALSE(m_animate.Active());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(m_animate.CurrentFrame(), 3);
    QList<int> seen;
    for (const auto& args : frames)
        seen.append(args.at(0).toInt());
    EXPECT_EQ(seen, (QList<int>{2, 3, 2, 3}));

    // With the real timer as well.
    ASSERT_TRUE(m_animate.Play(1, 4, 1));
    ASSERT_TRUE(RunUntil([&] { return !m_animate.Active(); }));
    EXPECT_EQ(m_animate.CurrentFrame(), 4);
}

TEST_F(AnimateTest, RangesOutsideTheClipAreRefused) {
    m_animate.SetFileName(m_clip);
    const struct {
        int from, to, repeat;
    } bad[] = {{0, 4, 0}, {1, 5, 0}, {3, 2, 0}, {-1, 2, 0}, {1, 4, -1}};
    for (const auto& r : bad) {
        EXPECT_FALSE(m_animate.Play(r.from, r.to, r.repeat)) << r.from << ".." << r.to;
        EXPECT_FALSE(m_animate.Active());
    }
    EXPECT_TRUE(m_animate.Play(4, 4, 0));
}

TEST_F(AnimateTest, PaintsTheCurrentFrameCentred) {
    m_animate.resize(60, 40);
    m_animate.SetFileName(m_clip);
    ASSERT_TRUE(m_animate.Play(1, 4, 0));
    m_animate.Stop();
    for (int frame = 1; frame <= 3; ++frame) {
        ASSERT_EQ(m_animate.CurrentFrame(), frame);
        const QImage shot = m_animate.grab().toImage();
        // The 20 x 10 frame covers x 20..39, y 15..24 of the 60 x 40 control.
        EXPECT_EQ(shot.pixel(20, 15), kColours[std::size_t(frame - 1)]);
        EXPECT_EQ(shot.pixel(39, 24), kColours[std::size_t(frame - 1)]);
        EXPECT_NE(shot.pixel(19, 15), kColours[std::size_t(frame - 1)]);
        EXPECT_NE(shot.pixel(40, 24), kColours[std::size_t(frame - 1)]);
        m_animate.Play(frame + 1, 4, 0);
        m_animate.Stop();
    }
}

// A panel of one colour for a clip to play on.
class PlainPanel : public QWidget {
public:
    PlainPanel(QRgb colour, QSize size) {
        setAutoFillBackground(true);
        QPalette plain = palette();
        plain.setColor(QPalette::Window, colour);
        setPalette(plain);
        resize(size);
    }
};

TEST_F(AnimateTest, TransparentPlaysOnWhatLiesBehind) {
    // 4 x 2 frames on a background of the first frame's top-left colour, with one pixel of
    // their own; the background colour inside a later frame is background too.
    const QRgb background = qRgb(0, 0, 0);
    const QRgb behind = qRgb(60, 64, 70);
    AviLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.bitCount = 24;
    for (QRgb own : {qRgb(200, 0, 0), qRgb(0, 200, 0)}) {
        QByteArray frame;
        for (int i = 0; i < 8; ++i) {
            const QRgb c = i == 5 ? own : background; // bottom-up rows: x 1 of the top row
            frame.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
        layout.movi += VideoChunk(frame, 0, false);
    }
    PlainPanel panel(behind, QSize(4, 2));
    TAnimate animate(&panel);
    animate.setGeometry(0, 0, 4, 2);
    animate.SetFileName(Write("keyed.avi", BuildAvi(layout)));

    struct Case {
        bool transparent;
        int frame;
        QRgb own;
        QRgb rest;
    };
    const Case cases[] = {
        {false, 1, qRgb(200, 0, 0), background},
        {true, 1, qRgb(200, 0, 0), behind},
        {true, 2, qRgb(0, 200, 0), behind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame + 10 * c.transparent);
        animate.SetTransparent(c.transparent);
        animate.Play(c.frame, c.frame, 1);
        const QImage shot = panel.grab().toImage();
        EXPECT_EQ(shot.pixel(1, 0), c.own);
        for (const QPoint at : {QPoint(0, 0), QPoint(3, 0), QPoint(2, 1)})
            EXPECT_EQ(shot.pixel(at), c.rest) << at.x() << "," << at.y();
    }
}

// A 24-bit clip of the given frames, rows stored bottom-up as a file holds them.
QByteArray ClipOf(const std::vector<QImage>& frames) {
    AviLayout layout;
    layout.width = frames.front().width();
    layout.height = frames.front().height();
    layout.bitCount = 24;
    for (const QImage& image : frames) {
        QByteArray frame;
        for (int y = image.height() - 1; y >= 0; --y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                frame.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            }
            while (frame.size() % 4)
                frame.append('\0');
        }
        layout.movi += VideoChunk(frame, 0, false);
    }
    return BuildAvi(layout);
}

TEST_F(AnimateTest, TransparentKeepsTheBackgroundColourThePictureEncloses) {
    // A red ring on black, black inside it: only the black that reaches the edge is background.
    const QRgb black = qRgb(0, 0, 0);
    const QRgb red = qRgb(200, 0, 0);
    const QRgb behind = qRgb(60, 64, 70);
    QImage frame(5, 5, QImage::Format_RGB32);
    frame.fill(black);
    for (int y = 1; y <= 3; ++y) {
        for (int x = 1; x <= 3; ++x) {
            if (x != 2 || y != 2)
                frame.setPixel(x, y, red);
        }
    }
    PlainPanel panel(behind, QSize(5, 5));
    TAnimate animate(&panel);
    animate.setGeometry(0, 0, 5, 5);
    animate.SetFileName(Write("ring.avi", ClipOf({frame})));
    animate.SetTransparent(true);
    animate.Play(1, 1, 1);

    const QImage shot = panel.grab().toImage();
    EXPECT_EQ(shot.pixel(2, 2), black) << "enclosed by the picture";
    EXPECT_EQ(shot.pixel(1, 1), red);
    for (const QPoint at : {QPoint(0, 0), QPoint(4, 2), QPoint(2, 4)})
        EXPECT_EQ(shot.pixel(at), behind) << at.x() << "," << at.y();

    // The ring opens at its left: the centre, the same black in both frames, now reaches the
    // edge and must be painted clear although only the opened pixel changed.
    QImage opened = frame;
    opened.setPixel(1, 2, black);
    animate.SetFileName(Write("opening.avi", ClipOf({frame, opened})));
    animate.SetTransparent(true);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    animate.Play(1, 1, 1);
    QCoreApplication::processEvents();
    animate.Play(2, 2, 1);
    const QImage screen = panel.screen()->grabWindow(panel.winId()).toImage();
    EXPECT_EQ(screen.pixel(1, 2), behind);
    EXPECT_EQ(screen.pixel(2, 2), behind) << "cleared with the opening";
}

// Records the areas a widget is asked to paint.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    QList<QRect> areas;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            areas.append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

TEST_F(AnimateTest, EachFrameShowsWholeOnScreenThoughOnlyItsChangesArePainted) {
    // 20 x 10 frames on black: a dot that moves, then the same frame again, on a panel of
    // another colour; opaque and keyed alike.
    const QRgb black = qRgb(0, 0, 0);
    const QRgb dot = qRgb(250, 250, 250);
    const QRgb behind = qRgb(60, 64, 70);
    const QPoint dots[] = {{2, 1}, {2, 1}, {17, 8}, {17, 8}};
    std::vector<QImage> frames;
    for (const QPoint at : dots) {
        QImage frame(20, 10, QImage::Format_RGB32);
        frame.fill(black);
        frame.setPixel(at, dot);
        frames.push_back(frame);
    }
    frames[2].setPixel(0, 9, qRgb(0, 0, 200)); // a change in the corner too

    PlainPanel panel(behind, QSize(40, 30));
    TAnimate animate(&panel);
    animate.setGeometry(5, 5, 30, 20); // the frame sits at 10,10 of the panel
    animate.SetFileName(Write("dot.avi", ClipOf(frames)));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    PaintLog log(&animate);

    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "keyed" : "opaque");
        animate.SetTransparent(transparent);
        ASSERT_TRUE(animate.Play(1, 4, 0));
        animate.Stop();
        QCoreApplication::processEvents(); // the whole control, once
        for (int index = 1; index < 4; ++index) {
            log.areas.clear();
            animate.Play(index + 1, 4, 0);
            animate.Stop();
            // What the screen holds: the backing store, painted piece by piece.
            const QImage screen = panel.screen()->grabWindow(panel.winId()).toImage();
            ASSERT_EQ(screen.size(), panel.size());
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const QPoint inFrame(x - 10, y - 10);
                    QRgb want = behind;
                    if (QRect(0, 0, 20, 10).contains(inFrame)) {
                        want = frames[std::size_t(index)].pixel(inFrame);
                        if (transparent && want == black)
                            want = behind;
                    }
                    ASSERT_EQ(screen.pixel(x, y) & RGB_MASK, want & RGB_MASK)
                        << "frame " << index + 1 << " at " << x << "," << y;
                }
            }
            // Only the box in which the frame differs from the one before was painted.
            const QList<QRect> painted = index == 1   ? QList<QRect>{}
                                         : index == 2 ? QList<QRect>{QRect(5, 6, 18, 9)}
                                                      : QList<QRect>{QRect(5, 14, 1, 1)};
            EXPECT_EQ(log.areas, painted) << "frame " << index + 1;
        }
    }
}

TEST_F(AnimateTest, PausesWhileHiddenAndGoesOnWhenShown) {
    QWidget window;
    window.resize(30, 20);
    TAnimate animate(&window);
    animate.SetFileName(m_clip);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy frames(&animate, &TAnimate::FrameChanged);
    ASSERT_TRUE(animate.Play(1, 4, 0));
    ASSERT_TRUE(RunUntil([&] { return frames.count() >= 3; }));

    // The window goes to the tray: the clip still counts as playing, but no frame is shown.
    window.hide();
    EXPECT_TRUE(animate.Active());
    const int shown = animate.CurrentFrame();
    frames.clear();
    QTest::qWait(60);
    EXPECT_EQ(frames.count(), 0);
    EXPECT_EQ(animate.CurrentFrame(), shown);
    // Playing from the start while hidden waits for the window as well.
    ASSERT_TRUE(animate.Play(2, 4, 0));
    QTest::qWait(60);
    EXPECT_EQ(animate.CurrentFrame(), 2);

    window.show();
    ASSERT_TRUE(RunUntil([&] { return animate.CurrentFrame() == 3; }));
    EXPECT_TRUE(animate.Active());

    // Stopped while hidden, it stays stopped when shown.
    window.hide();
    QSignalSpy stopped(&animate, &TAnimate::Stopped);
    animate.Stop();
    EXPECT_FALSE(animate.Active());
    EXPECT_EQ(stopped.count(), 1);
    window.show();
    EXPECT_FALSE(animate.Active());
}

TEST_F(AnimateTest, ScreenReadersSeeAnAnimation) {
    m_animate.SetFileName(m_clip);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&m_animate);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Animation);
    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(face->text(QAccessible::Description).isEmpty());
    EXPECT_FALSE(face->state().animated);
    m_animate.Play(1, 4, 0);
    EXPECT_TRUE(face->state().animated);
}

TEST(Animate, PlaysTheProductClipAsTheMainWindowDoes) {
    TAnimate animate;
    animate.SetFileName(DataDir() + QStringLiteral("/clspin.avi"));
    EXPECT_EQ(animate.FrameCount(), 41);
    EXPECT_EQ(animate.sizeHint(), QSize(85, 75));
    EXPECT_TRUE(animate.Play(1, 41, 0));
    for (int tick = 0; tick < 41; ++tick)
        animate.NextFrame();
    EXPECT_EQ(animate.CurrentFrame(), 1);
    EXPECT_TRUE(animate.Active());
}

} // namespace
} // namespace kivra::ui
