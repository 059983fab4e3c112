// The AVI reader: the product's own clip, every frame format it plays, and damaged files.

#include "media_builders.h"
#include "ui/avi.h"

#include <QFile>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace kivra::ui {
namespace {

using namespace kivra::test;

// Compression code for 8-bit run-length frames, the value the bitmap header standard gives that
// format.
constexpr quint32 kRle8 = 1;
// The four letters are packed with 'M' in the lowest byte, so written little-endian they appear in
// the file in reading order.
const quint32 kMjpg = quint32('M') | quint32('J') << 8 | quint32('P') << 16 | quint32('G') << 24;

// Five entries, so palette indices run 0 to 4. Tests compare decoded pixels against these colours
// exactly.
const std::vector<QRgb> kPalette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0),
                                    qRgb(0, 0, 255), qRgb(255, 255, 255)};

// Each value is cut to one byte, so callers keep values within 0..255.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Palette indices of a frame, top row first.
std::vector<std::vector<int>> Indices(const QImage& frame) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < frame.height(); ++y) {
        std::vector<int> row;
        for (int x = 0; x < frame.width(); ++x) {
            // Maps a decoded colour back to its palette position. Any colour not in kPalette gives
            // -1, so a wrong colour shows up as a mismatch rather than a crash.
            const auto it = std::find(kPalette.begin(), kPalette.end(), frame.pixel(x, y));
            row.push_back(it == kPalette.end() ? -1 : int(it - kPalette.begin()));
        }
        // Rows are pushed top first, whatever order the file stored them in.
        rows.push_back(row);
    }
    return rows;
}

// Returns the clip even when reading failed, so the caller's own FrameCount assertion stops the
// test. A successful read must also leave the reason empty.
AviClip ReadOk(const QByteArray& bytes) {
    QString why;
    AviClip clip = AviClip::Read(bytes, &why);
    EXPECT_FALSE(clip.IsEmpty()) << qPrintable(why);
    EXPECT_TRUE(why.isEmpty());
    return clip;
}

// The reference clip the animation control also plays. It is read from the test data folder, so it
// must be present there.
TEST(Avi, ProductClipHas41FramesOf85By75) {
    QFile file(DataDir() + QStringLiteral("/clspin.avi"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AviClip clip = ReadOk(file.readAll());
    ASSERT_EQ(clip.FrameCount(), 41);
    EXPECT_EQ(clip.FrameSize(), QSize(85, 75));
    EXPECT_GE(clip.FramesPerSecond(), 10.0);
    EXPECT_LE(clip.FramesPerSecond(), 15.0);
    for (int i = 0; i < clip.FrameCount(); ++i) {
        const QImage& frame = clip.Frame(i);
        ASSERT_EQ(frame.size(), QSize(85, 75));
        EXPECT_EQ(frame.pixel(0, 0), qRgb(0, 0, 0)) << "frame " << i << " is on black";
        // It spins: no frame repeats the one before it.
        EXPECT_NE(frame, clip.Frame((i + 1) % clip.FrameCount())) << "frame " << i;
    }
}

TEST(Avi, Rle8RunsLiteralsAndEscapes) {
    AviLayout layout;
    layout.width = 4;
    layout.height = 3;
    // Run-length frames are 8-bit and need a palette, so none of these layouts sets bitCount.
    layout.compression = kRle8;
    layout.palette = kPalette;
    // Rows come bottom first. Bottom: a run of four 1s. Middle: a literal 2 3 4 (padded) and
    // a run of one 0. Top: a run of two 4s, then end of bitmap leaves the rest as it was.
    const QByteArray first = Bytes({4, 1, 0, 0, 0, 3, 2, 3, 4, 0, 1, 0, 0, 0, 2, 4, 0, 1});
    // Delta frame: skip right 1 and up 1 (into the middle row at x 1), paint one 1, end.
    const QByteArray second = Bytes({0, 2, 1, 1, 1, 1, 0, 1});
    // A literal of odd length at the very end of the data may lack its pad byte.
    const QByteArray third = Bytes({0, 3, 4, 4, 4});
    // Three chunks, each decoded on top of the picture left by the one before.
    layout.movi = VideoChunk(first) + VideoChunk(second) + VideoChunk(third);
    const AviClip clip = ReadOk(BuildAvi(layout));
    ASSERT_EQ(clip.FrameCount(), 3);
    using Rows = std::vector<std::vector<int>>;
    // Pixels the first frame never reaches keep index 0. The top row's last two entries show this.
    EXPECT_EQ(Indices(clip.Frame(0)), (Rows{{4, 4, 0, 0}, {2, 3, 4, 0}, {1, 1, 1, 1}}));
    // Only the middle row's x 1 changed, from 3 to 1; everything else is carried over from frame
    // 0.
    EXPECT_EQ(Indices(clip.Frame(1)), (Rows{{4, 4, 0, 0}, {2, 1, 4, 0}, {1, 1, 1, 1}}));
    // The literal starts at the bottom-left, so it overwrites x 0..2 of the bottom row and leaves
    // x 3 as 1.
    EXPECT_EQ(Indices(clip.Frame(2)), (Rows{{4, 4, 0, 0}, {2, 1, 4, 0}, {4, 4, 4, 1}}));
}

// A 5 x 3 picture written in each uncompressed layout must read back pixel for pixel.
struct DibCase {
    const char* name;
    int bitCount;
    bool topDown;
};

class AviDib : public testing::TestWithParam<DibCase> {};

TEST_P(AviDib, DecodesEveryPixel) {
    const DibCase& c = GetParam();
    const int w = 5, h = 3;
    // (x + 2y) % 5 uses all five palette entries and never gives two equal neighbours in a row. A
    // swapped or shifted pixel therefore changes the result.
    const auto index = [](int x, int y) { return (x + 2 * y) % 5; };
    AviLayout layout;
    layout.width = w;
    // A negative height marks rows stored top first, as in the bitmap header standard.
    layout.height = c.topDown ? -h : h;
    layout.bitCount = c.bitCount;
    if (c.bitCount == 8)
        layout.palette = kPalette;
    // Rows are padded to a multiple of four bytes. For w = 5: 8-bit gives (40+31)/32*4 = 8 bytes
    // (3 of padding), 24-bit gives 16 (1 of padding), and 32-bit gives 20 (none).
    const int stride = ((w * c.bitCount + 31) / 32) * 4;
    QByteArray data(stride * h, '\x55'); // row padding holds junk that must be ignored
    for (int row = 0; row < h; ++row) {
        // Maps the stored row to the picture row. Bottom-up storage puts y = 2 first when h = 3.
        const int y = c.topDown ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const QRgb colour = kPalette[std::size_t(index(x, y))];
            char* p = data.data() + row * stride + x * (c.bitCount / 8);
            if (c.bitCount == 8) {
                p[0] = char(index(x, y));
            } else {
                p[0] = char(qBlue(colour));
                p[1] = char(qGreen(colour));
                p[2] = char(qRed(colour));
                // The fourth byte is set to a non-opaque value. The expected colours are fully
                // opaque qRgb values, so whatever the reader does with it must not reach the
                // decoded pixel.
                if (c.bitCount == 32)
                    p[3] = '\x7f';
            }
        }
    }
    layout.movi = VideoChunk(data, 0, false);
    const AviClip clip = ReadOk(BuildAvi(layout));
    ASSERT_EQ(clip.FrameCount(), 1);
    ASSERT_EQ(clip.FrameSize(), QSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(clip.Frame(0).pixel(x, y), kPalette[std::size_t(index(x, y))])
                << "at " << x << "," << y;
}

// The test names come from the name field. Top-down storage is covered for 8 and 24 bits only.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AviDib,
    testing::Values(DibCase{"palette8", 8, false}, DibCase{"palette8_top_down", 8, true},
                    DibCase{"rgb24", 24, false}, DibCase{"rgb24_top_down", 24, true},
                    DibCase{"rgb32", 32, false}),
    [](const testing::TestParamInfo<DibCase>& info) { return std::string(info.param.name); });

TEST(Avi, MotionJpegFrames) {
    QImage picture(32, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    // Left half red, right half blue. The second frame is mirrored, so its halves swap.
    QPainter(&picture).fillRect(16, 0, 16, 16, QColor(40, 40, 200));
    AviLayout layout;
    layout.width = 32;
    layout.height = 16;
    layout.bitCount = 24;
    layout.compression = kMjpg;
    layout.movi =
        VideoChunk(EncodeJpeg(picture)) + VideoChunk(EncodeJpeg(picture.mirrored(true, false)));
    const AviClip clip = ReadOk(BuildAvi(layout));
    ASSERT_EQ(clip.FrameCount(), 2);
    // JPEG is lossy, so channels are checked within 12 of the drawn value. Points are sampled away
    // from the middle edge.
    EXPECT_NEAR(qRed(clip.Frame(0).pixel(4, 8)), 200, 12);
    EXPECT_NEAR(qBlue(clip.Frame(0).pixel(28, 8)), 200, 12);
    EXPECT_NEAR(qBlue(clip.Frame(1).pixel(4, 8)), 200, 12);
}

TEST(Avi, PaletteChangesAndDroppedFrames) {
    AviLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.compression = kRle8;
    layout.palette = kPalette;
    // Run of one index 1, run of one index 2, end of bitmap: red then green.
    const QByteArray frame = Bytes({1, 1, 1, 2, 0, 1});
    // Frame, a palette change of entry 2 that the next frame shows, an empty chunk (a dropped
    // frame, shown as the one before it) and a frame inside a 'rec ' list.
    layout.movi = VideoChunk(frame) + PaletteChunk(2, {qRgb(9, 8, 7)}) + VideoChunk(frame) +
                  VideoChunk(QByteArray()) + RiffList("rec ", VideoChunk(Bytes({2, 3, 0, 1})));
    const AviClip clip = ReadOk(BuildAvi(layout));
    // The palette chunk is not a frame, but the empty chunk is. That makes four frames.
    ASSERT_EQ(clip.FrameCount(), 4);
    EXPECT_EQ(clip.Frame(0).pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(clip.Frame(1).pixel(1, 0), qRgb(9, 8, 7));
    EXPECT_EQ(clip.Frame(1).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(clip.Frame(2), clip.Frame(1));
    EXPECT_EQ(clip.Frame(3).pixel(0, 0), qRgb(0, 0, 255));
}

TEST(Avi, VideoAfterAnAudioStreamAndOtherChunksSkipped) {
    AviLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.compression = kRle8;
    layout.palette = kPalette;
    // With the sound stream first, the video is stream 1, so its frame chunks are numbered 01.
    // With no index, frames must be found by walking the list itself.
    layout.audioStreamFirst = true;
    layout.index = false;
    layout.movi = RiffChunk("00wb", QByteArray(7, '\1')) + VideoChunk(Bytes({1, 3, 0, 1}), 1) +
                  RiffChunk("JUNK", QByteArray(5, '\0')) +
                  // A frame chunk of stream 00 (the sound) is not a video frame.
                  VideoChunk(Bytes({1, 4, 0, 1}), 0) + VideoChunk(Bytes({1, 1, 0, 1}), 1);
    const AviClip clip = ReadOk(BuildAvi(layout));
    // Only the two chunks of stream 1 count: index 3 (blue), then index 1 (red).
    ASSERT_EQ(clip.FrameCount(), 2);
    EXPECT_EQ(clip.Frame(0).pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(clip.Frame(1).pixel(0, 0), qRgb(255, 0, 0));
}

TEST(Avi, FrameRateFromTheStreamElseTheMainHeader) {
    AviLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.compression = kRle8;
    layout.palette = kPalette;
    layout.movi = VideoChunk(Bytes({1, 1, 0, 1}));
    layout.scale = 100;
    layout.rate = 1250; // 12.5 frames a second
    layout.microSecondsPerFrame = 50000;
    // Stream rate over scale wins: 1250 / 100 = 12.5 frames a second, so 1 000 000 / 12.5 = 80000
    // µs.
    EXPECT_EQ(ReadOk(BuildAvi(layout)).FrameIntervalUs(), 80000);
    layout.rate = 0;
    // With a zero stream rate, the main header's 50000 µs is used.
    EXPECT_EQ(ReadOk(BuildAvi(layout)).FrameIntervalUs(), 50000);
    layout.microSecondsPerFrame = 0;
    // With both at zero, the reader falls back to 100000 µs, that is 10 frames a second.
    EXPECT_EQ(ReadOk(BuildAvi(layout)).FrameIntervalUs(), 100000);
}

// ---- Damaged files -----------------------------------------------------------------------

AviLayout SmallRle() {
    AviLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.compression = kRle8;
    layout.palette = kPalette;
    // A valid 4 x 2 clip: bottom row four 1s, end of line, top row four 2s, end of bitmap. The
    // damaged cases each change one thing in it.
    layout.movi = VideoChunk(Bytes({4, 1, 0, 0, 4, 2, 0, 1}));
    return layout;
}

QByteArray Replace(QByteArray bytes, const QByteArray& from, const QByteArray& to) {
    const qsizetype at = bytes.indexOf(from);
    // A marker that is not found fails the case here. Otherwise an unchanged, valid file would be
    // handed on as the damaged one.
    EXPECT_GE(at, 0) << from.constData();
    if (at >= 0)
        bytes.replace(at, from.size(), to);
    return bytes;
}

QByteArray Le32(quint32 v) {
    QByteArray out;
    // Four bytes, lowest first, the byte order of every size field in the file.
    PutLe32(out, v);
    return out;
}

struct BadCase {
    const char* name;
    // Called by each test instance, so every case builds its own bytes.
    std::function<QByteArray()> make;
};

class AviDamaged : public testing::TestWithParam<BadCase> {};

// Every damaged file must give an empty clip with no frames and a non-empty reason.
TEST_P(AviDamaged, IsRefusedWithAReason) {
    QString why;
    const AviClip clip = AviClip::Read(GetParam().make(), &why);
    EXPECT_TRUE(clip.IsEmpty());
    EXPECT_EQ(clip.FrameCount(), 0);
    EXPECT_FALSE(why.isEmpty());
}

AviLayout With(std::function<void(AviLayout&)> change) {
    AviLayout layout = SmallRle();
    change(layout);
    return layout;
}

QByteArray Rle(const QByteArray& frame) {
    // The frame is 4 pixels wide and 2 lines high, which the rle_ cases below overrun.
    return BuildAvi(With([&](AviLayout& s) { s.movi = VideoChunk(frame); }));
}

const BadCase kBadCases[] = {
    {"empty", [] { return QByteArray(); }},
    {"not_riff", [] { return Replace(BuildAvi(SmallRle()), "RIFF", "RIFX"); }},
    {"wave_form", [] { return Replace(BuildAvi(SmallRle()), "AVI ", "WAVE"); }},
    {"riff_size_past_end",
     [] {
         QByteArray b = BuildAvi(SmallRle());
         // The size at offset 4 normally counts the file minus its 8-byte header. Setting it to
         // the whole size claims 8 bytes past the end.
         return b.replace(4, 4, Le32(quint32(b.size())));
     }},
    {"riff_size_huge", [] { return BuildAvi(SmallRle()).replace(4, 4, Le32(0xfffffff0u)); }},
    {"list_size_past_end",
     [] {
         QByteArray b = BuildAvi(SmallRle());
         // Only the first LIST in the file is changed, to claim about 2 GiB.
         return b.replace(b.indexOf("LIST") + 4, 4, Le32(0x7fffffffu));
     }},
    {"movi_chunk_size_past_end",
     [] {
         QByteArray b = BuildAvi(SmallRle());
         // The first frame chunk claims 1000 bytes, far more than the file holds after it.
         return b.replace(b.indexOf("00dc") + 4, 4, Le32(1000));
     }},
    {"no_header_list", [] { return Replace(BuildAvi(SmallRle()), "hdrl", "hdrX"); }},
    {"no_frame_list", [] { return Replace(BuildAvi(SmallRle()), "movi", "moov"); }},
    {"no_main_header", [] { return Replace(BuildAvi(SmallRle()), "avih", "avix"); }},
    {"no_video_stream", [] { return Replace(BuildAvi(SmallRle()), "vids", "txts"); }},
    {"no_stream_format", [] { return Replace(BuildAvi(SmallRle()), "strf", "strX"); }},
    {"zero_frames", [] { return BuildAvi(With([](AviLayout& s) { s.movi.clear(); })); }},
    {"only_other_chunks",
     [] { return BuildAvi(With([](AviLayout& s) { s.movi = RiffChunk("01wb", "abc"); })); }},
    {"width_zero", [] { return BuildAvi(With([](AviLayout& s) { s.width = 0; })); }},
    {"width_negative", [] { return BuildAvi(With([](AviLayout& s) { s.width = -4; })); }},
    {"height_zero", [] { return BuildAvi(With([](AviLayout& s) { s.height = 0; })); }},
    {"huge_width", [] { return BuildAvi(With([](AviLayout& s) { s.width = 100000; })); }},
    {"huge_height",
     [] { return BuildAvi(With([](AviLayout& s) { s.height = int(0x80000000u); })); }},
    {"sixteen_bit",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             s.compression = 0;
             s.bitCount = 16;
         }));
     }},
    {"bitfields", [] { return BuildAvi(With([](AviLayout& s) { s.compression = 3; })); }},
    {"rle8_top_down", [] { return BuildAvi(With([](AviLayout& s) { s.height = -2; })); }},
    {"palette_over_256", [] { return BuildAvi(With([](AviLayout& s) { s.colorsUsed = 300; })); }},
    {"palette_past_format",
     [] { return BuildAvi(With([](AviLayout& s) { s.colorsUsed = 200; })); }},
    {"dib_frame_too_short",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             s.compression = 0;
             // Seven bytes cannot hold two 8-bit rows, which pad to 4 bytes each (8 in all).
             s.movi = VideoChunk(QByteArray(7, '\1'), 0, false);
         }));
     }},
    {"rgb24_frame_too_short",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             s.compression = 0;
             s.bitCount = 24;
             // Each 24-bit row of 4 pixels is 12 bytes, so two rows need 24. The frame is one byte
             // short.
             s.movi = VideoChunk(QByteArray(12 * 2 - 1, '\1'), 0, false);
         }));
     }},
    {"rle_run_past_line",
     [] {
         return Rle(Bytes({5, 1, 0, 1}));
     }},
    {"rle_second_run_past_line",
     [] {
         // Runs of 3 and 2 add up to 5 pixels on a 4-pixel line.
         return Rle(Bytes({3, 1, 2, 1, 0, 1}));
     }},
    {"rle_literal_past_line",
     [] {
         // A run of one pixel, then a 4-pixel literal from x 1, ending at x 5.
         return Rle(Bytes({1, 1, 0, 4, 1, 2, 3, 4, 0, 1}));
     }},
    {"rle_literal_cut_short",
     [] {
         // The literal announces 4 pixels, but only 2 bytes follow.
         return Rle(Bytes({0, 4, 1, 2}));
     }},
    {"rle_delta_outside",
     [] {
         // A delta of 5 to the right leaves a 4-pixel line.
         return Rle(Bytes({0, 2, 5, 0, 0, 1}));
     }},
    {"rle_delta_above",
     [] {
         // A delta of 3 lines up from the bottom line passes the top of a 2-line frame.
         return Rle(Bytes({0, 2, 0, 3, 0, 1}));
     }},
    {"rle_delta_cut_short",
     [] {
         return Rle(Bytes({0, 2, 1}));
     }},
    {"rle_too_many_lines",
     [] {
         // Three end-of-line codes step past both lines of the frame before the end of the bitmap.
         return Rle(Bytes({0, 0, 0, 0, 0, 0, 0, 1}));
     }},
    {"rle_pixels_above_last_line",
     [] {
         // Two end-of-line codes leave the cursor above the top line, and then a one-pixel run
         // follows.
         return Rle(Bytes({0, 0, 0, 0, 1, 1, 0, 1}));
     }},
    {"palette_change_past_256",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             // Ten colours starting at entry 250 would reach entry 259.
             s.movi = PaletteChunk(250, std::vector<QRgb>(10, qRgb(1, 2, 3))) + s.movi;
         }));
     }},
    {"palette_change_cut_short",
     [] {
         // Two bytes end before the rest of the change header and any colours.
         return BuildAvi(With([](AviLayout& s) { s.movi = RiffChunk("00pc", "\1\4") + s.movi; }));
     }},
    {"mjpg_garbage",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             s.compression = kMjpg;
             s.bitCount = 24;
             // It starts with the JPEG start-of-image marker, so only the decoder can find it bad.
             s.movi = VideoChunk("\xff\xd8 not a picture");
         }));
     }},
    {"mjpg_wrong_size",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             s.compression = kMjpg;
             s.bitCount = 24;
             // The picture is 4 x 3 but the clip is 4 x 2. A decoded frame must match the clip's
             // size exactly.
             s.movi = VideoChunk(EncodeJpeg(QImage(4, 3, QImage::Format_RGB32)));
         }));
     }},
    {"mjpg_bigger_than_the_clip",
     [] {
         return BuildAvi(With([](AviLayout& s) {
             s.compression = kMjpg;
             s.bitCount = 24;
             s.movi = VideoChunk(EncodeJpeg(QImage(400, 300, QImage::Format_RGB32)));
         }));
     }},
    {"decoded_size_over_the_limit",
     [] {
         // Each end-of-bitmap frame costs 8 bytes of file and 64 MiB of pixels.
         return BuildAvi(With([](AviLayout& s) {
             // Five such frames add up to 320 MiB from a file of a few hundred bytes. Refusal
             // means the total limit lies below that.
             s.width = AviClip::kMaxSide;
             s.height = AviClip::kMaxSide;
             s.movi.clear();
             for (int i = 0; i < 5; ++i)
                 s.movi += VideoChunk(Bytes({0, 1}));
         }));
     }},
};

// Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Files, AviDamaged, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Avi, EveryTruncatedFileIsRefused) {
    // The untouched file must read, so that each failure below comes from the cut alone.
    const QByteArray good = BuildAvi(SmallRle());
    ASSERT_FALSE(AviClip::Read(good).IsEmpty());
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        QString why;
        // The view shares the good file's bytes; each prefix of 0..size-1 bytes must be refused
        // with a reason.
        ASSERT_TRUE(AviClip::Read(QByteArrayView(good.constData(), cut), &why).IsEmpty())
            << "cut at " << cut;
        ASSERT_FALSE(why.isEmpty());
    }
}

TEST(Avi, TooManyFramesAreRefused) {
    AviLayout layout = SmallRle();
    // One real frame plus kMaxFrames empty ones. Empty chunks count as dropped frames, so the clip
    // has kMaxFrames + 1 frames, one over the limit.
    layout.movi = VideoChunk(Bytes({0, 1}));
    const QByteArray empty = VideoChunk(QByteArray());
    // Reserving first avoids regrowing the buffer on each of the many appends.
    layout.movi.reserve(layout.movi.size() + empty.size() * AviClip::kMaxFrames);
    for (int i = 0; i < AviClip::kMaxFrames; ++i)
        layout.movi += empty;
    QString why;
    EXPECT_TRUE(AviClip::Read(BuildAvi(layout), &why).IsEmpty());
    // Checking the text makes sure the file was refused for its frame count and not for another
    // fault.
    EXPECT_TRUE(why.contains(QStringLiteral("too many frames"))) << qPrintable(why);
}

} // namespace
} // namespace kivra::ui
