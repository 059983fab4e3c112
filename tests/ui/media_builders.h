#pragma once
// Builders of small AVI and JPEG files for the media tests: each test states the exact file
// it feeds the reader instead of depending on a file found somewhere.

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <vector>

namespace kivra::test {

void PutLe32(QByteArray& out, quint32 value);
void PutLe16(QByteArray& out, quint16 value);
// A RIFF chunk: four-character id, little-endian size, data, pad byte after an odd size.
QByteArray RiffChunk(const char* id, const QByteArray& data);
QByteArray RiffList(const char* type, const QByteArray& body);

struct AviLayout {
    int width = 4;
    int height = 3; // negative: rows stored top row first
    int bitCount = 8;
    quint32 compression = 0; // 0 uncompressed, 1 RLE8, or a four-character code
    std::vector<QRgb> palette;
    quint32 colorsUsed = 0; // as written in the header; 0 = palette.size()
    // The movi list's content, already chunked (VideoChunk, PaletteChunk, RiffList "rec ").
    QByteArray movi;
    quint32 scale = 1;
    quint32 rate = 10;
    quint32 microSecondsPerFrame = 100000;
    bool audioStreamFirst = false; // the video stream is then stream 01
    bool index = true;             // write an idx1 chunk
};

QByteArray BuildAvi(const AviLayout& layout);
// A frame chunk of the video stream (stream 00, or 01 when the audio stream comes first).
QByteArray VideoChunk(const QByteArray& data, int stream = 0, bool compressed = true);
// A palette change of the video stream: entries [first, first + colours.size()).
QByteArray PaletteChunk(int first, const std::vector<QRgb>& colours, int stream = 0);

struct JpegOptions {
    int quality = 92;
    bool grayscale = false;
    bool progressive = false;
    bool cmyk = false; // written as Adobe-style inverted CMYK
};
QByteArray EncodeJpeg(const QImage& image, const JpegOptions& options = {});

// The folder holding the product's data files in the source tree.
QString DataDir();

} // namespace kivra::test
