/*
 * Builds byte images of AVI and JPEG files in memory for the media tests. PutLe16 and PutLe32
 * write little-endian numbers, RiffChunk frames data with an id and a size, and RiffList wraps a
 * body in a LIST chunk. BuildAvi combines these into a RIFF file: a header list with the main
 * header and the stream lists, then the caller's ready-made movi content, then an idx1 chunk if
 * asked. VideoChunk and PaletteChunk make the chunks that go inside movi. EncodeJpeg compresses a
 * QImage with libjpeg.
 */
#include "media_builders.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace kivra::test {

void PutLe32(QByteArray& out, quint32 value) {
    // The lowest byte goes first. Example: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void PutLe16(QByteArray& out, quint16 value) {
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

// The size field counts only the data, never the pad byte. Example: 3 bytes of data give 4 + 4 + 3
// + 1 = 12 bytes.
QByteArray RiffChunk(const char* id, const QByteArray& data) {
    QByteArray out(id, 4);
    PutLe32(out, quint32(data.size()));
    out += data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

QByteArray RiffList(const char* type, const QByteArray& body) {
    // The LIST size therefore also counts the four-character type in front of the body.
    return RiffChunk("LIST", QByteArray(type, 4) + body);
}

namespace {

// Writes a 56-byte stream header. A stream plays rate / scale units per second, so the layout
// defaults of scale 1 and rate 10 mean 10 frames per second, which matches 100000 microseconds per
// frame.
QByteArray StreamHeader(const char* type, quint32 scale, quint32 rate) {
    QByteArray strh(type, 4);
    PutLe32(strh, 0); // handler
    PutLe32(strh, 0); // flags
    PutLe16(strh, 0); // priority
    PutLe16(strh, 0); // language
    PutLe32(strh, 0); // initial frames
    PutLe32(strh, scale);
    PutLe32(strh, rate);
    PutLe32(strh, 0); // start
    PutLe32(strh, 0); // length
    PutLe32(strh, 0); // suggested buffer
    PutLe32(strh, 0); // quality
    PutLe32(strh, 0); // sample size
    for (int i = 0; i < 4; ++i)
        PutLe16(strh, 0); // frame rectangle
    return strh;
}

// Two decimal digits followed by the two-letter kind. Example: stream 1 with "dc" gives "01dc".
// Two digits can hold streams 0 to 99.
QByteArray StreamId(int stream, const char* kind) {
    QByteArray id;
    id.append(char('0' + stream / 10));
    id.append(char('0' + stream % 10));
    id.append(kind, 2);
    return id;
}

} // namespace

QByteArray BuildAvi(const AviLayout& layout) {
    QByteArray avih;
    PutLe32(avih, layout.microSecondsPerFrame);
    for (int i = 0; i < 3; ++i)
        PutLe32(avih, 0);
    PutLe32(avih, 0); // total frames: readers must not trust it
    PutLe32(avih, 0);
    // The stream count is 2 when an audio stream comes first, otherwise 1.
    PutLe32(avih, layout.audioStreamFirst ? 2 : 1);
    PutLe32(avih, 0);
    PutLe32(avih, quint32(layout.width));
    // The main header always gets the height without its sign. The video format below keeps the
    // sign, because a negative height there means rows stored top row first.
    PutLe32(avih, quint32(layout.height < 0 ? -qint64(layout.height) : qint64(layout.height)));
    for (int i = 0; i < 4; ++i)
        PutLe32(avih, 0);

    QByteArray strf;
    // 40 is the size of the bitmap header that follows. The palette entries come after it.
    PutLe32(strf, 40);
    PutLe32(strf, quint32(layout.width));
    PutLe32(strf, quint32(layout.height));
    PutLe16(strf, 1);
    PutLe16(strf, quint16(layout.bitCount));
    PutLe32(strf, layout.compression);
    PutLe32(strf, 0);
    PutLe32(strf, 0);
    PutLe32(strf, 0);
    // An explicit colorsUsed wins, so a test can state a count that differs from the palette
    // written.
    PutLe32(strf, layout.colorsUsed ? layout.colorsUsed : quint32(layout.palette.size()));
    PutLe32(strf, 0);
    // Palette entries here are stored blue, green, red, then a zero byte. PaletteChunk uses red,
    // green, blue order instead.
    for (QRgb c : layout.palette) {
        strf.append(char(qBlue(c)));
        strf.append(char(qGreen(c)));
        strf.append(char(qRed(c)));
        strf.append('\0');
    }

    QByteArray streams;
    if (layout.audioStreamFirst) {
        QByteArray wave;
        // PCM audio: one channel, 8000 samples and 8000 bytes per second, 1-byte blocks of 8 bits
        // each.
        PutLe16(wave, 1);
        PutLe16(wave, 1);
        PutLe32(wave, 8000);
        PutLe32(wave, 8000);
        PutLe16(wave, 1);
        PutLe16(wave, 8);
        streams += RiffList("strl", RiffChunk("strh", StreamHeader("auds", 1, 8000)) +
                                        RiffChunk("strf", wave));
    }
    streams += RiffList("strl", RiffChunk("strh", StreamHeader("vids", layout.scale, layout.rate)) +
                                    RiffChunk("strf", strf));
    QByteArray body = QByteArray("AVI ", 4) + RiffList("hdrl", RiffChunk("avih", avih) + streams) +
                      RiffList("movi", layout.movi);
    if (layout.index)
        body += RiffChunk("idx1", QByteArray(16, '\0'));
    QByteArray file("RIFF", 4);
    // The RIFF size counts the whole body, including the "AVI " form type.
    PutLe32(file, quint32(body.size()));
    return file + body;
}

QByteArray VideoChunk(const QByteArray& data, int stream, bool compressed) {
    return RiffChunk(StreamId(stream, compressed ? "dc" : "db").constData(), data);
}

QByteArray PaletteChunk(int first, const std::vector<QRgb>& colours, int stream) {
    QByteArray data;
    data.append(char(first));
    // The count field is one byte, so a full set of 256 colours is written as 0. Smaller sets are
    // written as their size.
    data.append(char(colours.size() == 256 ? 0 : int(colours.size())));
    PutLe16(data, 0);
    for (QRgb c : colours) {
        data.append(char(qRed(c)));
        data.append(char(qGreen(c)));
        data.append(char(qBlue(c)));
        data.append('\0');
    }
    return RiffChunk(StreamId(stream, "pc").constData(), data);
}

QByteArray EncodeJpeg(const QImage& source, const JpegOptions& options) {
    // Converting to RGB888 gives three bytes per pixel, which is what the index arithmetic in the
    // row loop below assumes.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err); // the inputs here are our own: the default handler will do
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates `buffer` and sets `size` when compression finishes. The buffer is copied
    // out and then freed with std::free below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    if (options.grayscale) {
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
    } else if (options.cmyk) {
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
    } else {
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
    }
    // This must come after the colour space is set, because jpeg_set_defaults picks its settings
    // from in_color_space.
    jpeg_set_defaults(&info);
    if (options.cmyk)
        info.write_Adobe_marker = TRUE;
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Each row is sized for four bytes per pixel, the largest of the 1, 3 or 4 components used, so
    // one buffer serves every mode.
    std::vector<unsigned char> row(std::size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const uchar* rgb = image.constScanLine(int(info.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            const int r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            if (options.grayscale) {
                // These are the same weights that jpeg_test uses to predict the grey value.
                row[std::size_t(x)] = uchar((r * 299 + g * 587 + b * 114) / 1000);
            } else if (options.cmyk) {
                // Inverted inks, K = 0 (stored as 255): the colour comes from C, M and Y.
                row[std::size_t(4 * x)] = uchar(r);
                row[std::size_t(4 * x + 1)] = uchar(g);
                row[std::size_t(4 * x + 2)] = uchar(b);
                row[std::size_t(4 * x + 3)] = 255;
            } else {
                std::memcpy(&row[std::size_t(3 * x)], rgb + 3 * x, 3);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        // One row is written per call, until next_scanline reaches the image height.
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QString DataDir() {
    // The path comes from the KIVRA_DATA_DIR macro, so it is the folder given when this file was
    // built.
    return QStringLiteral(KIVRA_DATA_DIR);
}

} // namespace kivra::test
