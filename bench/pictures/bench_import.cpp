// A folder of many photos dropped on the pictures view: finding the pictures, reading their JPEG
// headers (on the import's worker thread in the program) and writing the list once, atomically.
// Qt's own header reader (QImageReader::size) is the peer for the headers, a plain QFile write
// without fsync the peer for the list.
//
//   build/bench/bench_import [pictures] [runs]
//
// The pictures are hard links to one photo-sized JPEG with an Exif-sized block before its frame
// header, so a run costs no disk space; after the first run the files are in the page cache, as a
// folder just browsed in a file manager is.

#include "bench/pictures/benchsupport.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/pictureimport.h"
#include "imagelists/preview.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <unistd.h>

using namespace dw;
using namespace dw::bench;

namespace {

// A 1920x1080 JPEG with a 24 kB application segment after SOI, as cameras put their Exif data.
QByteArray PhotoLikeJpeg() {
    QImage img(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 255 / 1919, y * 255 / 1079, (x ^ y) & 0xff));
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 85);
    QByteArray app1("\xff\xe1", 2);
    const int len = 24 * 1024;
    app1 += char(len >> 8);
    app1 += char(len & 0xff);
    app1 += QByteArray("Exif\0\0", 6);
    app1 += QByteArray(len - 2 - 6, '\0');
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    BenchEnv env;

    const QString folder = env.path("Photos");
    QDir().mkpath(folder + "/2026");
    const QString original = env.path("original.jpg");
    {
        QFile f(original);
        f.open(QIODevice::WriteOnly);
        f.write(PhotoLikeJpeg());
    }
    for (int i = 0; i < count; ++i) {
        const QString link =
            QString("%1/%2/IMG_%3.jpg").arg(folder, i % 2 ? "2026" : ".").arg(i, 5, 10, QChar('0'));
        if (::link(QFile::encodeName(original).constData(), QFile::encodeName(link).constData()) != 0) {
            std::perror("link");
            return 1;
        }
    }
    std::printf("A folder of %d JPEG pictures (1920x1080, %.0f kB each), median of %d runs:\n", count,
                QFile(original).size() / 1024.0, runs);

    QStringList files;
    const double find = MedianMs(runs, [&] { files = FindPictureFiles(folder); });
    std::printf("  FindPictureFiles (the tree, sorted)                    %8.1f ms\n", find);
    if (files.size() != count) {
        std::fprintf(stderr, "found %lld pictures, expected %d\n", qlonglong(files.size()), count);
        return 1;
    }

    QVector<QByteArray> lines;
    const double headers =
        MedianMs(runs, [&] { lines = PictureFolderImport::ReadPictureLines(files, nullptr, nullptr, {}); });
    std::printf("  ReadPictureLines (libjpeg headers)                     %8.1f ms  %6.1f us a picture\n",
                headers, headers * 1000 / count);

    qint64 sum = 0;
    const double qt = MedianMs(runs, [&] {
        for (const QString& f : files)
            sum += QImageReader(f).size().width();
    });
    std::printf("  peer: QImageReader::size() of each                     %8.1f ms  %6.1f us a picture\n", qt,
                qt * 1000 / count);

    const QString list = ImageListsFolder() + "/Photos.lst";
    const double write = MedianMs(runs, [&] { WriteListLines(list, lines); });
    std::printf("  WriteListLines (%lld lines, %.2f MB, temp+fsync+rename) %8.1f ms\n",
                qlonglong(lines.size()), QFile(list).size() / 1e6, write);
    const QByteArray bytes = JoinListLines(lines);
    const double plain = MedianMs(runs, [&] {
        QFile f(env.path("plain.lst"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    });
    std::printf("  peer: one QFile write, no fsync                        %8.1f ms\n", plain);

    // The whole import as the program runs it: the worker's part, then the main thread's.
    RowModel listsView(kListsColumns), picturesView(kPicturesColumns);
    WriteListLines(list, {});
    AddListFile(listsView, list);
    const double main = MedianMs(runs, [&] {
        WriteListLines(list, {});
        QVector<QByteArray> all = ReadListLines(list);
        all += lines;
        WriteListLines(list, all);
        FillPictureView(picturesView, listsView, 0);
    });
    std::printf("  main thread's share (append, write, refill the view)   %8.1f ms\n", main);

    // The preview of one 24-megapixel photo, decoded on the preview's worker thread.
    {
        QImage big(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
            for (int x = 0; x < big.width(); ++x)
                line[x] = qRgb(x * 255 / 5999, y * 255 / 3999, (x ^ y) & 0xff);
        }
        const QString photo = env.path("24mp.jpg");
        big.save(photo, "JPEG", 85);
        const double preview =
            MedianMs(runs, [&] { sum += LoadPreview(photo, QSize(300, 220)).image.width(); });
        const double full = MedianMs(runs, [&] { sum += LoadFullPicture(photo).width(); });
        std::printf("  preview of a 6000x4000 JPEG into 300x220 (scaled)      %8.1f ms\n", preview);
        std::printf("  peer: the same photo decoded whole                     %8.1f ms\n", full);
    }
    std::printf("  (checksum %lld)\n", sum);
    return 0;
}
