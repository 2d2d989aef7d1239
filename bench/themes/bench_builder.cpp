// The builder packing a large movie: how long the whole build takes, and how long the thread that
// serves the window and the command socket is kept from its events while a build runs beside it
// (a 5 ms timer on that thread; its longest gap is the longest wait a click or --status would see).
// Usage: bench_builder [megabytes=100] [runs=3] [folder]
// The movie is random bytes after a Flash header, the worst case for the compression. Everything
// is made in a temporary folder (below `folder` when given) and removed at the end.

#include "core/options.h"
#include "platform/files.h"
#include "themes/builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir tmp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + "/bench_builder-XXXXXX" : QString());
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    dw::ProgramDir = tmp.path() + "/Driftwall";
    QDir().mkpath(dw::ProgramDir + "/advThemes/WorkDir");

    QByteArray movie(qsizetype(megabytes) << 20, '\0');
    std::mt19937 random(24);
    for (qsizetype i = 0; i + 4 <= movie.size(); i += 4) {
        const quint32 r = random();
        std::memcpy(movie.data() + i, &r, 4);
    }
    std::memcpy(movie.data(), "FWS\x06\x1e\x00\x00\x00", 8);
    const QString moviePath = tmp.path() + "/movie.swf";
    dw::WriteFileAtomic(moviePath, movie);
    movie.clear();

    dw::ThemeBuild build;
    build.movie = moviePath;
    build.name = "Bench";
    build.colour = "#000000";

    std::printf("movie: %d MiB of random bytes; %d runs\n", megabytes, runs);
    std::printf("run  build s  longest event-loop gap ms  progress steps  longest step ms\n");
    for (int run = 1; run <= runs; ++run) {
        std::atomic_bool done{false};
        std::atomic<qint64> steps{0}, longestStep{0};
        QElapsedTimer total, step;
        total.start();
        step.start();
        dw::BuildMonitor monitor;
        monitor.progress = [&](double) {
            ++steps;
            longestStep = std::max<qint64>(longestStep, step.restart());
        };
        qint64 built = 0;
        std::thread worker([&] {
            dw::BuildTheme(build, monitor);
            built = total.elapsed();
            done = true;
        });
        qint64 longestGap = 0;
        QElapsedTimer gap;
        gap.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, gap.restart());
            if (done)
                app.quit();
        });
        tick.start(5);
        app.exec();
        worker.join();
        std::printf("%3d  %7.2f  %25lld  %14lld  %15lld\n", run, built / 1000.0, (long long)longestGap,
                    (long long)steps.load(), (long long)longestStep.load());
    }
    return 0;
}
