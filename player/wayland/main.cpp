// driftwall-wayland [PAGE [FOLDER...]]: plays a theme's start page on the background layer of every
// output of the Wayland compositor in WAYLAND_DISPLAY; the page may read the FOLDERs. Started and
// ended (SIGTERM, or the end of its input) by the program, which tells it more on its input, one
// JSON object a line (LayerPlayer::command). Exit status: 0 ended, 3 no layer shell there, 4 the
// compositor went away.
#include "player/wayland/layerplayer.h"
#include "player/webengine.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own Chromium frees one of its objects through a base without a matching size
// (in ~WebContentsAdapter); that one check is off, every other stays.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv) {
    // The frames go to our own Wayland connection.
    const int sfd = dw::PrepareOffscreenPlayer();
    QApplication app(argc, argv);
    // It ends when told to, not when the last page goes (a page that stopped, or none yet).
    app.setQuitOnLastWindowClosed(false);
    dw::wayland::LayerPlayer player;
    if (argc > 1) {
        QStringList allowed;
        for (int i = 2; i < argc; ++i)
            allowed << QString::fromLocal8Bit(argv[i]);
        player.show(QString::fromLocal8Bit(argv[1]), allowed);
    }
    if (!player.start())
        return 3;
    int status = 0;
    QObject::connect(&player, &dw::wayland::LayerPlayer::lost, &app, [&] {
        status = 4;
        app.quit();
    });
    QObject::connect(&player, &dw::wayland::LayerPlayer::ended, &app, &QApplication::quit);
    player.listen(STDIN_FILENO);
    QSocketNotifier stopped(sfd, QSocketNotifier::Read);
    QObject::connect(&stopped, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    app.exec();
    return status;
}
