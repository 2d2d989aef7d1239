#include "ui/about.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/style.h"

#include <QApplication>

#include <cstdio>

namespace {

bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "Driftwall needs a graphical desktop, and none was found (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\n"
                     "Start it from your desktop session, or run it headless:\n"
                     "  QT_QPA_PLATFORM=offscreen DRIFTWALL_SCREEN=1920x1080 %s\n",
                     argc > 0 ? argv[0] : "driftwall");
        return 2;
    }

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    dw::ApplyDriftwallStyle(app);
    dw::InstallMessageDialogs();

    dw::DriftwallApplication driftwall;
    dw::InstallStartWindows(driftwall);
    int rc = 1;
    if (driftwall.startUp())
        rc = driftwall.exec();
    driftwall.shutDown();
    return rc;
}
