// driftwall-plasma [--fps N] SOCKET PAGE [FOLDER...]: plays a theme's start page for Driftwall's
// Plasma wallpaper, which connects to SOCKET; the page may read the FOLDERs and draws N frames a
// second at most. Started and ended (SIGTERM, or its input closed) by the program, which writes
// "pause" and "play" lines to its input (each answered by "paused" or "playing") and
// "health BUSYSHARE BUSYMS MEMORYBYTES AGAINMS CHECKMS" (RendererHealth). It writes "shown" once a
// wallpaper took a frame, "stopped" when the page died twice within AGAINMS, and "covered" when
// every wallpaper's screen is under a maximised or full-screen window ("uncovered" when that
// ends). Exit status: 0 ended, 2 wrong use, 3 no socket.
#include "player/plasma/frameplayer.h"
#include "player/webengine.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own Chromium frees one of its objects through a base without a matching size
// (in ~WebContentsAdapter); that one check is off, every other stays.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv) {
    int first = 1;
    int fps = 0;
    if (argc > 2 && std::strcmp(argv[1], "--fps") == 0) {
        fps = std::atoi(argv[2]);
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: driftwall-plasma [--fps N] SOCKET PAGE [FOLDER...]\n");
        return 2;
    }
    // Plasma draws the frames of the page that plays here.
    const int sfd = dw::PrepareOffscreenPlayer();
    QApplication app(argc, argv);
    // It ends when told to, not when the last page goes (a page that stopped, or none yet).
    app.setQuitOnLastWindowClosed(false);
    QStringList allowed;
    for (int i = first + 2; i < argc; ++i)
        allowed << QString::fromLocal8Bit(argv[i]);
    dw::plasma::FramePlayer player(QString::fromLocal8Bit(argv[first]),
                                   QString::fromLocal8Bit(argv[first + 1]), allowed);
    player.setFrameRateCap(fps);
    if (!player.listen())
        return 3;
    QObject::connect(&player, &dw::plasma::FramePlayer::shown, &app, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    });
    QObject::connect(&player, &dw::plasma::FramePlayer::stopped, &app, [] {
        std::fputs("stopped\n", stdout);
        std::fflush(stdout);
    });
    QObject::connect(&player, &dw::plasma::FramePlayer::coveredChanged, &app, [](bool all) {
        std::fputs(all ? "covered\n" : "uncovered\n", stdout);
        std::fflush(stdout);
    });
    QSocketNotifier stopped(sfd, QSocketNotifier::Read);
    QObject::connect(&stopped, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    // The program's word, a line at a time; its end (the program is gone) ends the player.
    QByteArray said;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char data[256];
        const ssize_t n = ::read(STDIN_FILENO, data, sizeof data);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        said.append(data, int(n));
        int nl;
        while ((nl = said.indexOf('\n')) >= 0) {
            const QByteArray line = said.left(nl).trimmed();
            said.remove(0, nl + 1);
            if (line == "pause" || line == "play") {
                player.setPaused(line == "pause");
                std::fputs(player.paused() ? "paused\n" : "playing\n", stdout);
                std::fflush(stdout);
            } else if (dw::RendererHealth h;
                       line.startsWith("health ") && dw::RendererHealth::fromWords(line.mid(7), &h)) {
                player.setHealth(h);
            } else if (!line.isEmpty()) {
                std::fprintf(stderr, "driftwall-plasma: not understood: %s\n", line.left(200).constData());
            }
        }
        if (said.size() > 256)
            said.clear();
    });
    app.exec();
    return 0;
}
