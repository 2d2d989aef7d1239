// What a theme costs on Wayland, against the X11 host playing the same movie in the same run: the
// CPU share of one core of the player (our Wayland player process and the web engine's processes
// below it; on X11 the program and its engine processes) and of the display server (a headless
// sway with its software renderer; Xvfb), the frames handed over and the pixels damaged a second,
// and the player's memory (PSS). The animated movie is bench_player's, measured shown and paused on
// battery, X11 and Wayland in turn so that the machine's drift hits both alike. Run it in an X
// session at the size to measure (sway's output takes the same size):
//   DW_XVFB_SIZE=1920x1080 tests/player/xsession.sh build/bench/bench_wayland [seconds=10]
// As root, sway runs as nobody (it refuses root). The Wayland player is also measured under a
// full-screen window that draws nothing and under one that draws all the time (the tests'
// wayland_window, or DW_BENCH_WINDOW=path), with the paints of its page a second beside: a covered
// page should draw nothing. Where kwin_wayland runs (a session bus: xsession.sh starts one), the
// same three on a headless KWin (software GL).
// DW_BENCH_PLAYER=path plays with another build of the Wayland player (beside a staged Ruffle).
#include "bench/support/processes.h"
#include "core/options.h"
#include "player/pausereasons.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/support/headlesskwin.h"
#include "tests/support/headlesssway.h"
#include "tests/support/swf.h"
#include "themes/advThemesUnit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using namespace dw::bench;

namespace {

// Our X server: the Xvfb that the session script started beside the command it runs (us).
int ourXvfb() {
    const QMap<int, int> parent = parents();
    QList<int> ancestors;
    for (int p = int(::getppid()); p > 1; p = parent.value(p, 0))
        ancestors << p;
    for (auto it = parent.begin(); it != parent.end(); ++it)
        if (ancestors.contains(it.value()) && nameOf(it.key()) == "Xvfb")
            return it.key();
    return 0;
}

struct Share {
    double player = 0, server = 0; // CPU % of one core
    double pssMb = 0;
    double seconds = 0;
};

// The CPU shares of the player's processes (below `player`, `exclude` and its own left out) and of
// the display server over `seconds`, and the player's PSS after.
Share measure(int seconds, int player, int server, int exclude = 0) {
    auto players = [&] {
        QList<int> out;
        const QList<int> below = exclude ? family(exclude) : QList<int>();
        for (int p : family(player))
            if (!below.contains(p))
                out << p;
        return out;
    };
    const QList<int> pids = players();
    QMap<int, qint64> start;
    for (int p : pids)
        start[p] = cpuTicks(p);
    const qint64 serverStart = cpuTicks(server);
    QElapsedTimer wall;
    wall.start();
    serve(seconds * 1000);
    Share s;
    s.seconds = wall.elapsed() / 1000.0;
    const double available = double(::sysconf(_SC_CLK_TCK)) * s.seconds;
    qint64 ticks = 0;
    for (int p : pids)
        ticks += cpuTicks(p) - start.value(p);
    s.player = 100.0 * double(ticks) / available;
    s.server = 100.0 * double(cpuTicks(server) - serverStart) / available;
    for (int p : players())
        s.pssMb += pssKb(p) / 1024.0;
    return s;
}

struct Handed {
    quint64 frames = 0, pixels = 0, paints = 0;
};

Handed handed(WallpaperHost& host) {
    Handed h;
    bool answered = false;
    auto c = QObject::connect(&host, &WallpaperHost::layerFrames,
                              [&](quint64 f, quint64 p, quint64, quint64 paints) {
                                  h = {f, p, paints};
                                  answered = true;
                              });
    host.askLayerFrames();
    serveUntil([&] { return answered; }, 10000);
    QObject::disconnect(c);
    return h;
}

// bench_player's animated movie: a box moving on every frame over a stage with a box that stays.
QString writeMovie(const QString& folder, QSize size) {
    QDir().mkpath(folder);
    test::SwfMovie m;
    m.stage = size;
    m.frameRate = 24;
    m.background = QColor(30, 60, 120);
    m.boxes.push_back({QRect(0, 0, size.width() / 4, size.height() / 4), QColor(230, 200, 40)});
    m.boxes.push_back({QRect(size.width() / 2, size.height() / 2, size.width() / 3, size.height() / 3),
                       QColor(200, 40, 60)});
    for (int i = 0; i < 48; ++i)
        m.frames.push_back(QPoint(i * size.width() / 64, i * size.height() / 64));
    QFile swf(folder + "/movie.swf");
    swf.open(QIODevice::WriteOnly);
    swf.write(m.bytes());
    QFile page(folder + "/index.htm");
    page.open(QIODevice::WriteOnly);
    page.write("<html><head><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}</style>"
               "</head><body><object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" width=\"100%\" "
               "height=\"100%\"><param name=movie value=\"movie.swf\"><param name=quality value=high>"
               "<embed src=\"movie.swf\" quality=high type=\"application/x-shockwave-flash\" width=\"100%\" "
               "height=\"100%\"></embed></object></body></html>");
    return page.fileName();
}

void row(const QString& name, const Share& s, const char* server, const QString& frames,
         const char* note = "") {
    std::printf("%-52s %10.1f %6s %6.1f %10.0f %30s%s\n", name.toUtf8().constData(), s.player, server,
                s.server, s.pssMb, frames.toUtf8().constData(), note);
    std::fflush(stdout);
}

// The Wayland player on the compositor in WAYLAND_DISPLAY (`server`, pid `serverPid`): shown, or
// paused on battery; shown, also under a full-screen window (`window`, the tests' tool) that draws
// nothing and under one that draws all the time.
void measureLayers(const QString& on, const QString& helper, const QString& page, const char* server,
                   int serverPid, const QString& window, bool battery, int seconds) {
    WallpaperHost host(WallpaperHost::Mode::Layers);
    host.setLayerPlayer(helper);
    bool shown = false;
    QObject::connect(&host, &WallpaperHost::pageShown, [&] { shown = true; });
    host.showPage(page);
    serveUntil([&] { return shown; });
    serve(2000);
    if (battery) {
        host.setPauseReasons(PausedOnBattery);
        serveUntil([&] { return host.pauseReasons() == PausedOnBattery; }, 20000);
        serve(1000);
    }
    const int pid = host.layerProcess() ? int(host.layerProcess()->processId()) : 0;
    auto figure = [&](const QString& name, const char* note) {
        const Handed before = handed(host);
        const Share s = measure(seconds, pid, serverPid);
        const Handed after = handed(host);
        const QString frames = QString("%1, %2, %3")
                                   .arg((after.frames - before.frames) / s.seconds, 0, 'f', 1)
                                   .arg((after.pixels - before.pixels) / s.seconds / 1e6, 0, 'f', 2)
                                   .arg((after.paints - before.paints) / s.seconds, 0, 'f', 1);
        row(on + ", " + name, s, server, frames, note);
    };
    figure(battery ? "on battery" : "shown", shown ? "" : "  (not shown)");
    if (battery || window.isEmpty())
        return;
    for (const bool draws : {false, true}) {
        QProcess full;
        QStringList args{"#808080", "full", "fullscreen"};
        if (draws)
            args << "frames";
        full.setStandardOutputFile(QProcess::nullDevice());
        full.start(window, args);
        serveUntil([&] { return host.shownAs() == "paused: covered"; }, 20000);
        serve(1000);
        figure(draws ? "full-screen window, drawing" : "full-screen window",
               host.shownAs() == "paused: covered" ? "" : "  (not paused)");
        full.kill();
        full.waitForFinished(5000);
        serveUntil([&] { return host.shownAs() == "live"; }, 20000);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "Run it in an X session: DW_XVFB_SIZE=1920x1080 tests/player/xsession.sh %s\n",
                     argv[0]);
        return 2;
    }
    SetRuffleFolder(QString(DW_STAGE_DIR) + "/ruffle");
    // DW_BENCH_PLAYER: another build of the Wayland player to compare.
    const QString helper = qEnvironmentVariableIsEmpty("DW_BENCH_PLAYER")
                               ? QString(DW_STAGE_DIR) + "/driftwall-wayland"
                               : qEnvironmentVariable("DW_BENCH_PLAYER");
    if (RuffleFolder().isEmpty() || !QFileInfo(helper).isExecutable()) {
        std::fprintf(stderr, "Ruffle or the Wayland player is not staged in %s\n", DW_STAGE_DIR);
        return 2;
    }
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ProgramDir = tmp.path();
    const QSize size = QGuiApplication::primaryScreen()->size();
    const int xvfb = ourXvfb();
    test::HeadlessSway sway;
    const QString why = sway.start(size);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "no headless sway: %s\n", why.toUtf8().constData());
        return 2;
    }
    qputenv("WAYLAND_DISPLAY", sway.wayland().toUtf8());
    const int swayPid = int(sway.process().processId());

    std::printf("Wayland player against the X11 host, %dx%d, animated movie at 24 fps, %d s per figure\n",
                size.width(), size.height(), seconds);
    std::printf("%-52s %10s %6s %6s %10s %30s\n", "case", "player CPU", "server", "CPU", "PSS MB",
                "frames/s, damage Mpx/s, paints/s");
    const QString x11Page = writeMovie(ThemeWorkDir() + "/x11", size);
    const QString wlPage = writeMovie(ThemeWorkDir() + "/wayland", size);
    const QString window = qEnvironmentVariableIsEmpty("DW_BENCH_WINDOW")
                               ? QString(DW_WINDOW_TOOL)
                               : qEnvironmentVariable("DW_BENCH_WINDOW");
    for (const bool battery : {false, true}) {
        {
            WallpaperHost host(WallpaperHost::Mode::Windows);
            bool shown = false;
            QObject::connect(&host, &WallpaperHost::pageShown, [&] { shown = true; });
            host.showPage(x11Page);
            serveUntil([&] { return shown; });
            serve(2000); // past the page's start-up work
            if (battery) {
                host.setPauseReasons(PausedOnBattery);
                serveUntil([&] { return host.pausedOn(0); }, 20000);
                serve(1000);
            }
            const Share s = measure(seconds, int(::getpid()), xvfb);
            row(battery ? "X11 host, on battery" : "X11 host, shown", s, "Xvfb", "-",
                shown ? "" : "  (not shown)");
        }
        measureLayers("Wayland player", helper, wlPage, "sway", swayPid, window, battery, seconds);
    }
    sway.stop();

    // KWin's virtual output, composited in software GL as the tests run it.
    test::HeadlessKWin kwin;
    const QString noKWin = kwin.start(size);
    if (!noKWin.isEmpty()) {
        std::printf("(no KWin: %s)\n", noKWin.left(200).toUtf8().constData());
        return 0;
    }
    qputenv("WAYLAND_DISPLAY", kwin.wayland().toUtf8());
    measureLayers("Wayland player on KWin", helper, wlPage, "kwin", int(kwin.process().processId()), window,
                  false, seconds);
    return 0;
}
