#include "ui/jpeg.h"

#include <QSysInfo>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace kivra::ui {

namespace {

// A progressive file may hold any number of scans, each one a full pass over the picture; a
// hostile file with thousands of tiny scans would keep the decoder busy for minutes.
constexpr int kMaxScans = 500;
// Progressive pictures keep their coefficients in memory; past this libjpeg fails cleanly
// (there is no backing store to spill to).
constexpr long kMaxDecoderMemory = 256L * 1024 * 1024;

// libjpeg reports fatal errors through error_exit, which by default calls exit(). Ours jumps
// back to the setjmp in ReadHeader or ReadPixels. Everything alive between those setjmps and
// the jump is plain data (these structs and libjpeg's own C frames), so nothing that needs a
// destructor is skipped.
struct ErrorManager {
    jpeg_error_mgr pub; // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager err;
    jpeg_progress_mgr progress;
    bool created;
    bool cmyk;
};

[[noreturn]] void FailWith(j_common_ptr info, const char* text) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(err->message, sizeof err->message, "%s", text);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    // Warnings (level -1) mean damaged data: a truncated file, bytes missing or in excess. The
    // library would go on and hand out a partly grey picture; we refuse the file instead.
    if (level < 0)
        OnError(info);
    // Trace messages are of no interest.
}

void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (info->is_decompressor && decompress->input_scan_number > kMaxScans)
        FailWith(info, "Too many scans in a progressive JPEG file");
}

void Prepare(Decoder* d) {
    d->info.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = OnError;
    d->err.pub.emit_message = OnMessage;
    d->progress.progress_monitor = OnProgress;
}

// Reads the header and chooses the output form. False with the reason in d->err.message.
bool ReadHeader(Decoder* d, const unsigned char* data, unsigned long size, qint64 maxPixels) {
    if (setjmp(d->err.jump))
        return false;
    jpeg_create_decompress(&d->info);
    d->created = true;
    d->info.progress = &d->progress;
    d->info.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&d->info, data, size);
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK)
        FailWith(reinterpret_cast<j_common_ptr>(&d->info), "JPEG file holds no picture");
    const qint64 pixels = qint64(d->info.image_width) * qint64(d->info.image_height);
    if (pixels <= 0 || pixels > maxPixels)
        FailWith(reinterpret_cast<j_common_ptr>(&d->info), "JPEG picture is too large");
    d->cmyk = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
    if (d->cmyk) {
        d->info.out_color_space = JCS_CMYK;
    } else {
        // Four bytes a pixel in the memory order of QImage::Format_RGB32; libjpeg-turbo fills
        // the alpha byte with 0xFF, as that format wants.
        d->info.out_color_space =
            QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    }
    d->info.scale_num = 1;
    d->info.scale_denom = 1;
    return true;
}

// Decodes the rows into a buffer of the picture's size, four bytes a pixel.
bool ReadPixels(Decoder* d, unsigned char* bits, std::size_t bytesPerLine) {
    if (setjmp(d->err.jump))
        return false;
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&d->info);
    jpeg_start_decompress(&d->info);
    if (d->info.output_components != 4 || d->info.output_width != d->info.image_width ||
        d->info.output_height != d->info.image_height)
        FailWith(common, "Unexpected JPEG output form");
    while (d->info.output_scanline < d->info.output_height) {
        JSAMPROW row = bits + std::size_t(d->info.output_scanline) * bytesPerLine;
        if (jpeg_read_scanlines(&d->info, &row, 1) != 1)
            FailWith(common, "JPEG data ends early");
    }
    jpeg_finish_decompress(&d->info);
    return true;
}

// CMYK rows as libjpeg delivers them, turned into RGB32 in place. Adobe's writers store the
// inks inverted, which nearly every CMYK JPEG in the wild comes from.
void CmykToRgb(QImage& image, bool inverted) {
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        auto* out = reinterpret_cast<QRgb*>(p);
        for (int x = 0; x < image.width(); ++x) {
            int c = p[4 * x], m = p[4 * x + 1], yel = p[4 * x + 2], k = p[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yel = 255 - yel;
                k = 255 - k;
            }
            out[x] = qRgb(c * k / 255, m * k / 255, yel * k / 255);
        }
    }
}

} // namespace

QImage JPEG::Decode(QByteArrayView bytes, QString* error, qint64 maxPixels) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("Cannot decode JPEG: no data"));
    if (quint64(bytes.size()) > quint64(~0UL))
        return fail(QStringLiteral("Cannot decode JPEG: file too large"));

    Decoder d{};
    Prepare(&d);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    QImage image;
    bool ok = ReadHeader(&d, data, static_cast<unsigned long>(bytes.size()), maxPixels);
    if (ok) {
        image = QImage(int(d.info.image_width), int(d.info.image_height), QImage::Format_RGB32);
        if (image.isNull()) {
            std::snprintf(d.err.message, sizeof d.err.message, "%s", "Out of memory");
            ok = false;
        }
    }
    if (ok)
        ok = ReadPixels(&d, image.bits(), std::size_t(image.bytesPerLine()));
    const bool adobe = d.info.saw_Adobe_marker;
    if (d.created)
        jpeg_destroy_decompress(&d.info);
    if (!ok)
        return fail(QStringLiteral("Cannot decode JPEG: ") + QString::fromLocal8Bit(d.err.message));
    if (d.cmyk)
        CmykToRgb(image, adobe);
    if (error)
        error->clear();
    return image;
}

JPEG::JPEG(QByteArrayView bytes, qint64 maxPixels) {
    m_image = Decode(bytes, &m_error, maxPixels);
}

} // namespace kivra::ui
