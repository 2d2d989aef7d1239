// Renders flag pictures from SVG to icon files holding a 16 and a 32 pixel image:
//   makeflags <out-folder> <flag.svg>...
// Each <name>.svg becomes <out-folder>/<name>.ico.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// Byte lengths fixed by the ICO layout. Both the reading in SingleIcon and the offsets in
// WriteIcon count on them: with two images the first one starts at 6 + 2 * 16 = 38.
constexpr int kHeader = 6, kEntry = 16;

QImage Render(QSvgRenderer& svg, int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, size, size));
    return img;
}

// One single-image icon file as Qt writes it: its directory entry and its image data.
bool SingleIcon(const QImage& img, QByteArray& entry, QByteArray& data) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "ico");
    if (!w.write(img))
        return false;
    // The image count sits at byte 4. Anything but one image would make the single entry read
    // below the wrong one to copy.
    if (bytes.size() < kHeader + kEntry || qFromLittleEndian<quint16>(bytes.constData() + 4) != 1)
        return false;
    entry = bytes.mid(kHeader, kEntry);
    const quint32 size = qFromLittleEndian<quint32>(entry.constData() + 8);
    const quint32 offset = qFromLittleEndian<quint32>(entry.constData() + 12);
    // The sum is done in 64 bits, so a large offset plus a large size cannot wrap round and pass
    // the check.
    if (offset + qint64(size) > bytes.size())
        return false;
    data = bytes.mid(offset, size);
    return true;
}

// Joins the single-image icons into one file: header, then both entries, then both images in the
// same order. Only the offset in each entry has to change, since in its own file each image was
// placed behind a directory of one.
bool WriteIcon(const QString& svgPath, const QString& icoPath) {
    QSvgRenderer svg(svgPath);
    if (!svg.isValid())
        return false;
    const int sizes[] = {16, 32};
    const int count = int(std::size(sizes));
    QByteArray header(kHeader, '\0'), dir, images;
    // Bytes 0 and 1 stay zero as reserved; type 1 means icon, not cursor.
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(count), header.data() + 4);
    quint32 offset = kHeader + kEntry * count;
    for (int s : sizes) {
        QByteArray entry, data;
        if (!SingleIcon(Render(svg, s), entry, data))
            return false;
        // The first image gets 38, the second 38 plus the length of the first.
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        offset += quint32(data.size());
        dir += entry;
        images += data;
    }
    // The new icon is completed under another name, so a failed write leaves the existing one in
    // place.
    QFile out(icoPath + ".part");
    if (!out.open(QIODevice::WriteOnly) || out.write(header + dir + images) < 0 || !out.flush())
        return false;
    out.close();
    // QFile::rename does not overwrite, so the old icon has to go first.
    QFile::remove(icoPath);
    return QFile::rename(out.fileName(), icoPath);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: makeflags <out-folder> <flag.svg>...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "makeflags: cannot create %s\n", argv[1]);
        return 1;
    }
    // Stops at the first picture that fails; icons already written stay.
    for (int i = 2; i < argc; ++i) {
        const QString svg = QString::fromLocal8Bit(argv[i]);
        const QString ico = outDir + '/' + QFileInfo(svg).completeBaseName() + ".ico";
        if (!WriteIcon(svg, ico)) {
            std::fprintf(stderr, "makeflags: cannot turn %s into %s\n", argv[i], qPrintable(ico));
            return 1;
        }
    }
    return 0;
}
