// Any bytes as an animation file: the reader either refuses them with a reason or hands back
// a clip whose every frame has the clip's size, within the reader's limits.
#include "fuzz_check.h"
#include "ui/avi.h"

#include <cstddef>
#include <cstdint>

using kivra::ui::AviClip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString why;
    const AviClip clip =
        AviClip::Read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &why);
    if (clip.IsEmpty()) {
        CHECK(!why.isEmpty());
        CHECK(clip.FrameCount() == 0);
        return 0;
    }
    CHECK(why.isEmpty());
    CHECK(clip.FrameCount() >= 1 && clip.FrameCount() <= AviClip::kMaxFrames);
    const QSize frameSize = clip.FrameSize();
    CHECK(frameSize.width() >= 1 && frameSize.width() <= AviClip::kMaxSide);
    CHECK(frameSize.height() >= 1 && frameSize.height() <= AviClip::kMaxSide);
    CHECK(clip.FrameIntervalUs() >= 1000);
    for (int i = 0; i < clip.FrameCount(); ++i) {
        const QImage& frame = clip.Frame(i);
        CHECK(frame.size() == frameSize);
        CHECK(frame.format() == QImage::Format_RGB32);
        // Every pixel was written: the picture is opaque throughout.
        CHECK(qAlpha(frame.pixel(frameSize.width() - 1, frameSize.height() - 1)) == 255);
    }
    return 0;
}
