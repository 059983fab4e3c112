// Any bytes as a JPEG picture: the decoder either refuses them with a reason or hands back an
// opaque picture within its size limit, and never exits or jumps out of the program.
#include "fuzz_check.h"
#include "ui/jpeg.h"

#include <cstddef>
#include <cstdint>

using kivra::ui::JPEG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The limit a clip of 320 x 240 frames gives: big enough for real pictures, small enough
    // to keep each run quick.
    const JPEG jpeg(bytes, 320 * 240);
    if (!jpeg.IsValid()) {
        CHECK(jpeg.Error().startsWith(QStringLiteral("Cannot decode JPEG")));
        return 0;
    }
    const QImage& image = jpeg.Image();
    CHECK(jpeg.Error().isEmpty());
    CHECK(image.format() == QImage::Format_RGB32);
    CHECK(qint64(image.width()) * image.height() <= 320 * 240);
    CHECK(qAlpha(image.pixel(image.width() - 1, image.height() - 1)) == 255);
    // The default limit refuses nothing that a smaller one accepted.
    CHECK(!JPEG::Decode(bytes).isNull());
    return 0;
}
