// A picture change as far as the X11 root, against xwallpaper --stretch and feh --bg-scale: each is a
// process started to show a photo stretched to the screen, timed from its start until it has ended
// with the root showing the photo, with the CPU of its whole process tree (its own and that of what it
// waited for). Ours is this program started again with --set: what the program does for a change
// (SetWallpaperFromPicture with the X11 desktop), after a start of its own as the others have one.
// The change inside a program that runs already is timed too. Rounds are interleaved, each in
// another order, and figures are medians. Run it in an X session:
//   tests/player/xsession.sh build/bench/bench_root [rounds=7] [megapixels=24]

#include "bench/pictures/benchsupport.h"
#include "core/options.h"
#include "imagelists/wallpaper.h"
#include "platform/env.h"
#include "platform/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace dw;

namespace {

// What --set does: the private folders of `root`, then one change to `picture`.
int setOnce(const QString& root, const QString& picture) {
    qputenv(env::Home, (root + "/Driftwall").toUtf8());
    qputenv(env::Registry, (root + "/registry").toUtf8());
    qputenv(env::Desktop, "x11");
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    int argc = 1;
    char name[] = "bench_root";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ProgramDir = root + "/Driftwall";
    EnsureDataFolders();
    Options.ilShowType = 0;
    Options.ilDisplType = 0;
    try {
        SetWallpaperFromPicture(picture);
    } catch (const Error& e) {
        std::fprintf(stderr, "the change failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

struct Run {
    double wallMs = 0, cpuMs = 0;
    bool ok = false;
};

// Starts `argv` and waits for it: its wall time, and the CPU of it and of what it waited for.
Run spawnAndWait(const QStringList& args) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Run r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.wallMs = double(t.nsecsElapsed()) / 1e6;
    r.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

QColor rootCentre() {
    QScreen* s = QGuiApplication::primaryScreen();
    const QImage img = s->grabWindow(0, s->size().width() / 2, s->size().height() / 2, 1, 1).toImage();
    return img.isNull() ? QColor() : img.pixelColor(0, 0);
}

bool near(QColor a, QColor b) {
    return a.isValid() && std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "--set")
        return setOnce(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run it in an X session: tests/player/xsession.sh %s\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 7);
    const int megapixels = std::max(1, argc > 2 ? atoi(argv[2]) : 24);
    bench::BenchEnv env; // the change timed in this process, beside the X11 desktop below
    qputenv(env::Desktop, "x11");
    SetDesktopBackend(nullptr);
    QGuiApplication app(argc, argv);
    ProgramDir = env.home();
    EnsureDataFolders();
    Options.ilShowType = 0;
    Options.ilDisplType = 0;

    // A photo-sized picture: a gradient under fine noise, whose middle is a known colour.
    const int h = int(std::sqrt(megapixels * 1e6 * 3 / 4));
    QImage picture(h * 4 / 3, h, QImage::Format_RGB32);
    std::mt19937 gen(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 255 / picture.width(), y * 255 / picture.height(), int(gen() & 0x3f));
    }
    const QString jpeg = env.path("photo.jpg");
    if (!picture.save(jpeg, "JPEG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(jpeg));
        return 1;
    }
    const QColor middle(127, 127, 32);
    picture = QImage();

    struct Tool {
        const char* name;
        QStringList args;
        std::vector<double> wall = {}, cpu = {};
        int missed = 0;
    };
    std::vector<Tool> tools{
        {"Driftwall", {QCoreApplication::applicationFilePath(), "--set", env.root(), jpeg}}};
    for (const auto& [name, program, args] : {std::tuple<const char*, const char*, QStringList>{
                                                  "xwallpaper --stretch", "xwallpaper", {"--stretch"}},
                                              {"feh --bg-scale", "feh", {"--no-fehbg", "--bg-scale"}}}) {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            std::printf("(no %s: apt-get install %s)\n", program, program);
        else
            tools.push_back({name, QStringList{path} + args + QStringList{jpeg}});
    }
    const QString xsetroot = QStandardPaths::findExecutable("xsetroot");
    std::vector<double> inProcess;
    int inProcessMissed = 0;

    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("A %d MP JPEG stretched to the X11 root at %dx%d; %d interleaved rounds, medians\n",
                megapixels, screen.width(), screen.height(), rounds);
    std::fflush(stdout);
    auto grey = [&] {
        if (!xsetroot.isEmpty())
            QProcess::execute(xsetroot, {"-solid", "#808080"});
    };
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool& t = tools[(k + size_t(r)) % tools.size()];
            grey();
            const Run run = spawnAndWait(t.args);
            if (!run.ok || !near(rootCentre(), middle)) {
                ++t.missed;
                continue;
            }
            t.wall.push_back(run.wallMs);
            t.cpu.push_back(run.cpuMs);
        }
        grey();
        QElapsedTimer e;
        e.start();
        try {
            SetWallpaperFromPicture(jpeg);
        } catch (const Error&) {
        }
        const double ms = double(e.nsecsElapsed()) / 1e6;
        if (near(rootCentre(), middle))
            inProcess.push_back(ms);
        else
            ++inProcessMissed;
    }
    const double oursWall = median(tools[0].wall), oursCpu = median(tools[0].cpu);
    std::printf("%-34s %10s %10s %14s\n", "", "wall ms", "CPU ms", "Driftwall/it");
    for (const Tool& t : tools) {
        std::printf("%-34s %10.1f %10.1f", t.name, median(t.wall), median(t.cpu));
        if (&t != &tools[0] && !t.wall.empty())
            std::printf(" %7.2fx wall %5.2fx CPU", oursWall / median(t.wall), oursCpu / median(t.cpu));
        if (t.missed)
            std::printf("   (%d runs failed or did not show the picture)", t.missed);
        std::printf("\n");
    }
    std::printf("%-34s %10.1f", "the change in a running Driftwall", median(inProcess));
    for (size_t k = 1; k < tools.size(); ++k)
        if (!tools[k].wall.empty())
            std::printf("   %.2fx %s", median(inProcess) / median(tools[k].wall), tools[k].name);
    if (inProcessMissed)
        std::printf("   (%d did not show the picture)", inProcessMissed);
    std::printf("\n");
    return 0;
}
