// What the HTML wallpaper host costs while it runs all day: the CPU share of one core and the
// proportional memory (PSS) of the program and all of the web engine's processes, for a still and
// an animated movie filling the screen, shown and covered by a maximised window; a blank page is the
// floor to compare with, a movie that changes once a second (a clock) what most themes are, and a
// plain canvas that the page animates itself the least that such an animation costs. The animated
// movie is also measured paused for the battery, with the frame rate capped at 15, and packed as
// LZMA (which the page unpacks itself to read it for sound). Run it inside an X session with a
// window manager at the size to measure:
//   DW_XVFB_SIZE=1920x1080 tests/player/xsession.sh build/bench/bench_player [seconds=10] [quality=high]
// QT_QUICK_BACKEND chooses the compositor as in the program (software without a GPU); set it to
// "rhi" to see the default GL path for comparison.
// The peer: Chromium (Debian's `chromium`: apt-get install chromium) playing the same movie with the
// same Ruffle in a full-screen window of the same X session, with software rendering, served from
// 127.0.0.1; each movie case is measured in ours and then in it. DW_BENCH_PEER=0 leaves it out.
#include "bench/support/processes.h"
#include "core/options.h"
#include "platform/htmlhost.h"
#include "player/pausereasons.h"
#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/support/lzmamovie.h"
#include "tests/support/swf.h"
#include "themes/advThemesUnit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace dw;
using namespace dw::bench;

namespace {

// The threads of `pid` whose name says they are the engine's audio (mixing, output): their CPU ticks
// and their wake-ups (context switches), summed, and their names.
struct Audio {
    qint64 ticks = 0;
    qint64 wakeups = 0;
    QStringList names;
};
Audio audioThreads(int pid) {
    Audio a;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + '/' + tid + "/comm");
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (!name.contains("audio", Qt::CaseInsensitive))
            continue;
        a.names << name;
        QFile stat(base + '/' + tid + "/stat");
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray st = stat.readAll();
            const QList<QByteArray> rest = st.mid(st.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 12)
                a.ticks += rest[11].toLongLong() + rest[12].toLongLong();
        }
        QFile status(base + '/' + tid + "/status");
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:") ||
                    line.startsWith("nonvoluntary_ctxt_switches:"))
                    a.wakeups += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return a;
}

// PSS and the private part (USS) in kB. PSS shares library pages with every other process that maps
// them, so it drops when other web engine programs run; USS is what this program alone holds.
QPair<qint64, qint64> memoryKb(int pid) {
    QFile f(QString("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    qint64 pss = 0;
    qint64 uss = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qint64 kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
        if (line.startsWith("Pss:"))
            pss = kb;
        else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            uss += kb;
    }
    return {pss, uss};
}

// The web engine's role of a process ("browser" for the program itself).
QString processType(int pid) {
    QFile f(QString("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    // The engine rewrites its processes' titles: one line with spaces, not separate arguments.
    for (const QByteArray& arg : f.readAll().replace('\0', ' ').split(' '))
        if (arg.startsWith("--type="))
            return QString::fromUtf8(arg.mid(7));
    return pid == ::getpid() ? "browser" : "other";
}

struct Figures {
    QString perProcess; // "type cpu% pss" for each process
    double cpuPercent = 0;
    double ownCpuPercent = 0; // the program's own process: Qt's compositing and painting
    double pssMb = 0;
    double ussMb = 0;
    int processes = 0;
    double audioCpuPercent = 0; // the engine's audio threads, in all processes
    double audioWakeupsPerSecond = 0;
    QStringList audioNames;
    double drawnPerSecond = -1; // frames of the movie drawn, and repeated ones skipped
    double skippedPerSecond = -1;
};

QString framesText(const Figures& f) {
    if (f.drawnPerSecond < 0)
        return "      -";
    return QString("%1/%2")
        .arg(f.drawnPerSecond, 0, 'f', 1)
        .arg(f.skippedPerSecond, 0, 'f', 1)
        .rightJustified(11);
}

// Frames the page's movie has drawn so far, and repeated ones it skipped; -1 when unknown. The wait
// sleeps in an event loop: a loop that polls would add its own CPU to the figures it brackets.
QPair<int, int> framesOf(QWebEnginePage* page) {
    if (!page)
        return {-1, -1};
    auto out = std::make_shared<QPair<int, int>>(-1, -1);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    page->runJavaScript("window.driftwallFrames ? [driftwallFrames.drawn, driftwallFrames.same] : null",
                        [out, waiting](const QVariant& v) {
                            const QVariantList l = v.toList();
                            if (l.size() == 2)
                                *out = {l[0].toInt(), l[1].toInt()};
                            if (waiting)
                                waiting->quit();
                        });
    loop.exec();
    return *out;
}

Figures measure(int seconds, QWebEnginePage* page = nullptr, int root = int(::getpid())) {
    // Processes may come and go; the ones alive at both ends are counted, which is all of them
    // once the page runs.
    const QList<int> pids = family(root);
    const QPair<int, int> framesBefore = framesOf(page);
    QMap<int, qint64> start;
    QMap<int, Audio> audioStart;
    for (int p : pids) {
        start[p] = cpuTicks(p);
        audioStart[p] = audioThreads(p);
    }
    QElapsedTimer wall;
    wall.start();
    serve(seconds * 1000);
    const QPair<int, int> framesAfter = framesOf(page);
    qint64 ticks = 0;
    qint64 own = 0;
    Figures f;
    const double available = double(::sysconf(_SC_CLK_TCK)) * (wall.elapsed() / 1000.0);
    if (framesBefore.first >= 0 && framesAfter.first >= 0) {
        f.drawnPerSecond = (framesAfter.first - framesBefore.first) * 1000.0 / wall.elapsed();
        f.skippedPerSecond = (framesAfter.second - framesBefore.second) * 1000.0 / wall.elapsed();
    }
    QMap<int, qint64> used;
    for (int p : family(root)) {
        const qint64 t = cpuTicks(p) - start.value(p, 0);
        used[p] = t;
        const Audio a = audioThreads(p);
        f.audioCpuPercent += double(a.ticks - audioStart.value(p).ticks);
        f.audioWakeupsPerSecond += double(a.wakeups - audioStart.value(p).wakeups);
        f.audioNames << a.names;
        ticks += t;
        if (p == root)
            own = t;
        ++f.processes;
    }
    // The renderer's memory swings by tens of MB with its collections and frame buffers: the mean of
    // a sample a second says more than any one moment. Reading it costs CPU, hence after the above.
    const int samples = 5;
    QMap<int, double> pssOf;
    for (int i = 0; i < samples; ++i) {
        serve(1000);
        for (int p : family(root)) {
            const auto [pss, uss] = memoryKb(p);
            f.pssMb += pss / 1024.0 / samples;
            f.ussMb += uss / 1024.0 / samples;
            pssOf[p] += pss / 1024.0 / samples;
        }
    }
    for (auto it = used.begin(); it != used.end(); ++it)
        f.perProcess += QString("  %1 %2 %/%3 MB")
                            .arg(processType(it.key()))
                            .arg(100.0 * double(it.value()) / available, 0, 'f', 1)
                            .arg(pssOf.value(it.key()), 0, 'f', 0);
    f.audioCpuPercent = 100.0 * f.audioCpuPercent / available;
    f.audioWakeupsPerSecond = f.audioWakeupsPerSecond * double(::sysconf(_SC_CLK_TCK)) / available;
    f.audioNames.removeDuplicates();
    f.perProcess += QString("\n     audio threads %1 %, %2 wake-ups/s (%3)")
                        .arg(f.audioCpuPercent, 0, 'f', 1)
                        .arg(f.audioWakeupsPerSecond, 0, 'f', 0)
                        .arg(f.audioNames.join(", "));
    f.cpuPercent = 100.0 * double(ticks) / available;
    f.ownCpuPercent = 100.0 * double(own) / available;
    return f;
}

// `animated`: the first box moves on every frame; `ticking`: once a second, as a clock's hand does.
// The same scene as the animated movie drawn by the page itself on a canvas in a shadow tree, as
// Ruffle's stage is, redrawing only what changed: the least that showing such an animation
// costs in this engine, whatever plays it.
const char* const kCanvasPage = R"(<html><head><style>html,body{margin:0;height:100%;overflow:hidden}</style>
</head><body><div id=host></div><script>
var root = document.getElementById('host').attachShadow({mode: 'open'});
var cv = document.createElement('canvas'); cv.width = %1; cv.height = %2; root.appendChild(cv);
var c = cv.getContext('2d', {alpha: false}), W = cv.width, H = cv.height, n = 0, shown = -1, old = null;
function scene(clip) {
  c.save();
  if (clip) { c.beginPath(); clip.forEach(function (r) { c.rect(r[0], r[1], r[2], r[3]); }); c.clip(); }
  c.fillStyle = 'rgb(30, 60, 120)'; c.fillRect(0, 0, W, H);
  var b = box();
  c.fillStyle = 'rgb(230, 200, 40)'; c.fillRect(b[0], b[1], b[2], b[3]);
  c.fillStyle = 'rgb(200, 40, 60)'; c.fillRect(W / 2, H / 2, W / 3, H / 3);
  c.restore();
}
function box() { var i = n % 48; return [Math.floor(i * W / 64), Math.floor(i * H / 64), W / 4, H / 4]; }
function tick(t) {
  requestAnimationFrame(tick);
  var due = Math.floor(t * 24 / 1000);
  if (due === shown) return;
  shown = due; ++n;
  var now = box();
  scene(old ? [old, now] : null);
  old = now;
}
requestAnimationFrame(tick);
</script></body></html>)";

QString writePage(const QString& folder, bool animated, bool ticking, bool blank, bool canvas, bool lzma,
                  QSize size, const QByteArray& quality) {
    QDir().mkpath(folder);
    if (canvas) {
        QFile page(folder + "/index.htm");
        page.open(QIODevice::WriteOnly);
        page.write(QString::fromUtf8(kCanvasPage).arg(size.width()).arg(size.height()).toUtf8());
        return page.fileName();
    }
    if (blank) {
        QFile page(folder + "/index.htm");
        page.open(QIODevice::WriteOnly);
        page.write("<html><body style=\"background:#204060\"></body></html>");
        return page.fileName();
    }
    test::SwfMovie m;
    m.stage = size;
    m.frameRate = 24;
    m.background = QColor(30, 60, 120);
    m.boxes.push_back({QRect(0, 0, size.width() / 4, size.height() / 4), QColor(230, 200, 40)});
    m.boxes.push_back({QRect(size.width() / 2, size.height() / 2, size.width() / 3, size.height() / 3),
                       QColor(200, 40, 60)});
    if (animated)
        for (int i = 0; i < 48; ++i)
            m.frames.push_back(QPoint(i * size.width() / 64, i * size.height() / 64));
    if (ticking)
        for (int i = 0; i < 48; ++i)
            m.frames.push_back(QPoint(i / 24 * size.width() / 8, 0));
    QFile swf(folder + "/movie.swf");
    swf.open(QIODevice::WriteOnly);
    swf.write(lzma ? test::LzmaMovie(m.bytes()) : m.bytes());
    QFile page(folder + "/index.htm");
    page.open(QIODevice::WriteOnly);
    page.write("<html><head><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}</style>"
               "</head><body><object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" width=\"100%\" "
               "height=\"100%\"><param name=movie value=\"movie.swf\"><param name=quality value=" +
               quality +
               ">"
               "<embed src=\"movie.swf\" quality=" +
               quality +
               " type=\"application/x-shockwave-flash\" width=\"100%\" "
               "height=\"100%\"></embed></object></body></html>");
    return page.fileName();
}

// Whether the movie's box that stays is on the screen, so that a figure shows the movie drawn.
bool movieSeen(QSize size) {
    const QImage seen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QColor box = seen.pixelColor(size.width() / 2 + size.width() / 3 - 5, size.height() / 2 + 5);
    return std::abs(box.red() - 200) < 30 && std::abs(box.green() - 40) < 30 &&
           std::abs(box.blue() - 60) < 30;
}

// The same movie in Chromium with Ruffle's defaults and our quality and renderer; nothing leaves
// the machine (every host but 127.0.0.1 resolves to nothing).
bool measurePeer(const QString& folder, int seconds, QSize size, const QByteArray& quality, Figures& out,
                 bool& seen) {
    if (!QFile::exists("/usr/bin/chromium"))
        return false;
    QFile::link(RuffleFolder(), folder + "/ruffle");
    QFile page(folder + "/peer.htm");
    page.open(QIODevice::WriteOnly);
    page.write("<html><head><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}</style>"
               "<script>window.RufflePlayer={config:{autoplay:'on',unmuteOverlay:'hidden',splashScreen:false,"
               "preferredRenderer:'canvas',contextMenu:'off',quality:'" +
               quality +
               "'}};</script><script src=\"ruffle/ruffle.js\"></script></head><body>"
               "<embed src=\"movie.swf\" type=\"application/x-shockwave-flash\" width=\"100%\" "
               "height=\"100%\"></body></html>");
    page.close();
    QProcess server;
    server.start("/usr/bin/python3",
                 {"-m", "http.server", "--bind", "127.0.0.1", "0", "--directory", folder});
    server.setReadChannel(QProcess::StandardOutput);
    QString port;
    QDeadlineTimer deadline(10000);
    while (port.isEmpty() && !deadline.hasExpired() && server.waitForReadyRead(1000)) {
        const QString line = QString::fromUtf8(server.readLine());
        const auto m = QRegularExpression(R"(port (\d+))").match(line);
        if (m.hasMatch())
            port = m.captured(1);
    }
    if (port.isEmpty())
        return false;
    QTemporaryDir profile;
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    chromium.setStandardOutputFile(QProcess::nullDevice());
    chromium.start("/usr/bin/chromium",
                   {"--no-sandbox", "--user-data-dir=" + profile.path(), "--no-first-run",
                    "--no-default-browser-check", "--disable-gpu", "--kiosk", "--window-position=0,0",
                    QString("--window-size=%1,%2").arg(size.width()).arg(size.height()),
                    "--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--no-pings", "--disable-breakpad",
                    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--log-level=3",
                    "http://127.0.0.1:" + port + "/peer.htm"});
    if (!chromium.waitForStarted(10000))
        return false;
    deadline = QDeadlineTimer(60000);
    while (!movieSeen(size) && !deadline.hasExpired())
        serve(200);
    serve(2000);
    out = measure(seconds, nullptr, int(chromium.processId()));
    seen = movieSeen(size);
    chromium.terminate();
    if (!chromium.waitForFinished(10000))
        chromium.kill();
    server.kill();
    server.waitForFinished(5000);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QByteArray quality = argc > 2 ? QByteArray(argv[2]) : QByteArray("high");
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "Run it in an X session: DW_XVFB_SIZE=1920x1080 tests/player/xsession.sh %s\n",
                     argv[0]);
        return 2;
    }
    SetRuffleFolder(QString(DW_STAGE_DIR) + "/ruffle");
    if (RuffleFolder().isEmpty()) {
        std::fprintf(stderr, "Ruffle is not in %s/ruffle (scripts/deps.sh fetches it)\n", DW_STAGE_DIR);
        return 2;
    }
    QTemporaryDir tmp;
    ProgramDir = tmp.path();
    const QSize size = QGuiApplication::primaryScreen()->size();
    std::printf("HTML wallpaper host, %dx%d, Qt Quick backend %s, movie quality %s, %d s per figure\n",
                size.width(), size.height(), qgetenv("QT_QUICK_BACKEND").constData(), quality.constData(),
                seconds);
    std::printf("%-34s %10s %12s %10s %10s %10s %11s\n", "case", "CPU %core", "of it Qt's", "PSS MB",
                "USS MB", "processes", "drawn/same");
    const Figures idle = measure(1);
    std::printf("%-34s %10s %12s %10.0f %10.0f %10s\n", "program, no page", "", "", idle.pssMb, idle.ussMb,
                "");

    struct Case {
        const char* name;
        bool animated;
        bool ticking;
        bool blank;
        bool canvas;
        int cap = 0;       // frames a second at most (the theme option), 0 for none
        bool lzma = false; // the movie packed as LZMA, which the page unpacks to read it for sound
    } cases[] = {{"blank page", false, false, true, false},
                 {"still movie", false, false, false, false},
                 {"ticking movie", false, true, false, false},
                 {"animated movie", true, false, false, false},
                 {"capped movie (15 fps)", true, false, false, false, 15},
                 {"LZMA movie (animated)", true, false, false, false, 0, true},
                 {"plain canvas", true, false, false, true}};
    int tick = 1;
    // DW_BENCH_CASES=still,animated measures only those.
    const QStringList only = qEnvironmentVariable("DW_BENCH_CASES").split(',', Qt::SkipEmptyParts);
    for (const Case& c : cases) {
        if (!only.isEmpty() && !only.contains(QString(c.name).section(' ', 0, 0)))
            continue;
        const QString folder = ThemeWorkDir() + '/' + QString::number(tick++);
        Figures f;
        {
            WallpaperHost host(WallpaperHost::Mode::Windows);
            host.setFrameRateCap(c.cap);
            SetHtmlWallpaperHost(&host);
            bool shown = false;
            QObject::connect(&host, &WallpaperHost::pageShown, [&] { shown = true; });
            host.showPage(writePage(folder, c.animated, c.ticking, c.blank, c.canvas, c.lzma, size, quality));
            QDeadlineTimer deadline(60000);
            while (!shown && !deadline.hasExpired())
                serve(20);
            serve(2000); // past the start-up work of the page
            f = measure(seconds, host.pageOn(0));
            // A figure counts only while the movie is seen on the screen: a path that draws nothing is
            // cheap. A corner of the box that stays is looked at, where the moving one never passes.
            const bool drawn = c.blank || movieSeen(size);
            std::printf("%-34s %10.1f %12.1f %10.0f %10.0f %10d %s%s\n",
                        (QString(c.name) + ", shown").toUtf8().constData(), f.cpuPercent, f.ownCpuPercent,
                        f.pssMb, f.ussMb, f.processes, framesText(f).toUtf8().constData(),
                        drawn ? "" : "  (the movie was not seen on the screen)");
            if (!qEnvironmentVariableIsEmpty("DW_BENCH_DETAIL"))
                std::printf("   %s\n", f.perProcess.toUtf8().constData());
            std::fflush(stdout);

            if (c.animated && !c.canvas && c.cap == 0 && !c.lzma) {
                // Paused for the battery (as the power watcher reports it with the option on): the
                // same pause as a covered screen, on every screen.
                host.setPauseReasons(PausedOnBattery);
                deadline = QDeadlineTimer(20000);
                while (!host.pausedOn(0) && !deadline.hasExpired())
                    serve(20);
                serve(1000);
                const Figures b = measure(seconds, host.pageOn(0));
                std::printf("%-34s %10.1f %12.1f %10.0f %10.0f %10d %s%s\n",
                            (QString(c.name) + ", on battery").toUtf8().constData(), b.cpuPercent,
                            b.ownCpuPercent, b.pssMb, b.ussMb, b.processes,
                            framesText(b).toUtf8().constData(), host.pausedOn(0) ? "" : "  (did not pause)");
                std::fflush(stdout);
                host.setPauseReasons(0);
                deadline = QDeadlineTimer(20000);
                while (host.pausedOn(0) && !deadline.hasExpired())
                    serve(20);
            }

            QWidget cover;
            cover.setWindowTitle("cover");
            cover.showMaximized();
            deadline = QDeadlineTimer(20000);
            while (!host.pausedOn(0) && !deadline.hasExpired())
                serve(20);
            serve(1000);
            const Figures g = measure(seconds, host.pageOn(0));
            std::printf("%-34s %10.1f %12.1f %10.0f %10.0f %10d %s%s\n",
                        (QString(c.name) + ", covered").toUtf8().constData(), g.cpuPercent, g.ownCpuPercent,
                        g.pssMb, g.ussMb, g.processes, framesText(g).toUtf8().constData(),
                        host.pausedOn(0) ? "" : "  (did not pause)");
            std::fflush(stdout);
            cover.close();
            SetHtmlWallpaperHost(nullptr);
        }
        // Right after ours, so that the machine's drift hits both alike.
        if (c.blank || c.canvas || c.cap != 0 || qEnvironmentVariable("DW_BENCH_PEER") == "0")
            continue;
        Figures p;
        bool peerSeen = false;
        if (!measurePeer(folder, seconds, size, quality, p, peerSeen)) {
            std::printf("%-34s (no peer: apt-get install chromium)\n", "chromium + Ruffle");
            continue;
        }
        std::printf("%-34s %10.1f %12s %10.0f %10.0f %10d %11s%s\n",
                    (QString(c.name) + ", chromium").toUtf8().constData(), p.cpuPercent, "", p.pssMb, p.ussMb,
                    p.processes, "-", peerSeen ? "" : "  (the movie was not seen on the screen)");
        if (!qEnvironmentVariableIsEmpty("DW_BENCH_DETAIL"))
            std::printf("   %s\n", p.perProcess.toUtf8().constData());
        std::printf("%-34s %10.2fx\n", (QString(c.name) + ", ours/chromium").toUtf8().constData(),
                    p.cpuPercent > 0 ? f.cpuPercent / p.cpuPercent : 0.0);
        std::fflush(stdout);
    }
    std::printf("Goals: under 15 %% of a core shown, under 1 %% covered, under 350 MB PSS.\n");
    return 0;
}
