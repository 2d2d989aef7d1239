/*
 * Makes test pictures in memory or on disk: plain images through Qt, four-component JPEGs through
 * libjpeg, and paletted bitmaps put together byte by byte. The bitmap builders share the
 * little-endian Put helpers, and the RLE8 one starts from the uncompressed one and replaces its
 * pixel data. The in-memory results can be written out with WriteBytes. The file writers throw
 * when a picture cannot be stored, so a test stops at its setup and not at a later, misleading
 * check.
 */
#pragma once

// Pictures made by the tests themselves.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace dw::test {

// A smooth, photo-like gradient so JPEG artefacts stay small.
inline QImage Gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Red grows with x and green with y, from 0 to 255. With w = 5, x = 2 gives 255 * 2 / 4 =
        // 127. The max keeps a picture one pixel wide or high from dividing by zero.
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(255 * x / std::max(1, w - 1), 255 * y / std::max(1, h - 1), 96);
    }
    return img;
}

inline QImage Solid(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

inline void Save(const QImage& img, const QString& path, const char* format, int quality = 95) {
    if (!img.save(path, format, quality))
        throw std::runtime_error("cannot write test picture");
}

inline QByteArray Encode(const QImage& img, const char* format, int quality = 95) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return out;
}

// A one-colour 4-component JPEG written by libjpeg: CMYK or YCCK, with or without the Adobe
// marker (Adobe's files store the ink values inverted).
inline QByteArray FourComponentJpeg(int w, int h, const unsigned char cmyk[4], bool ycck, bool adobe) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and may replace it as it grows, so mem and size are final only
    // after jpeg_finish_compress, and the caller has to free it.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = unsigned(w);
    c.image_height = unsigned(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The order matters: the defaults depend on in_color_space, they would overwrite a colour
    // space chosen earlier, and jpeg_set_colorspace sets the Adobe marker flag itself, so that
    // flag comes last.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // One row serves for all scanlines. The ink values go in as given, so a caller that wants
    // Adobe's inverted form passes inverted values.
    std::vector<unsigned char> row(size_t(w) * 4);
    for (int x = 0; x < w; ++x)
        std::copy(cmyk, cmyk + 4, row.begin() + 4 * x);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // QByteArray copies the bytes here, which is why mem can be freed straight after.
    QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(size));
    std::free(mem);
    return out;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

// Bitmap headers are little-endian: 1078 (0x436) is stored as 36 04 00 00. The array must already
// reach past at + 3.
inline void Put32(QByteArray& b, int at, quint32 v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = char(v >> (8 * k));
}
inline void Put16(QByteArray& b, int at, quint16 v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

// An 8-bit paletted bitmap of w x h with `colours` palette entries, all pixels `index`.
inline QByteArray Paletted8(int w, int h, int colours, uchar index) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 takes 8, a width of 8 stays
    // 8.
    const int row = (w + 3) & ~3;
    // The pixels follow 14 bytes of file header, 40 of info header and 4 per palette entry; 256
    // colours give 54 + 1024 = 1078.
    const int off = 54 + colours * 4;
    QByteArray b(off + row * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, quint32(b.size()));
    Put32(b, 10, quint32(off));
    Put32(b, 14, 40);
    Put32(b, 18, quint32(w));
    Put32(b, 22, quint32(h));
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    Put32(b, 46, quint32(colours));
    // Written little-endian, a QRgb has the blue, green, red order of a bitmap palette. Entry 1
    // becomes 00 FE 01 FF.
    for (int i = 0; i < colours; ++i)
        Put32(b, 54 + 4 * i, qRgb(i, 255 - i, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b[off + y * row + x] = char(index);
    return b;
}

// An RLE8 bitmap with the given stream after a `colours`-entry palette.
inline QByteArray Rle8(int w, int h, int colours, const QByteArray& stream) {
    QByteArray b = Paletted8(w, h, colours, 0);
    const int off = 54 + colours * 4;
    b.truncate(off);
    b += stream;
    // The file size set by Paletted8 counted the uncompressed pixels, so it is written again for
    // the new length.
    Put32(b, 2, quint32(b.size()));
    Put32(b, 30, 1); // BI_RLE8
    Put32(b, 34, quint32(stream.size()));
    return b;
}

} // namespace dw::test
