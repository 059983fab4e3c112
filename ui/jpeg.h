#pragma once
// JPEG pictures decoded through libjpeg. Input is untrusted: a damaged, truncated or hostile
// file gives an error text, never a crash, an exit or an allocation beyond the set limits.

#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace kivra::ui {

class JPEG {
public:
    // Pictures larger than this many pixels are refused before any pixel memory is taken.
    static constexpr qint64 kMaxPixels = 32LL * 1024 * 1024;

    // Decodes at once; IsValid() tells whether it worked.
    explicit JPEG(QByteArrayView bytes, qint64 maxPixels = kMaxPixels);

    bool IsValid() const { return !m_image.isNull(); }
    // The picture in QImage::Format_RGB32; null when decoding failed.
    const QImage& Image() const { return m_image; }
    // Why decoding failed; empty when it worked.
    const QString& Error() const { return m_error; }

    // One-call form: the picture, or a null image with the reason in *error.
    static QImage Decode(QByteArrayView bytes, QString* error = nullptr,
                         qint64 maxPixels = kMaxPixels);

private:
    QImage m_image;
    QString m_error;
};

} // namespace kivra::ui
