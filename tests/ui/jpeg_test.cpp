// The JPEG decoder on real files written by libjpeg, and on damaged and hostile ones.

#include "media_builders.h"
#include "ui/jpeg.h"

#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace kivra::ui {
namespace {

using test::EncodeJpeg;
using test::JpegOptions;

// Four flat quadrants: red, green, blue, white. Flat areas survive JPEG almost unchanged.
QImage Quadrants(int w, int h) {
    // For odd sizes the right and bottom parts take the extra pixel (w - w / 2). Example: w = 37
    // gives a 18-pixel left half and a 19-pixel right half.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 40));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(40, 40, 210));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(250, 250, 250));
    return image;
}

// Compares each channel on its own within `tolerance`, so one drifted channel is reported by name.
void ExpectNear(QRgb actual, QColor expected, int tolerance, const char* where) {
    EXPECT_NEAR(qRed(actual), expected.red(), tolerance) << where;
    EXPECT_NEAR(qGreen(actual), expected.green(), tolerance) << where;
    EXPECT_NEAR(qBlue(actual), expected.blue(), tolerance) << where;
}

// `name` becomes the test's suffix through the lambda in INSTANTIATE_TEST_SUITE_P. `options` and
// the size go to EncodeJpeg.
struct GoodCase {
    const char* name;
    JpegOptions options;
    int width;
    int height;
};

class JpegGoodFile : public testing::TestWithParam<GoodCase> {};

// Each colour is sampled at the centre of its quadrant, at one quarter and three quarters of the
// width and height, away from the edges where JPEG blurs colours together. Example: 64 x 48
// samples x = 16 and 48, y = 12 and 36.
TEST_P(JpegGoodFile, DecodesToItsSizeAndColours) {
    const GoodCase& c = GetParam();
    const QByteArray bytes = EncodeJpeg(Quadrants(c.width, c.height), c.options);
    const JPEG jpeg(bytes);
    ASSERT_TRUE(jpeg.IsValid()) << qPrintable(jpeg.Error());
    EXPECT_TRUE(jpeg.Error().isEmpty());
    const QImage& image = jpeg.Image();
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    const int qx = c.width / 4, qy = c.height / 4;
    if (c.options.grayscale) {
        // The expected grey uses the same weighted sum EncodeJpeg applies: (220*299 + 30*587 +
        // 30*114) / 1000 = 86810 / 1000 = 86 in integer division, allowed to be off by 6.
        EXPECT_NEAR(qRed(image.pixel(qx, qy)), (220 * 299 + 30 * 587 + 30 * 114) / 1000, 6);
        EXPECT_EQ(qRed(image.pixel(qx, qy)), qBlue(image.pixel(qx, qy)));
        return;
    }
    ExpectNear(image.pixel(qx, qy), QColor(220, 30, 30), 12, "red quadrant");
    ExpectNear(image.pixel(3 * c.width / 4, qy), QColor(30, 200, 40), 12, "green quadrant");
    ExpectNear(image.pixel(qx, 3 * c.height / 4), QColor(40, 40, 210), 12, "blue quadrant");
    ExpectNear(image.pixel(3 * c.width / 4, 3 * c.height / 4), QColor(250, 250, 250), 12,
               "white quadrant");
    // Format_RGB32 must come out fully opaque, so alpha is checked to be exactly 255.
    EXPECT_EQ(qAlpha(image.pixel(qx, qy)), 255);
}

// The braces fill JpegOptions in order: quality, grayscale, progressive, cmyk. An empty {} keeps
// the defaults, which are quality 92 and colour baseline.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegGoodFile,
    testing::Values(GoodCase{"colour", {}, 64, 48},
                    // Sizes that are not multiples of the 8 x 8 blocks or 16 x 16 MCUs.
                    GoodCase{"odd_size", {}, 37, 23}, GoodCase{"wide", {}, 90, 40},
                    GoodCase{"grey", {92, true, false, false}, 40, 30},
                    GoodCase{"progressive", {92, false, true, false}, 48, 40},
                    GoodCase{"cmyk", {95, false, false, true}, 32, 32}),
    [](const testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// Every prefix length from 0 up to one byte short of the whole file must give a null image and a
// reason. ASSERT stops at the first cut that passes, so one failure does not flood the output.
TEST(Jpeg, EveryTruncatedFileIsAnError) {
    const QByteArray bytes = EncodeJpeg(Quadrants(24, 16));
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        QString why;
        const QImage image = JPEG::Decode(QByteArrayView(bytes.constData(), cut), &why);
        ASSERT_TRUE(image.isNull()) << "cut at " << cut << " of " << bytes.size();
        ASSERT_FALSE(why.isEmpty()) << "cut at " << cut;
    }
    // The full file must decode, which shows the failures above come from the cuts and not from
    // the file.
    EXPECT_FALSE(JPEG::Decode(bytes).isNull());
}

TEST(Jpeg, GarbageIsAnError) {
    QByteArray noise(4096, '\0');
    // A fixed seed gives the same noise on every run, so a failure can be reproduced.
    QRandomGenerator random(20240601);
    for (char& b : noise)
        b = char(random.bounded(256));
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // A JPEG start followed by noise: the decoder gets past the first marker.
    const QByteArray soiNoise = QByteArray("\xff\xd8", 2) + noise;
    // The inputs are empty input, pure noise, the bytes named png, the noise behind a JPEG start,
    // 64 bytes of 0xff, and a four-byte file. Every one must fail with the common "Cannot decode
    // JPEG" prefix.
    for (const QByteArray& bytes : {QByteArray(), noise, png, soiNoise, QByteArray(64, '\xff'),
                                    QByteArray("\xff\xd8\xff\xd9", 4)}) {
        QString why;
        EXPECT_TRUE(JPEG::Decode(bytes, &why).isNull());
        EXPECT_TRUE(why.startsWith(QStringLiteral("Cannot decode JPEG"))) << qPrintable(why);
    }
}

// 300 rounds of 4 random single-bit flips in a progressive file at quality 50, from seed 7. Each
// result must be either a 32 x 32 picture or an error with text.
TEST(Jpeg, FlippedBitsNeverCrash) {
    const QByteArray good = EncodeJpeg(Quadrants(32, 32), {50, false, true, false});
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = good;
        for (int flips = 0; flips < 4; ++flips) {
            const auto at = qsizetype(random.bounded(int(bytes.size())));
            bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
        }
        const JPEG jpeg(bytes); // either a picture of the right size or an error
        if (jpeg.IsValid())
            EXPECT_EQ(jpeg.Image().size(), QSize(32, 32));
        else
            EXPECT_FALSE(jpeg.Error().isEmpty());
    }
}

// Overwrites the height and width of the first start-of-frame marker.
QByteArray WithFrameSize(QByteArray bytes, int width, int height) {
    // The search starts at 2, past the first two bytes, and `i + 9 < size` keeps index i + 8
    // inside the data. The first match is the only one changed.
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = uchar(bytes[i + 1]);
        if (uchar(bytes[i]) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
            // After the two marker bytes come a two-byte length and a one-byte precision, so the
            // height sits at i + 5 and the width at i + 7, high byte first.
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xff);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xff);
            return bytes;
        }
    }
    ADD_FAILURE() << "no start-of-frame marker";
    return bytes;
}

TEST(Jpeg, HugeDimensionsAreRefusedBeforeDecoding) {
    // The real data is only 16 x 16, so a refusal that says "too large" must come from the
    // declared size alone.
    const QByteArray huge = WithFrameSize(EncodeJpeg(Quadrants(16, 16)), 65000, 65000);
    QString why;
    EXPECT_TRUE(JPEG::Decode(huge, &why).isNull());
    EXPECT_TRUE(why.contains(QStringLiteral("too large"))) << qPrintable(why);

    // The limit is the caller's to choose: a frame of a clip may be no bigger than the clip.
    const QByteArray small = EncodeJpeg(Quadrants(16, 16));
    // The third argument is a pixel count limit and it is inclusive. 255 refuses the 256-pixel
    // picture, while 256 accepts it.
    EXPECT_TRUE(JPEG::Decode(small, &why, 16 * 16 - 1).isNull());
    EXPECT_FALSE(JPEG::Decode(small, &why, 16 * 16).isNull());
}

TEST(Jpeg, DeclaredSizeLargerThanTheDataIsAnError) {
    // The header promises more rows than the scan holds.
    const QByteArray bytes = WithFrameSize(EncodeJpeg(Quadrants(16, 16)), 16, 400);
    // The declared height of 400 is 25 times the 16 rows the scan holds, so decoding must end in
    // an error and not in a padded picture.
    EXPECT_TRUE(JPEG::Decode(bytes).isNull());
}

} // namespace
} // namespace kivra::ui
