/*
 * Turns the bytes of a RIFF AVI file into a list of decoded frame pictures, their size and the
 * time between them. AviClip::Read hands the bytes to ReadClip, which checks the RIFF header,
 * splits the file into chunks with Children, finds the hdrl and movi lists and builds a
 * VideoFormat from the first video stream through ReadFormat. A Decoder then walks the movi chunks
 * and appends one RGB32 QImage per frame to the clip's own vector. Every check that fails calls
 * Fail, which throws AviError; AviDecoder::Read catches it, or std::bad_alloc, and returns an
 * empty clip with the reason, so no partly read clip ever reaches the caller.
 */
#include "ui/avi.h"

#include "ui/jpeg.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace kivra::ui {

namespace {

// Packs the four characters low byte first, the order in which U32 reads four bytes from the file,
// so FourCC("RIFF") equals U32 of a chunk whose bytes spell RIFF.
constexpr quint32 FourCC(const char (&s)[5]) {
    return quint32(quint8(s[0])) | quint32(quint8(s[1])) << 8 | quint32(quint8(s[2])) << 16 |
           quint32(quint8(s[3])) << 24;
}

// Compression codes of the bitmap info header: uncompressed and 8-bit run-length.
constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiRle8 = 1;
// Used when neither the video stream nor the main header gives a rate: 100000 µs is 10 frames a
// second.
constexpr qint64 kDefaultIntervalUs = 100000;

// Every failure while reading ends the read with one of these; the text is what the caller
// is told.
struct AviError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Never returns, so a check can end with a call to it and the code after it may assume the check
// passed.
[[noreturn]] void Fail(const char* why) {
    throw AviError(why);
}

// A span of the file whose bounds have been checked against the file.
struct Chunk {
    // The four-character code as U32 reads it, to compare against FourCC values.
    quint32 id = 0;
    qsizetype offset = 0; // first byte of the data
    qsizetype size = 0;
};

// A little-endian reader over the file's bytes that does no bounds checks of its own; every offset
// handed to it comes from a Chunk already checked.
class Bytes {
public:
    explicit Bytes(QByteArrayView data) : m_data(data) {}
    qsizetype size() const { return m_data.size(); }
    const uchar* at(qsizetype offset) const {
        return reinterpret_cast<const uchar*>(m_data.data()) + offset;
    }
    // Callers check offset + 4 against a chunk already known to lie inside the file.
    quint32 U32(qsizetype offset) const {
        const uchar* p = at(offset);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    // Same rule as U32: the caller has checked offset + 2.
    quint16 U16(qsizetype offset) const {
        const uchar* p = at(offset);
        return quint16(p[0] | p[1] << 8);
    }

private:
    QByteArrayView m_data;
};

// The chunks directly inside [begin, end): each header and its data must fit, the pad byte
// after an odd size may be missing only at the very end.
std::vector<Chunk> Children(const Bytes& file, qsizetype begin, qsizetype end) {
    std::vector<Chunk> chunks;
    qsizetype pos = begin;
    while (pos < end) {
        // Eight bytes are needed for the id and the size before anything is read.
        if (end - pos < 8)
            Fail("AVI chunk header runs past the end of its list");
        Chunk c;
        c.id = file.U32(pos);
        c.size = qsizetype(file.U32(pos + 4));
        c.offset = pos + 8;
        // Compared against the room left rather than by adding offset and size, so a size near 4
        // GiB cannot wrap the sum; offset is never past end here because the check above left 8
        // bytes.
        if (c.size > end - c.offset)
            Fail("AVI chunk runs past the end of the file");
        chunks.push_back(c);
        // Steps over the data and its pad byte: a 3-byte chunk at offset 100 puts the next header
        // at 104; a missing pad at the end leaves pos past end, which ends the loop.
        pos = c.offset + c.size + (c.size & 1);
    }
    return chunks;
}

// A LIST chunk carries its list type in its first four data bytes; size >= 4 is checked before
// they are read.
bool IsList(const Bytes& file, const Chunk& c, quint32 type) {
    return c.id == FourCC("LIST") && c.size >= 4 && file.U32(c.offset) == type;
}

// Skips the four-byte list type and parses the rest of the list's data as chunks.
std::vector<Chunk> ListChildren(const Bytes& file, const Chunk& list) {
    return Children(file, list.offset + 4, list.offset + list.size);
}

struct VideoFormat {
    int width = 0;
    int height = 0;       // always positive
    bool topDown = false; // rows stored first row first
    int bitCount = 0;
    quint32 compression = 0;
    std::array<QRgb, 256> palette{};
    quint16 streamNumber = 0;
    // 0 when the stream header gives no usable scale and rate; ReadClip then falls back.
    qint64 intervalUs = 0;
};

// Decodes the movi chunks of one stream into frames, appending to the caller's vector. m_indices
// is a palette-index canvas kept from frame to frame, so an RLE8 frame that skips pixels shows the
// previous frame's values there.
class Decoder {
public:
    Decoder(const Bytes& file, const VideoFormat& format, std::vector<QImage>& frames)
        : m_file(file), m_format(format), m_frames(frames),
          m_indices(std::size_t(format.width) * std::size_t(format.height), 0) {
        // Frame chunks are named by two decimal digits of the stream number and a type: stream 3
        // gives "03db" for DIB frames, "03dc" for compressed ones and "03pc" for palette changes.
        const auto digit = [](int d) { return quint32('0' + d); };
        const quint32 stream = digit(format.streamNumber / 10) | digit(format.streamNumber % 10)
                                                                     << 8;
        m_idDib = stream | quint32('d') << 16 | quint32('b') << 24;
        m_idCompressed = stream | quint32('d') << 16 | quint32('c') << 24;
        m_idPalette = stream | quint32('p') << 16 | quint32('c') << 24;
    }

    // Only a "rec " list at the top of movi is entered, one level deep, so nested lists cannot
    // make the walk recurse further.
    void Walk(const std::vector<Chunk>& chunks, int depth) {
        for (const Chunk& c : chunks) {
            if (c.id == m_idDib || c.id == m_idCompressed)
                Frame(c);
            else if (c.id == m_idPalette)
                PaletteChange(c);
            else if (depth == 0 && IsList(m_file, c, FourCC("rec ")))
                Walk(ListChildren(m_file, c), depth + 1);
            // Other streams (sound), index chunks and padding are not ours.
        }
    }

private:
    // Bytes of one RGB32 frame: 320 x 240 gives 307200, so kMaxDecodedBytes allows 436 such
    // frames.
    qint64 FrameBytes() const { return qint64(m_format.width) * m_format.height * 4; }

    // Counts frames and decoded bytes before decoding, so a file fails as soon as the limit would
    // be passed. A repeated frame copies the QImage, which shares its pixels and is not counted;
    // an empty first chunk converts the untouched canvas of index 0.
    void Frame(const Chunk& c) {
        if (int(m_frames.size()) >= AviClip::kMaxFrames)
            Fail("AVI file has too many frames");
        if (c.size == 0) {
            // An empty chunk is a dropped frame: the picture stays as it was.
            m_frames.push_back(m_frames.empty() ? Convert() : m_frames.back());
            return;
        }
        m_decodedBytes += FrameBytes();
        if (m_decodedBytes > AviClip::kMaxDecodedBytes)
            Fail("AVI file is too large to play");
        const uchar* data = m_file.at(c.offset);
        // ReadFormat lets only BI_RLE8, BI_RGB at 8, 24 or 32 bits, and the Motion-JPEG codes
        // through, so the default case is always JPEG.
        switch (m_format.compression) {
        case kBiRle8:
            Rle8(data, c.size);
            // RLE8 and 8-bit DIB frames only update the index canvas; Convert then maps it through
            // the palette as it stands now.
            m_frames.push_back(Convert());
            break;
        case kBiRgb:
            if (m_format.bitCount == 8) {
                Dib8(data, c.size);
                m_frames.push_back(Convert());
            } else {
                m_frames.push_back(DibRgb(data, c.size));
            }
            break;
        default:
            m_frames.push_back(Jpeg(data, c.size));
            break;
        }
    }

    // Palette indices stored top row first in m_indices; DIB rows come bottom row first
    // unless the format says otherwise.
    uchar* IndexRow(int dibRow) {
        // DIB rows are stored bottom row first unless topDown, while the canvas keeps the top row
        // first.
        const int y = m_format.topDown ? dibRow : m_format.height - 1 - dibRow;
        return m_indices.data() + std::size_t(y) * std::size_t(m_format.width);
    }

    // Each DIB row is padded to a multiple of four bytes: width 13 at 24 bits is 312 bits, rounded
    // up to 40 bytes.
    qsizetype Stride() const {
        return ((qsizetype(m_format.width) * m_format.bitCount + 31) / 32) * 4;
    }

    void Dib8(const uchar* data, qsizetype size) {
        const qsizetype stride = Stride();
        // The whole padded frame must be present; stride at most 16384 and height at most 4096
        // keep the product small.
        if (size < stride * m_format.height)
            Fail("AVI frame data is too short");
        for (int row = 0; row < m_format.height; ++row)
            std::memcpy(IndexRow(row), data + row * stride, std::size_t(m_format.width));
    }

    QImage DibRgb(const uchar* data, qsizetype size) {
        const qsizetype stride = Stride();
        if (size < stride * m_format.height)
            Fail("AVI frame data is too short");
        QImage image(m_format.width, m_format.height, QImage::Format_RGB32);
        if (image.isNull())
            Fail("Out of memory");
        // 3 bytes a pixel at 24 bits, 4 at 32, whose fourth byte is not read.
        const int step = m_format.bitCount / 8;
        for (int row = 0; row < m_format.height; ++row) {
            const int y = m_format.topDown ? row : m_format.height - 1 - row;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* in = data + row * stride;
            for (int x = 0; x < m_format.width; ++x, in += step)
                out[x] = qRgb(in[2], in[1], in[0]);
        }
        return image;
    }

    // Run-length encoded 8-bit frame. Pixels the frame does not touch (skipped by a delta or
    // left by an early end) keep the previous frame's value, which is how delta frames work.
    void Rle8(const uchar* data, qsizetype size) {
        const int w = m_format.width;
        const int h = m_format.height;
        // The cursor starts at the left of the first stored row, the bottom row for these
        // bottom-up frames.
        int x = 0;
        int y = 0; // DIB row, bottom first
        qsizetype pos = 0;
        // Checks that a run of count pixels fits on the current row before handing out where to
        // write, and moves the cursor past it.
        const auto put = [&](int count) -> uchar* {
            if (y >= h || count > w - x)
                Fail("RLE8 run goes past the edge of the frame");
            uchar* p = IndexRow(y) + x;
            x += count;
            return p;
        };
        // Data is read in two-byte pairs: 03 05 is three pixels of index 5; a first byte of 0
        // makes the second an escape code.
        while (size - pos >= 2) {
            const int first = data[pos];
            const int second = data[pos + 1];
            pos += 2;
            if (first > 0) {
                std::memset(put(first), second, std::size_t(first));
                continue;
            }
            // y may reach h, one past the last row, without failing; any pixel written there is
            // then refused by put.
            if (second == 0) { // end of line
                x = 0;
                if (++y > h)
                    Fail("RLE8 data goes past the last line");
            } else if (second == 1) { // end of bitmap
                return;
            } else if (second == 2) { // delta: move right and up
                // The delta escape is followed by two more bytes, x and y steps: 00 02 04 01 moves
                // 4 pixels right and one row up.
                if (size - pos < 2)
                    Fail("RLE8 delta is cut short");
                x += data[pos];
                y += data[pos + 1];
                pos += 2;
                // The same bound as the end of line: the cursor may stand on the edge but put
                // refuses to write there.
                if (x > w || y > h)
                    Fail("RLE8 delta moves outside the frame");
            } else { // absolute run of literal pixels, padded to an even length
                // A literal run of second pixels follows, second being 3 or more; a pad byte after
                // an odd count may be missing at the end, which only ends the loop.
                if (size - pos < second)
                    Fail("RLE8 literal run is cut short");
                std::memcpy(put(second), data + pos, std::size_t(second));
                pos += second + (second & 1);
            }
        }
        // Data that ends without the end-of-bitmap mark leaves the rest as it was.
    }

    // The picture must have exactly the size the stream declares, so every frame of the clip has
    // FrameSize().
    QImage Jpeg(const uchar* data, qsizetype size) {
        QString why;
        const qint64 pixels = qint64(m_format.width) * m_format.height;
        QImage image = JPEG::Decode(QByteArrayView(data, size), &why, pixels);
        if (image.isNull())
            Fail("AVI frame is not a readable JPEG picture");
        if (image.width() != m_format.width || image.height() != m_format.height)
            Fail("AVI frame picture has the wrong size");
        return image;
    }

    // Layout: first entry, count (0 meaning 256), two flag bytes, then count entries of red,
    // green, blue and flags, unlike the blue-first palette of the format. Only frames converted
    // after the change see the new colours.
    void PaletteChange(const Chunk& c) {
        if (c.size < 4)
            Fail("AVI palette change is cut short");
        const int firstEntry = *m_file.at(c.offset);
        int count = *m_file.at(c.offset + 1);
        if (count == 0)
            count = 256;
        if (firstEntry + count > 256 || c.size < 4 + qsizetype(count) * 4)
            Fail("AVI palette change is damaged");
        for (int i = 0; i < count; ++i) {
            const uchar* e = m_file.at(c.offset + 4 + i * 4); // red, green, blue, flags
            m_format.palette[std::size_t(firstEntry + i)] = qRgb(e[0], e[1], e[2]);
        }
    }

    // Maps the whole index canvas through the current palette, top row first.
    QImage Convert() const {
        QImage image(m_format.width, m_format.height, QImage::Format_RGB32);
        if (image.isNull())
            Fail("Out of memory");
        const uchar* in = m_indices.data();
        for (int y = 0; y < m_format.height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < m_format.width; ++x)
                out[x] = m_format.palette[*in++];
        }
        return image;
    }

    const Bytes& m_file;
    VideoFormat m_format;
    std::vector<QImage>& m_frames;
    std::vector<uchar> m_indices;
    qint64 m_decodedBytes = 0;
    quint32 m_idDib = 0;
    quint32 m_idCompressed = 0;
    quint32 m_idPalette = 0;
};

// The Motion-JPEG codes, upper and lower case.
bool IsJpegCompression(quint32 c) {
    return c == FourCC("MJPG") || c == FourCC("mjpg") || c == FourCC("JPEG") || c == FourCC("jpeg");
}

// Reads the bitmap info header in strf (size, width, height, bit count, compression, colours used)
// and the rate of strh, whose 28 bytes the caller checked.
VideoFormat ReadFormat(const Bytes& file, const Chunk& strh, const Chunk& strf) {
    VideoFormat f;
    f.palette.fill(qRgb(0, 0, 0));
    if (strf.size < 40)
        Fail("AVI video format is cut short");
    const qsizetype headerSize = file.U32(strf.offset);
    if (headerSize < 40 || headerSize > strf.size)
        Fail("AVI video format is damaged");
    const qint32 width = qint32(file.U32(strf.offset + 4));
    const qint32 height = qint32(file.U32(strf.offset + 8));
    f.bitCount = file.U16(strf.offset + 14);
    f.compression = file.U32(strf.offset + 16);
    const quint32 colorsUsed = file.U32(strf.offset + 32);
    // INT32_MIN is refused before std::abs, which could not make it positive; a negative height
    // marks rows stored top first.
    if (width <= 0 || height == 0 || height == INT32_MIN || width > AviClip::kMaxSide ||
        std::abs(height) > AviClip::kMaxSide)
        Fail("AVI frame size is out of range");
    f.width = width;
    f.height = std::abs(height);
    f.topDown = height < 0;

    const bool dib =
        f.compression == kBiRgb && (f.bitCount == 8 || f.bitCount == 24 || f.bitCount == 32);
    const bool rle = f.compression == kBiRle8 && f.bitCount == 8;
    if (!dib && !rle && !IsJpegCompression(f.compression))
        Fail("AVI video format is not supported");
    if (f.topDown && f.compression != kBiRgb)
        Fail("AVI video format is damaged");
    // The palette follows the header at its stated size, not at 40; colours used of 0 means a full
    // 256 entries.
    if (f.bitCount == 8 && !IsJpegCompression(f.compression)) {
        const qsizetype entries = colorsUsed == 0 ? 256 : qsizetype(colorsUsed);
        if (entries > 256 || headerSize + entries * 4 > strf.size)
            Fail("AVI palette is damaged");
        for (qsizetype i = 0; i < entries; ++i) {
            const uchar* q = file.at(strf.offset + headerSize + i * 4); // blue, green, red
            f.palette[std::size_t(i)] = qRgb(q[2], q[1], q[0]);
        }
    }

    // dwScale / dwRate frames a second.
    const quint32 scale = file.U32(strh.offset + 20);
    const quint32 rate = file.U32(strh.offset + 24);
    // Interval is scale/rate seconds: scale 1 and rate 15 give 66666 µs.
    if (scale > 0 && rate > 0)
        f.intervalUs = qint64(double(scale) * 1e6 / double(rate));
    return f;
}

void ReadClip(QByteArrayView bytes, std::vector<QImage>& frames, QSize& size, qint64& intervalUs) {
    const Bytes file(bytes);
    if (file.size() < 12 || file.U32(0) != FourCC("RIFF") || file.U32(8) != FourCC("AVI "))
        Fail("Not an AVI file");
    const qsizetype riffSize = qsizetype(file.U32(4));
    // The RIFF size counts from byte 8 and must hold at least the "AVI " type; bytes after it are
    // not read.
    if (riffSize < 4 || riffSize > file.size() - 8)
        Fail("AVI file is truncated");
    // The pointers taken below point into this vector, which is not changed afterwards.
    const auto top = Children(file, 12, 8 + riffSize);

    const Chunk* hdrl = nullptr;
    const Chunk* movi = nullptr;
    for (const Chunk& c : top) {
        if (!hdrl && IsList(file, c, FourCC("hdrl")))
            hdrl = &c;
        else if (!movi && IsList(file, c, FourCC("movi")))
            movi = &c;
    }
    if (!hdrl)
        Fail("AVI file has no header list");
    if (!movi)
        Fail("AVI file has no frame list");

    std::optional<qint64> mainIntervalUs;
    std::optional<VideoFormat> video;
    quint16 streamNumber = 0;
    bool sawMainHeader = false;
    for (const Chunk& c : ListChildren(file, *hdrl)) {
        if (c.id == FourCC("avih")) {
            if (c.size < 40)
                Fail("AVI main header is cut short");
            sawMainHeader = true;
            // The main header's first field, microseconds per frame, is the fallback rate.
            if (const quint32 us = file.U32(c.offset); us > 0)
                mainIntervalUs = us;
        } else if (IsList(file, c, FourCC("strl"))) {
            const Chunk* strh = nullptr;
            const Chunk* strf = nullptr;
            const auto parts = ListChildren(file, c);
            for (const Chunk& p : parts) {
                if (!strh && p.id == FourCC("strh"))
                    strh = &p;
                else if (!strf && p.id == FourCC("strf"))
                    strf = &p;
            }
            if (!strh || strh->size < 28)
                Fail("AVI stream header is missing or cut short");
            // Only the first video stream is read; streamNumber counts every stream list, sound
            // included, because movi chunk ids use the stream's position.
            if (!video && file.U32(strh->offset) == FourCC("vids")) {
                if (!strf)
                    Fail("AVI video stream has no format");
                // Frame chunk ids hold only two digits.
                if (streamNumber > 99)
                    Fail("AVI file has too many streams");
                video = ReadFormat(file, *strh, *strf);
                video->streamNumber = streamNumber;
            }
            ++streamNumber;
        }
    }
    if (!sawMainHeader)
        Fail("AVI file has no main header");
    if (!video)
        Fail("AVI file has no video stream");

    // The stream's own rate wins, then the main header's, then 10 frames a second.
    qint64 us = video->intervalUs > 0 ? video->intervalUs : mainIntervalUs.value_or(0);
    if (us <= 0)
        us = kDefaultIntervalUs;
    // A player cannot show a frame for less than a millisecond or wait for longer than a
    // minute between two frames of a decorative clip.
    intervalUs = std::clamp<qint64>(us, 1000, 60'000'000);
    size = QSize(video->width, video->height);

    // The decoder works on a copy of the format, so palette changes do not touch video.
    Decoder decoder(file, *video, frames);
    decoder.Walk(ListChildren(file, *movi), 0);
    if (frames.empty())
        Fail("AVI file has no frames");
}

} // namespace

// A friend of AviClip, so that ReadClip can fill the clip's private members directly. On failure a
// fresh empty clip is returned and any frames already decoded are dropped; exceptions other than
// the two caught here pass through.
class AviDecoder {
public:
    static AviClip Read(QByteArrayView bytes, QString* error) {
        AviClip clip;
        try {
            ReadClip(bytes, clip.m_frames, clip.m_size, clip.m_intervalUs);
        } catch (const AviError& e) {
            if (error)
                *error = QString::fromUtf8(e.what());
            return AviClip();
        } catch (const std::bad_alloc&) {
            if (error)
                *error = QStringLiteral("Out of memory");
            return AviClip();
        }
        if (error)
            error->clear();
        return clip;
    }
};

// The public entry point only forwards to AviDecoder.
AviClip AviClip::Read(QByteArrayView bytes, QString* error) {
    return AviDecoder::Read(bytes, error);
}

} // namespace kivra::ui
