// What a theme costs on KDE Plasma, live in our own wallpaper against the theme's still: the CPU
// share of one core of the program with everything it starts (the frame player and the web
// engine's processes), and of plasmashell, which draws the frames. Run it in a Plasma session,
// for example the headless ones of the tests:
//   tests/desktops/with-desktop.sh plasma build/bench/bench_plasma [seconds=10]
//   tests/desktops/with-desktop.sh wayland_plasma sh -c 'WAYLAND_DISPLAY=$DW_TEST_WAYLAND
//       QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE build/bench/bench_plasma'
// The X server is outside what is counted; on Wayland the compositor (kwin_wayland, which there
// composes every screen with software GL) has a column of its own.
#include "bench/support/processes.h"
#include "core/options.h"
#include "platform/htmlhost.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/support/swf.h"
#include "themes/advThemesUnit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

using namespace dw;
using namespace dw::bench;

namespace {

int processNamed(const char* name) {
    for (int pid : parents().keys())
        if (nameOf(pid) == name)
            return pid;
    return -1;
}

// Proportional memory (PSS) in MB of the processes.
double pssMb(const QList<int>& pids) {
    double kb = 0;
    for (int pid : pids) {
        QFile f(QString("/proc/%1/smaps_rollup").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kb += line.mid(4).trimmed().split(' ').first().toDouble();
    }
    return kb / 1024.0;
}

struct Shares {
    double ours = 0, shell = 0, compositor = 0;
};

// CPU share of one core over `seconds`: ours (this process and all below it), plasmashell's and
// the compositor's (none: -1).
Shares measure(int seconds, int shell, int compositor) {
    const QList<int> ours = family(int(::getpid()));
    QMap<int, qint64> start;
    for (int p : ours)
        start[p] = cpuTicks(p);
    const qint64 shellStart = cpuTicks(shell);
    const qint64 compositorStart = compositor > 0 ? cpuTicks(compositor) : 0;
    QElapsedTimer wall;
    wall.start();
    serve(seconds * 1000);
    qint64 used = 0;
    for (int p : family(int(::getpid())))
        used += cpuTicks(p) - start.value(p, 0);
    const double available = double(::sysconf(_SC_CLK_TCK)) * (wall.elapsed() / 1000.0);
    return {100.0 * used / available, 100.0 * (cpuTicks(shell) - shellStart) / available,
            compositor > 0 ? 100.0 * (cpuTicks(compositor) - compositorStart) / available : 0.0};
}

QString writePage(const QString& folder, QSize size) {
    QDir().mkpath(folder);
    test::SwfMovie m;
    m.stage = size;
    m.background = QColor(30, 60, 120);
    m.boxes.push_back({QRect(0, 0, size.width() / 4, size.height() / 4), QColor(230, 200, 40)});
    for (int i = 0; i < 48; ++i)
        m.frames.push_back(QPoint(i * size.width() / 64, i * size.height() / 64));
    QFile swf(folder + "/movie.swf");
    swf.open(QIODevice::WriteOnly);
    swf.write(m.bytes());
    QFile page(folder + "/index.htm");
    page.open(QIODevice::WriteOnly);
    page.write("<html><head><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}</style>"
               "</head><body><embed src=\"movie.swf\" type=\"application/x-shockwave-flash\" width=\"100%\" "
               "height=\"100%\"></body></html>");
    return page.fileName();
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int shell = processNamed("plasmashell");
    const bool wayland = QGuiApplication::platformName().startsWith("wayland");
    const int compositor = wayland ? processNamed("kwin_wayland") : -1;
    if ((QGuiApplication::platformName() != "xcb" && !wayland) || shell < 0) {
        std::fprintf(stderr, "Run it in a Plasma session: tests/desktops/with-desktop.sh plasma %s\n",
                     argv[0]);
        return 2;
    }
    SetRuffleFolder(QString(DW_STAGE_DIR) + "/ruffle");
    QTemporaryDir tmp;
    ProgramDir = tmp.path();
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QString page = writePage(ThemeWorkDir() + "/1", size);
    std::printf("A theme on Plasma (%s), %d screen(s), the first %dx%d, an animated movie, %d s per figure\n",
                wayland ? "Wayland" : "X11", int(QGuiApplication::screens().size()), size.width(),
                size.height(), seconds);
    std::printf("%-30s %11s %18s %11s %8s %12s %16s\n", "case", "ours %core", "plasmashell %core",
                "kwin %core", "all", "ours PSS MB", "plasmashell PSS");
    const auto row = [&](const char* name) {
        const Shares s = measure(seconds, shell, compositor);
        std::printf("%-30s %11.1f %18.1f %11s %8.1f %12.0f %16.0f\n", name, s.ours, s.shell,
                    compositor > 0 ? QByteArray::number(s.compositor, 'f', 1).constData() : "-",
                    s.ours + s.shell + s.compositor, pssMb(family(int(::getpid()))), pssMb({shell}));
        std::fflush(stdout);
    };
    {
        // On Wayland the program's own choice; on X11 as when plasmashell's desktop hides our windows.
        WallpaperHost host(wayland ? WallpaperHost::Mode::Auto : WallpaperHost::Mode::Windows);
        host.setPlasmaPlayer(QString(DW_STAGE_DIR) + "/driftwall-plasma",
                             QString(DW_STAGE_DIR) + "/plasma/driftwall");
        SetHtmlWallpaperHost(&host);
        bool shown = false;
        QObject::connect(&host, &WallpaperHost::pageShown, [&] { shown = true; });
        host.showPage(page);
        if (!serveUntil([&] { return shown; }, 60000) || !host.usesPlasma()) {
            std::fprintf(stderr, "the theme did not play in Plasma's wallpaper (%s)\n",
                         host.shownAs().toUtf8().constData());
            return 1;
        }
        serve(2000);
        row("live (our wallpaper)");
        host.setFrameRateCap(15);
        shown = false;
        serveUntil([&] { return shown; }, 60000);
        serve(2000);
        row("live, capped at 15 fps");
        host.setLocked(true);
        serveUntil([&] { return host.shownAs() == "paused: locked"; }, 10000);
        serve(1000);
        row(host.shownAs() == "paused: locked" ? "live, paused (locked)" : "live, NOT paused");
        SetHtmlWallpaperHost(nullptr);
    }
    {
        WallpaperHost host(WallpaperHost::Mode::Still);
        SetHtmlWallpaperHost(&host);
        bool set = false;
        QObject::connect(&host, &WallpaperHost::stillSet, [&](bool ok) { set = ok; });
        host.showPage(page);
        if (!serveUntil([&] { return set; }, 60000)) {
            std::fprintf(stderr, "the still was not set\n");
            return 1;
        }
        serve(2000);
        row("still (org.kde.image)");
        SetHtmlWallpaperHost(nullptr);
    }
    return 0;
}
