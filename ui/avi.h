#pragma once
// A small reader of RIFF AVI clips for the animation control: the first video stream of the
// file, with frames that are uncompressed DIBs (8-bit with a palette, 24-bit or 32-bit), RLE8,
// or Motion-JPEG. The whole clip is checked and decoded when it is read, so a damaged file is
// refused at once and playing it later cannot fail.
//
// Input is untrusted: every size and offset is checked against the file, and the decoded clip
// is bounded (side length, frame count, pixel memory), so a hostile file gives an error text,
// never a crash, a hang or a huge allocation.

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

namespace kivra::ui {

class AviClip {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxFrames = 100000;
    // Pixel memory of all decoded frames together (a frame that repeats the one before it,
    // as an empty chunk does, shares its pixels and costs nothing).
    static constexpr qint64 kMaxDecodedBytes = 128LL * 1024 * 1024;

    // Parses and decodes a whole file. On failure the clip is empty (no frames) and *error
    // holds the reason.
    static AviClip Read(QByteArrayView bytes, QString* error = nullptr);

    bool IsEmpty() const { return m_frames.empty(); }
    int FrameCount() const { return int(m_frames.size()); }
    QSize FrameSize() const { return m_size; }
    // Frame 0 is the first; each is a QImage::Format_RGB32 picture of FrameSize().
    const QImage& Frame(int index) const { return m_frames.at(std::size_t(index)); }
    // Time between two frames as the file gives it, in microseconds (at least 1000).
    qint64 FrameIntervalUs() const { return m_intervalUs; }
    double FramesPerSecond() const { return 1e6 / double(m_intervalUs); }

private:
    friend class AviDecoder;
    std::vector<QImage> m_frames;
    QSize m_size;
    qint64 m_intervalUs = 100000;
};

} // namespace kivra::ui
