// The start-up scan of the theme catalogue over many large packages, against reading every
// package whole. Usage: bench_theme_scan [packages=1000] [megabytes=2] [runs=5] [folder]
// The packages are made in a temporary folder (below `folder` when given) and removed at the end.

#include "core/options.h"
#include "core/rowmodel.h"
#include "platform/files.h"
#include "themes/advThemesUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>
#include <zip.h>

namespace {

qint64 bytesReadSoFar() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

bool writePackage(const QString& path, const QByteArray& movie, const QByteArray& cfg) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    zip_source_t* m = zip_source_buffer(za, movie.constData(), zip_uint64_t(movie.size()), 0);
    const zip_int64_t mi = zip_file_add(za, "movie.swf", m, 0);
    zip_set_file_compression(za, zip_uint64_t(mi), ZIP_CM_STORE, 0); // random bytes do not deflate
    zip_source_t* c = zip_source_buffer(za, cfg.constData(), zip_uint64_t(cfg.size()), 0);
    zip_file_add(za, "theme.cfg", c, 0);
    return zip_close(za) == 0;
}

struct Figures {
    double medianMs, minMs, maxMs;
    qint64 bytes;
};

template <typename F> Figures measure(int runs, F&& work) {
    std::vector<double> ms;
    qint64 bytes = 0;
    for (int r = 0; r < runs; ++r) {
        const qint64 before = bytesReadSoFar();
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        bytes = bytesReadSoFar() - before;
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back(), bytes};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 1000;
    const int megabytes = args.size() > 2 ? args[2].toInt() : 2;
    const int runs = std::max(1, args.size() > 3 ? args[3].toInt() : 5);
    QTemporaryDir tmp(args.size() > 4 ? args[4] + "/themescan-XXXXXX"
                                      : QDir::tempPath() + "/themescan-XXXXXX");
    if (!tmp.isValid() || count <= 0 || megabytes <= 0) {
        std::fprintf(stderr, "usage: bench_theme_scan [packages] [megabytes] [runs] [folder]\n");
        return 2;
    }
    // A private world: nothing here touches the user's settings or desktop.
    qputenv("DRIFTWALL_HOME", QFile::encodeName(tmp.path() + "/Driftwall"));
    qputenv("DRIFTWALL_REGISTRY", QFile::encodeName(tmp.path() + "/registry"));
    qputenv("DRIFTWALL_MESSAGE_LOG", QFile::encodeName(tmp.path() + "/messages.log"));
    qputenv("DRIFTWALL_DESKTOP", "emulated");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + "/config"));
    dw::ProgramDir = tmp.path() + "/Driftwall";
    const QString themes = dw::ProgramDir + "/advThemes";
    QDir().mkpath(themes + "/Recycled");
    QDir().mkpath(themes + "/WorkDir");

    std::mt19937 gen(42);
    QByteArray movie(qsizetype(megabytes) << 20, Qt::Uninitialized);
    for (char& ch : movie)
        ch = char(gen() & 0xff);
    QElapsedTimer made;
    made.start();
    qint64 onDisk = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = themes + QString("/theme%1.vlq").arg(i, 4, 10, QChar('0'));
        movie[i % movie.size()] = char(i); // no two packages alike
        const QByteArray cfg = "[Name]\r\nThemeName=Theme " + QByteArray::number(i) +
                               "\r\n[Style]\r\nindex=" + QByteArray::number(i % 5) +
                               "\r\n[Files]\r\nstartup=\\index.htm\r\n";
        if (!writePackage(path, movie, cfg)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        onDisk += QFileInfo(path).size();
    }
    std::printf("made %d packages of %d MB (%.1f MB on disk) in %.1f s\n", count, megabytes,
                double(onDisk) / 1e6, double(made.elapsed()) / 1000.0);

    dw::RowModel model(3);
    const Figures scan = measure(runs, [&] {
        model.clear();
        model.beginUpdate();
        dw::ScanThemeFolder(model, themes);
        model.endUpdate();
    });
    if (model.count() != count) {
        std::fprintf(stderr, "the scan listed %d of %d packages\n", model.count(), count);
        return 1;
    }
    const Figures whole = measure(runs, [&] {
        qint64 total = 0;
        for (const dw::FindEntry& e : dw::FindEntries(themes, "*.vlq"))
            total += dw::ReadWholeFile(themes + '/' + e.name).size();
        if (total != onDisk)
            std::fprintf(stderr, "read %lld of %lld bytes\n", static_cast<long long>(total),
                         static_cast<long long>(onDisk));
    });

    std::printf("ScanThemeFolder over %d packages, %d runs (warm page cache):\n", count, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), %.2f ms per package\n", scan.medianMs, scan.minMs,
                scan.maxMs, scan.medianMs / count);
    std::printf("  bytes read %.1f MB (%.1f KB per package)\n", double(scan.bytes) / 1e6,
                double(scan.bytes) / 1024.0 / count);
    std::printf("Reading every package whole, %d runs:\n", runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f)\n", whole.medianMs, whole.minMs, whole.maxMs);
    std::printf("  bytes read %.1f MB\n", double(whole.bytes) / 1e6);
    std::printf("scan / whole: %.1f %% of the time, %.2f %% of the bytes\n",
                100.0 * scan.medianMs / whole.medianMs, 100.0 * double(scan.bytes) / double(whole.bytes));
    return 0;
}
