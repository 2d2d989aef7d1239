// The start-up scan of the theme catalogue over many large packages, with the player registered,
// against Python's zipfile listing the same packages (the peer) and against reading every package
// whole. Each run is paired: the scan and the peer one after the other, from the page cache
// (warm) and with the packages' pages dropped first (cold: posix_fadvise, no root needed).
// Usage: bench_theme_scan [packages=1000] [megabytes=2] [runs=5] [folder]
// The packages are made in a temporary folder (below `folder` when given) and removed at the end.

#include "core/desktop.h"
#include "core/options.h"
#include "core/rowmodel.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "themes/advThemesUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

// rchar is a running total of bytes returned by read calls, page-cache hits included, so callers
// subtract two readings and warm and cold figures can be compared. It gives -1 when the counter
// cannot be read.
qint64 bytesReadSoFar() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The sources point into `movie` and `cfg` without copying or owning them (the last argument is
// 0), and libzip reads them in zip_close. Both arrays must therefore stay alive and unchanged
// until this returns.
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

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Drops the packages' pages from the page cache, as after a reboot.
void dropFromCache(const QString& folder) {
    for (const dw::FindEntry& e : dw::FindEntries(folder, "*.vlq")) {
        // The advice to drop pages passes over dirty ones, so freshly written packages are synced
        // to disk first. A read-only descriptor is enough for both calls.
        const int fd = ::open(QFile::encodeName(folder + '/' + e.name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Counts the opens of files in a folder while it lives (inotify sees every open).
class OpenCounter {
public:
    // Without IN_NONBLOCK the read in take() would wait for another event once the queue is empty,
    // and the bench would hang there.
    explicit OpenCounter(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenCounter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Opens of .vlq files since the last call.
    qint64 take() {
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buf[65536];
        for (;;) {
            // An empty queue makes the read fail with EAGAIN, which ends the loop. If inotify
            // could not be set up, the descriptor is -1, the read fails too, and the count stays
            // 0.
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                // An event on the folder itself carries no name and has len 0. The name is padded
                // with zero bytes, and building the QByteArray from a C string stops at the first
                // of them.
                if (ev->len && QByteArray(ev->name).endsWith(".vlq"))
                    ++opens_;
                // Events vary in length, and len includes the padding: "theme0001.vlq" with its
                // zero takes 14 bytes, padded to 16, so the next event starts 32 bytes on.
                at += ssize_t(sizeof(inotify_event) + ev->len);
            }
        }
        const qint64 n = opens_;
        opens_ = 0;
        return n;
    }

private:
    int fd_;
    qint64 opens_ = 0;
};

struct Run {
    double ms = 0;
    qint64 bytes = 0;
};

// The peer: Python's zipfile lists every package, timed inside the interpreter.
const char* kPeer = R"(
import os, sys, time, zipfile
def rchar():
    with open('/proc/self/io') as f:
        for line in f:
            if line.startswith('rchar:'):
                return int(line.split()[1])
folder = sys.argv[1]
names = sorted(n for n in os.listdir(folder) if n.endswith('.vlq'))
before = rchar(); t = time.perf_counter()
members = 0
for n in names:
    with zipfile.ZipFile(os.path.join(folder, n)) as z:
        members += len(z.namelist())
ms = (time.perf_counter() - t) * 1000.0
print(ms, rchar() - before, members)
)";

// Leaves `run` untouched on failure, so its figures stay 0. The interpreter's own start-up is
// outside the time it reports, and the limit of 600000 ms is ten minutes.
bool peer(const QString& folder, Run& run) {
    QProcess p;
    p.start("/usr/bin/python3", {"-c", kPeer, folder});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return false;
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    // The script prints time, bytes and members. The third is needed for the shape of the answer
    // but its value is not used.
    if (out.size() != 3)
        return false;
    run.ms = out[0].toDouble();
    run.bytes = out[1].toLongLong();
    return true;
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
    // A count or size that is not a number is read as 0 and refused here, while the runs are
    // raised to at least 1.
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

    // The fixed seed gives the same movie bytes on each invocation, so results can be compared
    // between builds.
    std::mt19937 gen(42);
    QByteArray movie(qsizetype(megabytes) << 20, Qt::Uninitialized);
    for (char& ch : movie)
        ch = char(gen() & 0xff);
    QElapsedTimer made;
    made.start();
    qint64 onDisk = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = themes + QString("/theme%1.vlq").arg(i, 4, 10, QChar('0'));
        // The change stays in the buffer, so neighbouring packages differ by at most one byte of
        // the movie. The value wraps at 256: package 300 puts 44 at offset 300.
        movie[i % movie.size()] = char(i); // no two packages alike
        const QByteArray cfg = "[Name]\r\nThemeName=Theme " + QByteArray::number(i) +
                               "\r\n[Style]\r\nindex=" + QByteArray::number(i % 5) +
                               "\r\n[Files]\r\nstartup=\\index.htm\r\n";
        if (!writePackage(path, movie, cfg)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The sum is checked later against the bytes that the whole-file reading returns.
        onDisk += QFileInfo(path).size();
    }
    std::printf("made %d packages of %d MB (%.1f MB on disk) in %.1f s\n", count, megabytes,
                double(onDisk) / 1e6, double(made.elapsed()) / 1000.0);

    // The player is registered, so the scan also asks whether each package could be shown.
    dw::Registry::instance().openKey(dw::RegRoot::ClassesRoot, "CLSID\\" + dw::CLSID_ActiveDesktop, true);
    dw::Registry::instance().openKey(dw::RegRoot::ClassesRoot, "CLSID\\" + dw::CLSID_ShockwaveFlash, true);
    if (!dw::IsActiveDesktopAvailable() || !dw::IsFlashAvailable()) {
        std::fprintf(stderr, "cannot register the player\n");
        return 1;
    }

    dw::RowModel model(3);
    // Created after the packages are written, so making them is not counted. The watch is not
    // recursive, which leaves out files inside Recycled and WorkDir.
    OpenCounter opens(themes);
    auto scan = [&] {
        // Emptying the model and opening the update happen before the clock starts, and closing
        // the update comes after it is read, so neither is part of the scan's time.
        model.clear();
        model.beginUpdate();
        const qint64 before = bytesReadSoFar();
        QElapsedTimer t;
        t.start();
        dw::ScanThemeFolder(model, themes);
        // Values in braces are evaluated from left to right, so the clock is read before
        // /proc/self/io is opened again and that reading is not timed.
        Run r{double(t.nsecsElapsed()) / 1e6, bytesReadSoFar() - before};
        model.endUpdate();
        return r;
    };
    bool peerOk = true;
    std::vector<double> oursWarm, peerWarm, oursCold, peerCold, oursBytesCold, peerBytesCold;
    qint64 oursBytes = 0, peerBytes = 0;
    scan(); // the first run fills the cache and the model's allocations
    opens.take();
    qint64 scanOpens = 0;
    for (int r = 0; r < runs; ++r) {
        // Each pair is taken back to back, and the order alternates, so that drift hits both.
        Run a, b;
        auto ours = [&] {
            a = scan();
            // Overwritten by each scan, so the printed figure comes from the last cold one. The
            // queue is emptied just before a cold scan, which keeps the opens of the peer and of
            // the cache dropping out of it.
            scanOpens = opens.take();
        };
        auto theirs = [&] {
            // The peer is called first in the expression, so it still runs after an earlier
            // failure, and a single failure keeps peerOk false for good.
            peerOk = peer(themes, b) && peerOk;
        };
        // Even rounds start with the scan and odd ones with the peer, in the warm and the cold
        // half alike.
        if (r % 2) {
            theirs();
            ours();
        } else {
            ours();
            theirs();
        }
        oursWarm.push_back(a.ms);
        peerWarm.push_back(b.ms);
        oursBytes = a.bytes;
        peerBytes = b.bytes;
        dropFromCache(themes);
        // Dropping the cache opens the packages itself, and inotify reports those opens too, so
        // they are thrown away.
        opens.take();
        if (r % 2) {
            theirs();
            // Whoever ran first has brought pages back into the cache, so they are dropped again
            // or the second of the pair would run partly warm.
            dropFromCache(themes);
            opens.take();
            ours();
        } else {
            ours();
            dropFromCache(themes);
            opens.take();
            theirs();
        }
        oursCold.push_back(a.ms);
        peerCold.push_back(b.ms);
        oursBytesCold.push_back(double(a.bytes));
        peerBytesCold.push_back(double(b.bytes));
        opens.take();
    }
    // The model still holds the rows of the last scan. A short list would mean the times cover
    // less work than claimed, so no figures are printed.
    if (model.count() != count) {
        std::fprintf(stderr, "the scan listed %d of %d packages\n", model.count(), count);
        return 1;
    }
    std::vector<double> whole;
    qint64 wholeBytes = 0;
    // An upper bound to hold the scan against. The cache is not dropped between these runs, hence
    // the dash in the cold column of the table.
    for (int r = 0; r < runs; ++r) {
        const qint64 before = bytesReadSoFar();
        QElapsedTimer t;
        t.start();
        qint64 total = 0;
        for (const dw::FindEntry& e : dw::FindEntries(themes, "*.vlq"))
            total += dw::ReadWholeFile(themes + '/' + e.name).size();
        whole.push_back(double(t.nsecsElapsed()) / 1e6);
        wholeBytes = bytesReadSoFar() - before;
        if (total != onDisk)
            std::fprintf(stderr, "read %lld of %lld bytes\n", static_cast<long long>(total),
                         static_cast<long long>(onDisk));
    }

    std::printf("%d packages, %d paired runs, medians; the player registered\n", count, runs);
    std::printf("%-34s %10s %10s %14s\n", "", "warm ms", "cold ms", "bytes/package");
    // The byte column comes from the last warm run, while the cold bytes are printed separately
    // below as medians.
    std::printf("%-34s %10.1f %10.1f %14.0f\n", "ScanThemeFolder", median(oursWarm), median(oursCold),
                double(oursBytes) / count);
    if (peerOk)
        std::printf("%-34s %10.1f %10.1f %14.0f\n", "python3 zipfile, listing", median(peerWarm),
                    median(peerCold), double(peerBytes) / count);
    else
        std::printf("python3 zipfile: could not run /usr/bin/python3\n");
    std::printf("%-34s %10.1f %10s %14.0f\n", "reading every package whole", median(whole), "-",
                double(wholeBytes) / count);
    // A ratio below 1 means the scan was faster: 50 ms against 100 ms prints 0.50x. Without a
    // working peer its times would be 0, so the line is left out.
    if (peerOk)
        std::printf("scan / peer: warm %.2fx, cold %.2fx\n", median(oursWarm) / median(peerWarm),
                    median(oursCold) / median(peerCold));
    std::printf("cold bytes per package: scan %.0f, peer %.0f\n", median(oursBytesCold) / count,
                median(peerBytesCold) / count);
    // 1.00 means that, on average, a package was opened once in a scan.
    std::printf("opens per package in a scan: %.2f\n", double(scanOpens) / count);
    return 0;
}
