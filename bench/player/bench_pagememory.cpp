// Whether the memory a theme's page took is given back when the page goes: the program's own
// process (RSS and PSS) and the whole family with the web engine's processes, before a page, while
// it is shown and after it was taken away, a few rounds in a row. Run it in an X session:
//   tests/player/xsession.sh build/bench/bench_pagememory [rounds=3]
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
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace dw;
using namespace dw::bench;

namespace {

// The PSS of this process and every process below it, in kB.
qint64 familyPssKb() {
    // PSS divides a shared page among the processes that map it, so the sum counts it once, where
    // a sum of RSS would count it in each of them.
    qint64 kb = 0;
    for (int pid : family())
        kb += pssKb(pid);
    return kb;
}

// All in MB: rss and pss are for this process alone, family is the PSS of it and its descendants
// together.
struct Memory {
    double rss, pss, family;
};

Memory now() {
    return {rollupKb(::getpid(), "Rss:") / 1024.0, rollupKb(::getpid(), "Pss:") / 1024.0,
            familyPssKb() / 1024.0};
}

// Writes index.htm and, if a movie is given, movie.swf, the name the embed tag asks for. Returns
// the path of index.htm, or an empty string if a file cannot be opened or written. Both files are
// closed, and so flushed, by the time the caller has the path.
QString write(const QString& folder, const QByteArray& html, const test::SwfMovie* movie = nullptr) {
    QDir().mkpath(folder);
    QFile page(folder + "/index.htm");
    if (!page.open(QIODevice::WriteOnly) || page.write(html) < 0)
        return QString();
    if (movie) {
        QFile swf(folder + "/movie.swf");
        if (!swf.open(QIODevice::WriteOnly) || swf.write(movie->bytes()) < 0)
            return QString();
    }
    return page.fileName();
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "Run it in an X session: tests/player/xsession.sh %s\n", argv[0]);
        return 2;
    }
    SetRuffleFolder(QString(DW_STAGE_DIR) + "/ruffle");
    QTemporaryDir tmp;
    ProgramDir = tmp.path();
    const QSize size = QGuiApplication::primaryScreen()->size();

    test::SwfMovie movie;
    movie.stage = size;
    movie.background = QColor(30, 60, 120);
    movie.boxes.push_back({QRect(0, 0, size.width() / 4, size.height() / 4), QColor(200, 40, 60)});
    // The points run from the corner to 47/96 of the screen: at a width of 1920 the last x is 47 *
    // 1920 / 96 = 940.
    for (int i = 0; i < 48; ++i)
        movie.frames.push_back(QPoint(i * size.width() / 96, i * size.height() / 96));
    const struct {
        const char* name;
        QByteArray html;
        bool withMovie;
    } cases[] = {
        {"animated movie",
         "<html><body style=\"margin:0\"><embed src=\"movie.swf\" type=\"application/x-shockwave-flash\" "
         "width=\"100%\" height=\"100%\"></body></html>",
         true},
        {"10000 iframes",
         "<html><body><script>for (var i = 0; i < 10000; ++i) document.body.appendChild("
         "document.createElement('iframe'));</script></body></html>",
         false},
    };
    std::printf(
        "The program's own memory (RSS, PSS) and with the web engine's processes (all PSS), MB, %dx%d\n",
        size.width(), size.height());
    std::printf("%-16s %5s %-8s %8s %8s %10s\n", "case", "round", "when", "RSS", "PSS", "all PSS");
    WallpaperHost host(WallpaperHost::Mode::Windows);
    SetHtmlWallpaperHost(&host);
    bool shown = false;
    QObject::connect(&host, &WallpaperHost::pageShown, [&] { shown = true; });
    auto print = [](const char* name, int round, const char* when, Memory m) {
        std::printf("%-16s %5d %-8s %8.0f %8.0f %10.0f\n", name, round, when, m.rss, m.pss, m.family);
        std::fflush(stdout);
    };
    // The base for the later figures: the host is in place, but no page has been shown.
    serve(1000);
    print("no page yet", 0, "", now());
    // Counts on across both cases, so each page gets a folder of its own: with 3 rounds the movie
    // uses 1 to 3 and the iframes 4 to 6.
    int tick = 1;
    for (const auto& c : cases) {
        for (int r = 1; r <= rounds; ++r) {
            // Must come before showPage: the true left by the previous round would end the wait
            // below at once.
            shown = false;
            host.showPage(write(ThemeWorkDir() + '/' + QString::number(tick++), c.html,
                                c.withMovie ? &movie : nullptr));
            QDeadlineTimer deadline(60000);
            while (!shown && !deadline.hasExpired())
                serve(20);
            serve(3000);
            print(c.name, r, "shown", now());
            host.hidePage();
            // The same pause as before the "shown" figure, so both are taken equally long after
            // the change. Memory that is not given back shows as "gone" figures that rise from
            // round to round.
            serve(3000);
            print(c.name, r, "gone", now());
        }
    }
    return 0;
}
