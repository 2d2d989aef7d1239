#include "core/picture.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <unistd.h>

namespace dw {

namespace {

QString pictureError(const QString& path, const QString& what) {
    return QString("Cannot read the picture \"%1\": %2").arg(path, what);
}

// ---------------------------------------------------------------------------------------------
// Windows bitmaps. QImage decodes them; the header is checked here first, because QImage takes a
// lying header at its word (a palette index past the palette, RLE runs off the row, a file cut
// short) and would allocate whatever the header claims.

constexpr qint64 kMaxPixelsPerMetre = 1000000; // 25 400 dpi: no real device comes near it
constexpr int kBmpPrefix = 14 + 124 + 12 + 256 * 4;

quint16 le16(const uchar* p) {
    return quint16(p[0] | (p[1] << 8));
}
quint32 le32(const uchar* p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
qint32 les32(const uchar* p) {
    return qint32(le32(p));
}

struct BmpHeader {
    qint64 fileSize = 0;
    qint64 offBits = 0;
    int width = 0;
    int height = 0; // always positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;
    quint32 compression = 0;
    qint64 sizeImage = 0;
    int paletteEntries = 0; // colours an index may name (bit counts up to 8)
};

enum : quint32 { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// Checks everything the header says against itself and the file's size; returns what is wrong,
// or an empty text. `d` holds at least the first min(fileSize, kBmpPrefix) bytes.
QString parseBmpHeader(const uchar* d, qint64 avail, qint64 fileSize, BmpHeader& h) {
    if (fileSize < 2 || d[0] != 'B' || d[1] != 'M')
        return "not a Windows bitmap (the file does not begin with \"BM\")";
    if (fileSize < 18 || avail < 18)
        return "the bitmap header is cut short";
    h.fileSize = fileSize;
    const qint64 bfSize = le32(d + 2);
    h.offBits = le32(d + 10);
    const quint32 hsize = le32(d + 14);
    if (hsize != 12 && hsize != 40 && hsize != 64 && hsize != 108 && hsize != 124)
        return QString("unsupported bitmap header size %1").arg(hsize);
    if (14 + qint64(hsize) > std::min(fileSize, avail))
        return "the bitmap header is cut short";
    if (bfSize > fileSize)
        return QString("the file is cut short: its header says %1 bytes, it holds %2")
            .arg(bfSize)
            .arg(fileSize);

    qint64 width, height;
    int planes;
    quint32 clrUsed = 0;
    qint64 xppm = 0, yppm = 0;
    int entrySize = 4;
    if (hsize == 12) {
        width = le16(d + 18);
        height = le16(d + 20);
        planes = le16(d + 22);
        h.bits = le16(d + 24);
        entrySize = 3;
    } else {
        width = les32(d + 18);
        height = les32(d + 22);
        planes = le16(d + 26);
        h.bits = le16(d + 28);
        h.compression = le32(d + 30);
        h.sizeImage = le32(d + 34);
        xppm = les32(d + 38);
        yppm = les32(d + 42);
        clrUsed = le32(d + 46);
    }
    if (planes != 1)
        return QString("%1 colour planes (a bitmap has 1)").arg(planes);
    if (width <= 0)
        return QString("invalid width %1").arg(width);
    if (height == 0 || height == INT32_MIN)
        return QString("invalid height %1").arg(height);
    h.topDown = height < 0;
    height = std::abs(height);
    const int b = h.bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return QString("unsupported bit count %1").arg(b);
    switch (h.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (b != 8)
            return QString("RLE8 compression with %1 bits per pixel").arg(b);
        break;
    case BI_RLE4:
        if (b != 4)
            return QString("RLE4 compression with %1 bits per pixel").arg(b);
        break;
    case BI_BITFIELDS:
        if (b != 16 && b != 32)
            return QString("bit-field masks with %1 bits per pixel").arg(b);
        break;
    default:
        return QString("unsupported compression %1").arg(h.compression);
    }
    if (h.topDown && (h.compression == BI_RLE8 || h.compression == BI_RLE4))
        return "an RLE bitmap cannot be stored top-down";
    if (std::abs(xppm) > kMaxPixelsPerMetre || std::abs(yppm) > kMaxPixelsPerMetre)
        return QString("implausible resolution %1 x %2 pixels per metre").arg(xppm).arg(yppm);
    if (width * height > kMaxPicturePixels)
        return QString("the bitmap claims %1 x %2 pixels, more than the %3 allowed")
            .arg(width)
            .arg(height)
            .arg(kMaxPicturePixels);
    h.width = int(width);
    h.height = int(height);

    if (h.offBits < 14 + qint64(hsize) || h.offBits > fileSize)
        return QString("the pixel data offset %1 lies outside the file").arg(h.offBits);
    qint64 paletteAt = 14 + hsize;
    if (h.compression == BI_BITFIELDS && hsize == 40)
        paletteAt += 12;
    if (b <= 8) {
        const qint64 entries = clrUsed ? qint64(clrUsed) : (qint64(1) << b);
        if (entries > (qint64(1) << b))
            return QString("a palette of %1 colours, more than %2 bits can index").arg(entries).arg(b);
        if (paletteAt + entries * entrySize > h.offBits)
            return QString("the palette of %1 colours runs into the pixel data").arg(entries);
        h.paletteEntries = int(entries);
    }
    const qint64 pixelBytes = fileSize - h.offBits;
    if (h.sizeImage > pixelBytes)
        return QString("the header claims %1 bytes of pixel data, the file holds %2")
            .arg(h.sizeImage)
            .arg(pixelBytes);
    if (h.compression == BI_RGB || h.compression == BI_BITFIELDS) {
        const qint64 rowBytes = (width * b + 31) / 32 * 4;
        if (rowBytes * height > pixelBytes)
            return QString("the pixel data is cut short: %1 bytes needed, the file holds %2")
                .arg(rowBytes * height)
                .arg(pixelBytes);
    }
    return {};
}

// Walks an RLE stream without drawing it: every run must stay inside the picture and name a
// colour of the palette. `painted` gets one byte per pixel (rows bottom-up, as the stream goes),
// set where a run paints: Qt's reader leaves the pixels the stream skips as it found the memory.
QString checkRle(const BmpHeader& h, const uchar* p, qint64 size, bool& cutShort,
                 std::vector<uchar>& painted) {
    cutShort = false;
    painted.assign(size_t(qint64(h.width) * h.height), 0);
    auto paint = [&](qint64 px, qint64 py, qint64 n) {
        std::fill_n(painted.begin() + std::ptrdiff_t(py * h.width + px), n, uchar(1));
    };
    const bool four = h.compression == BI_RLE4;
    const qint64 w = h.width, rows = h.height;
    const int colours = h.paletteEntries;
    qint64 x = 0, y = 0, i = 0;
    auto indexOk = [&](uchar v) {
        return four ? ((v >> 4) < colours && (v & 15) < colours) : v < colours;
    };
    const QString outside = QString("the %1 data runs outside the picture").arg(four ? "RLE4" : "RLE8");
    const QString badIndex =
        QString("the %1 data uses a colour outside the palette").arg(four ? "RLE4" : "RLE8");
    while (i + 1 < size) {
        const uchar count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            if (y >= rows || x + count > w)
                return outside;
            if (!indexOk(value))
                return badIndex;
            paint(x, y, count);
            x += count;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return {};
        } else if (value == 2) { // delta
            if (i + 1 >= size)
                break;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (x > w || y > rows)
                return outside;
        } else { // a literal run of `value` pixels, padded to a whole 16-bit word
            const qint64 bytes = four ? (value + 1) / 2 : value;
            if (y >= rows || x + value > w)
                return outside;
            if (i + bytes > size)
                break;
            for (qint64 k = 0; k < bytes; ++k) {
                const uchar v = p[i + k];
                const bool last = four && (value & 1) && k == bytes - 1;
                if (last ? (v >> 4) >= colours : !indexOk(v))
                    return badIndex;
            }
            i += (bytes + 1) & ~qint64(1);
            paint(x, y, value);
            x += value;
        }
    }
    // A stream that ends without its end mark leaves the rest blank, as Windows shows it; the pixels
    // it never reached are lost, though, which the strict decoder does not take.
    cutShort = y < rows && !(y == rows - 1 && x >= w);
    return {};
}

// Uncompressed paletted pixels must name colours of the palette.
bool indicesInPalette(const QImage& img, int colours) {
    if (colours >= (1 << img.depth()))
        return true;
    for (int y = 0; y < img.height(); ++y) {
        if (img.format() == QImage::Format_Indexed8) {
            const uchar* line = img.constScanLine(y);
            if (std::any_of(line, line + img.width(), [&](uchar v) { return v >= colours; }))
                return false;
        } else {
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelIndex(x, y) >= colours)
                    return false;
        }
    }
    return true;
}

// Opened by the name's own bytes (see EncodePath), which QFile's own open would not keep; never
// waits on a FIFO.
qint64 fileSizeOf(const QString& path, QFile& f) {
    OpenRegularFile(path, f);
    return f.size();
}

// Reads the header and checks it before anything else of the file is read.
QByteArray readCheckedBitmap(const QString& path, BmpHeader& h, bool wholeFile) {
    QFile f(path);
    const qint64 size = fileSizeOf(path, f);
    QByteArray data = f.read(kBmpPrefix);
    const QString bad =
        parseBmpHeader(reinterpret_cast<const uchar*>(data.constData()), data.size(), size, h);
    if (!bad.isEmpty())
        raise(pictureError(path, bad));
    if (!wholeFile)
        return data;
    // Only the bytes the pixels can use: a file far longer than its picture (or a stream that pads
    // itself endlessly) is not read into memory.
    const qint64 rowBytes = (qint64(h.width) * h.bits + 31) / 32 * 4;
    qint64 needed = h.offBits + rowBytes * h.height;
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4)
        needed = h.offBits + (h.sizeImage > 0 ? h.sizeImage : 2 * (qint64(h.width) + 2) * h.height + 2);
    needed = std::min(needed, size);
    if (needed > data.size()) {
        const QByteArray rest = f.read(needed - data.size());
        if (f.error() != QFileDevice::NoError || rest.size() != needed - data.size())
            raise(QString("Cannot read file \"%1\". %2").arg(path, f.errorString()));
        data += rest;
    }
    return data;
}

QSize bitmapSize(const QString& path) {
    BmpHeader h;
    readCheckedBitmap(path, h, false);
    return {h.width, h.height};
}

DecodedPicture decodeBitmap(const QString& path, bool strict) {
    BmpHeader h;
    const QByteArray data = readCheckedBitmap(path, h, true);
    QString warning;
    std::vector<uchar> painted;
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        const auto* d = reinterpret_cast<const uchar*>(data.constData());
        bool cutShort = false;
        const QString bad = checkRle(h, d + h.offBits, data.size() - h.offBits, cutShort, painted);
        if (!bad.isEmpty())
            raise(pictureError(path, bad));
        if (cutShort) {
            warning = QString("the %1 data ends before the picture does")
                          .arg(h.compression == BI_RLE4 ? "RLE4" : "RLE8");
            if (strict)
                raise(pictureError(path, warning));
        }
    }

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);
    QImage img = reader.read();
    if (img.isNull())
        raise(pictureError(path, "the bitmap data cannot be decoded (" + reader.errorString() + ")"));
    if (h.compression == BI_RGB && h.bits <= 8 && !indicesInPalette(img, h.paletteEntries))
        raise(pictureError(path, "the pixels use colours outside the palette"));
    if (!painted.empty()) {
        // Pixels the stream skips (a delta, an early end of line or of the bitmap) take the first
        // colour of the palette, as in a bitmap that starts out all zero.
        if (img.format() != QImage::Format_Indexed8)
            img = img.convertToFormat(QImage::Format_Indexed8, img.colorTable());
        if (img.isNull() || img.size() != QSize(h.width, h.height))
            raise(pictureError(path, "the bitmap data cannot be decoded"));
        for (int y = 0; y < h.height; ++y) {
            uchar* line = img.scanLine(h.height - 1 - y);
            const uchar* done = painted.data() + qsizetype(y) * h.width;
            for (int x = 0; x < h.width; ++x)
                if (!done[x])
                    line[x] = 0;
        }
    }
    DecodedPicture out;
    out.warning = warning;
    out.size = img.size();
    out.image =
        img.format() == QImage::Format_RGB32 ? std::move(img) : img.convertToFormat(QImage::Format_RGB32);
    if (out.image.isNull())
        raise(pictureError(path, "not enough memory for the picture"));
    return out;
}

// ---------------------------------------------------------------------------------------------
// JPEG through libjpeg. libjpeg reports a fatal error by calling error_exit, which must not
// return; we leave with longjmp. Nothing with a destructor may live in the frames the jump
// crosses, so the work happens in runJpeg on a job object owned by the caller, and runJpeg itself
// keeps no C++ objects of its own.

constexpr long kJpegMemoryLimit = 768L * 1024 * 1024;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool strict = false;
    char message[JMSG_LENGTH_MAX] = {};
    char warning[JMSG_LENGTH_MAX] = {};
};

struct JpegJob {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err;
    FILE* file = nullptr;
    bool headerOnly = false;
    int targetWidth = 0, targetHeight = 0;
    int width = 0, height = 0;
    QImage image; // assigned only between libjpeg calls
    unsigned rowsDone = 0;
    // A band of a picture decoded by several jobs at once: rows [firstRow, endRow) go into `bits`
    // (owned by the caller). `planOnly` stops after the header, with `outWidth`/`outHeight` and
    // whether the file can be decoded in bands (one scan, no CMYK) set.
    bool planOnly = false;
    bool bandable = false;
    unsigned outWidth = 0, outHeight = 0;
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    unsigned firstRow = 0, endRow = 0;
};

void onJpegError(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrorManager*>(c->err);
    if (c->err->msg_code == JERR_NO_BACKING_STORE || c->err->msg_code == JERR_OUT_OF_MEMORY)
        std::snprintf(e->message, sizeof e->message, "the picture is too large to decode");
    else
        c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings after which some of the picture is missing or made up. The others (extraneous bytes
// between markers, an odd Adobe or ICC segment, a newer JFIF version) leave every pixel decoded,
// and real cameras and scanners write such files.
bool losesPictureData(int code) {
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

void onJpegMessage(j_common_ptr c, int level) {
    if (level >= 0) // trace messages
        return;
    auto* e = reinterpret_cast<JpegErrorManager*>(c->err);
    if (e->warning[0] == 0)
        c->err->format_message(c, e->warning);
    ++c->err->num_warnings;
    if (e->strict && losesPictureData(c->err->msg_code)) {
        c->err->format_message(c, e->message);
        std::longjmp(e->jump, 1);
    }
}

inline uchar mul255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return uchar((t + (t >> 8)) >> 8);
}

bool runJpeg(JpegJob* const job) {
    jpeg_decompress_struct* const c = &job->cinfo;
    c->err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = onJpegError;
    job->err.pub.emit_message = onJpegMessage;
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(c);
        return false;
    }
    jpeg_create_decompress(c);
    c->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_stdio_src(c, job->file);
    jpeg_read_header(c, TRUE);
    job->width = int(c->image_width);
    job->height = int(c->image_height);
    if (job->headerOnly) {
        jpeg_destroy_decompress(c);
        return true;
    }

    if (job->targetWidth > 0 && job->targetHeight > 0 &&
        (job->targetWidth < job->width || job->targetHeight < job->height)) {
        // The smallest M/8 that covers 1.5 times the target in both directions: decoding right down
        // to the target leaves the final shrink too few pixels to average, which shows as blur
        // and aliasing (measured by bench_wallpaper).
        const long mw = (12L * job->targetWidth + job->width - 1) / job->width;
        const long mh = (12L * job->targetHeight + job->height - 1) / job->height;
        long m = std::clamp(std::max(mw, mh), 1L, 8L);
        // libjpeg-turbo has fast code for 1/8, 1/4, 1/2 and whole only: 3/8 takes longer than 4/8,
        // and 6/8 or 7/8 longer than 8/8, so the larger picture is also the quicker one.
        if (m == 3)
            m = 4;
        else if (m > 5)
            m = 8;
        c->scale_num = unsigned(m);
        c->scale_denom = 8;
    }
    const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA; // the byte order of QImage::Format_RGB32
#else
    c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
    c->dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(c);
    if (qint64(c->output_width) * c->output_height > kMaxPicturePixels) {
        std::snprintf(job->err.message, sizeof job->err.message,
                      "the picture has %u x %u pixels, more than the %lld allowed", c->image_width,
                      c->image_height, static_cast<long long>(kMaxPicturePixels));
        jpeg_destroy_decompress(c);
        return false;
    }
    job->outWidth = c->output_width;
    job->outHeight = c->output_height;
    job->bandable = !cmyk && !jpeg_has_multiple_scans(c);
    if (job->planOnly) {
        jpeg_destroy_decompress(c);
        return true;
    }
    if (!job->bits) {
        job->image = QImage(int(c->output_width), int(c->output_height), QImage::Format_RGB32);
        if (job->image.isNull()) {
            std::snprintf(job->err.message, sizeof job->err.message, "not enough memory for the picture");
            jpeg_destroy_decompress(c);
            return false;
        }
        job->endRow = c->output_height;
    }
    uchar* const bits = job->bits ? job->bits : job->image.bits();
    const qsizetype bpl = job->bits ? job->bytesPerLine : job->image.bytesPerLine();
    const JDIMENSION endRow = std::min<JDIMENSION>(job->endRow, c->output_height);
    jpeg_start_decompress(c);
    // The rows before the band are still read through (the data is one stream), but not drawn.
    if (job->firstRow > 0 && jpeg_skip_scanlines(c, job->firstRow) != job->firstRow) {
        std::snprintf(job->err.message, sizeof job->err.message, "the picture's rows could not be read");
        jpeg_destroy_decompress(c);
        return false;
    }
    // Adobe writes CMYK inverted (0 = full ink); others store it straight.
    const bool inverted = c->saw_Adobe_marker;
    JSAMPARRAY cmykRow =
        cmyk ? (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, c->output_width * 4, 1)
             : nullptr;
    while (c->output_scanline < endRow) {
        uchar* const dst = bits + bpl * qsizetype(c->output_scanline);
        if (!cmyk) {
            JSAMPROW row = dst;
            job->rowsDone += jpeg_read_scanlines(c, &row, 1);
            continue;
        }
        job->rowsDone += jpeg_read_scanlines(c, cmykRow, 1);
        auto* out = reinterpret_cast<quint32*>(dst);
        const uchar* s = cmykRow[0];
        for (unsigned x = 0; x < c->output_width; ++x, s += 4) {
            unsigned cc = s[0], m = s[1], y = s[2], k = s[3];
            if (!inverted) {
                cc = 255 - cc;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            out[x] = qRgb(mul255(cc, k), mul255(m, k), mul255(y, k));
        }
    }
    if (endRow == c->output_height)
        jpeg_finish_decompress(c);
    else
        jpeg_abort_decompress(c);
    jpeg_destroy_decompress(c);
    return true;
}

// libjpeg reads the file as it goes, so a large file never sits in memory whole.
class JpegFile {
public:
    explicit JpegFile(const QString& path) {
        const int fd = OpenRegularFile(path);
        f_ = ::fdopen(fd, "rb");
        if (!f_) {
            const int err = errno;
            ::close(fd);
            raise(QString("Cannot open file \"%1\". %2").arg(path, systemErrorText(err)));
        }
    }
    ~JpegFile() { std::fclose(f_); }
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;
    FILE* get() const { return f_; }

private:
    FILE* f_ = nullptr;
};

QSize jpegSize(const QString& path) {
    const JpegFile file(path);
    JpegJob job;
    job.headerOnly = true;
    job.file = file.get();
    if (!runJpeg(&job))
        raise(pictureError(path, QString::fromLocal8Bit(job.err.message)));
    return {job.width, job.height};
}

// A large picture for the wallpaper is decoded in two bands at once: reading through the rows of the
// first band costs the second far less than drawing them, so a change takes about half the time.
// Only the strict decode does so (it keeps no part of a broken picture), and only for one scan.
constexpr qint64 kBandedPixels = 1'000'000;

std::optional<DecodedPicture> decodeJpegInBands(const QString& path, QSize target) {
    const int bands = std::min(2, int(std::thread::hardware_concurrency()));
    if (bands < 2)
        return std::nullopt;
    std::vector<std::unique_ptr<JpegFile>> files;
    std::vector<std::unique_ptr<JpegJob>> jobs;
    auto addJob = [&] {
        files.push_back(std::make_unique<JpegFile>(path));
        jobs.push_back(std::make_unique<JpegJob>());
        JpegJob& job = *jobs.back();
        job.err.strict = true;
        job.file = files.back()->get();
        if (target.isValid()) {
            job.targetWidth = target.width();
            job.targetHeight = target.height();
        }
    };
    addJob();
    JpegJob& first = *jobs.front();
    first.planOnly = true;
    if (!runJpeg(&first))
        raise(pictureError(path, QString::fromLocal8Bit(first.err.message)));
    if (!first.bandable || qint64(first.outWidth) * first.outHeight < kBandedPixels)
        return std::nullopt;
    std::rewind(first.file);
    first.planOnly = false;
    while (int(jobs.size()) < bands)
        addJob();
    QImage image(int(first.outWidth), int(first.outHeight), QImage::Format_RGB32);
    if (image.isNull())
        raise(pictureError(path, "not enough memory for the picture"));
    for (int k = 0; k < bands; ++k) {
        JpegJob& job = *jobs[size_t(k)];
        job.bits = image.bits();
        job.bytesPerLine = image.bytesPerLine();
        job.firstRow = unsigned(qint64(first.outHeight) * k / bands);
        job.endRow = unsigned(qint64(first.outHeight) * (k + 1) / bands);
    }
    std::vector<char> ok(size_t(bands), 0);
    std::vector<std::thread> others;
    for (int k = 1; k < bands; ++k)
        others.emplace_back([&, k] { ok[size_t(k)] = runJpeg(jobs[size_t(k)].get()); });
    ok[0] = runJpeg(&first);
    for (std::thread& t : others)
        t.join();
    // Every band reads the stream from its start, so the first band that failed or warned saw what
    // a decode in one go would have seen first.
    for (int k = 0; k < bands; ++k)
        if (!ok[size_t(k)])
            raise(pictureError(path, QString::fromLocal8Bit(jobs[size_t(k)]->err.message)));
    DecodedPicture out;
    for (int k = 0; k < bands && out.warning.isEmpty(); ++k)
        if (jobs[size_t(k)]->err.warning[0])
            out.warning = QString::fromLocal8Bit(jobs[size_t(k)]->err.warning);
    out.size = QSize(first.width, first.height);
    out.image = std::move(image);
    return out;
}

DecodedPicture decodeJpeg(const QString& path, QSize target, bool strict) {
    if (strict) {
        if (std::optional<DecodedPicture> banded = decodeJpegInBands(path, target))
            return std::move(*banded);
    }
    const JpegFile file(path);
    JpegJob job;
    job.err.strict = strict;
    job.file = file.get();
    if (target.isValid()) {
        job.targetWidth = target.width();
        job.targetHeight = target.height();
    }
    DecodedPicture out;
    if (!runJpeg(&job)) {
        // Past the first row the lenient decoder keeps what it has, as the preview shows it.
        if (strict || job.rowsDone == 0 || job.image.isNull())
            raise(pictureError(path, QString::fromLocal8Bit(job.err.message)));
        for (int y = int(job.rowsDone); y < job.image.height(); ++y)
            std::fill_n(reinterpret_cast<quint32*>(job.image.scanLine(y)), job.image.width(),
                        qRgb(128, 128, 128));
        out.warning = QString::fromLocal8Bit(job.err.message);
    } else if (job.err.warning[0]) {
        out.warning = QString::fromLocal8Bit(job.err.warning);
    }
    out.size = QSize(job.width, job.height);
    out.image = std::move(job.image);
    return out;
}

} // namespace

bool IsJpegPath(const QString& path) {
    const QString ext = ExtractFileExt(path).toUpper();
    return ext == ".JPG" || ext == ".JPEG";
}

QSize ReadPictureSize(const QString& path) {
    return IsJpegPath(path) ? jpegSize(path) : bitmapSize(path);
}

DecodedPicture DecodePicture(const QString& path, QSize target) {
    return IsJpegPath(path) ? decodeJpeg(path, target, false) : decodeBitmap(path, false);
}

DecodedPicture DecodePictureStrict(const QString& path, QSize target) {
    return IsJpegPath(path) ? decodeJpeg(path, target, true) : decodeBitmap(path, true);
}

QByteArray EncodeBitmap24(const QImage& source) {
    const QImage img = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                           ? source
                           : source.convertToFormat(QImage::Format_RGB32);
    const qint64 w = img.width(), h = img.height();
    const qint64 rowBytes = (w * 3 + 3) & ~qint64(3);
    const qint64 imageBytes = rowBytes * h;
    QByteArray out(54 + imageBytes, Qt::Uninitialized);
    auto* d = reinterpret_cast<uchar*>(out.data());
    auto put16 = [&](int at, quint16 v) {
        d[at] = uchar(v);
        d[at + 1] = uchar(v >> 8);
    };
    auto put32 = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            d[at + k] = uchar(v >> (8 * k));
    };
    std::memset(d, 0, 54);
    d[0] = 'B';
    d[1] = 'M';
    put32(2, quint32(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    put32(22, quint32(h)); // bottom-up, as every reader expects
    put16(26, 1);
    put16(28, 24);
    put32(34, quint32(imageBytes));
    put32(38, 2835); // 72 dpi
    put32(42, 2835);
    for (qint64 y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const quint32*>(img.constScanLine(int(h - 1 - y)));
        uchar* dst = d + 54 + y * rowBytes;
        qint64 x = 0;
        // Four pixels make three whole words: a wallpaper change spends its time here otherwise.
        for (; x + 4 <= w; x += 4, dst += 12) {
            const quint32 a = src[x] & 0xffffff, b = src[x + 1] & 0xffffff, c = src[x + 2] & 0xffffff,
                          e = src[x + 3] & 0xffffff;
            const quint32 words[3] = {qToLittleEndian(a | b << 24), qToLittleEndian(b >> 8 | c << 16),
                                      qToLittleEndian(c >> 16 | e << 8)};
            std::memcpy(dst, words, 12);
        }
        for (; x < w; ++x) {
            const quint32 p = src[x];
            *dst++ = uchar(p);
            *dst++ = uchar(p >> 8);
            *dst++ = uchar(p >> 16);
        }
        for (uchar* const end = d + 54 + (y + 1) * rowBytes; dst < end;)
            *dst++ = 0;
    }
    return out;
}

void WriteBitmap24(const QString& path, const QImage& image) {
    WriteFileAtomic(path, EncodeBitmap24(image));
}

} // namespace dw
