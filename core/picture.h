#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace dw {

// Picture files: JPEG through libjpeg, everything else read as a Windows bitmap. The kind is
// decided by the upper-cased extension, never by the content, so a PNG named .bmp is refused.
bool IsJpegPath(const QString& path);

// The most pixels a decoded picture may have (64 Mi pixels, 256 MiB at 32 bits). A header that
// claims more is refused before anything is allocated.
inline constexpr qint64 kMaxPicturePixels = qint64(64) * 1024 * 1024;

// Width and height from the header alone (no pixel data is decoded). Throws Error naming the file
// and what is wrong with it.
QSize ReadPictureSize(const QString& path);

struct DecodedPicture {
    QImage image;    // Format_RGB32; the decoded size may be smaller than `size` (see DecodePicture)
    QSize size;      // the picture's own size, from its header
    QString warning; // the decoder's complaint about corrupt or truncated data; empty when clean
};

// Decodes the whole picture. With a valid `target` smaller than the picture, a JPEG is decoded with
// libjpeg's DCT scaling (M/8) to the smallest size that is at least 1.5 x `target` in both
// directions, or its full size, so the caller's final smooth resize only ever shrinks and still has
// several pixels to average for each one it makes. Corrupt or truncated JPEG data does not throw:
// what was decoded comes back with `warning` set. Throws Error when nothing can be decoded.
DecodedPicture DecodePicture(const QString& path, QSize target = {});

// As DecodePicture, but any warning is an error: no half-decoded picture comes back.
DecodedPicture DecodePictureStrict(const QString& path, QSize target = {});

// Writes `image` as an uncompressed 24-bit Windows bitmap, replacing `path` atomically. Throws Error.
void WriteBitmap24(const QString& path, const QImage& image);
// The bytes WriteBitmap24 writes.
QByteArray EncodeBitmap24(const QImage& image);

} // namespace dw
