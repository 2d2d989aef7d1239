#include "core/lifecycle.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/shutdown.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"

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
    dw::InstallMessageDialogs();

    // A shutdown query before the window exists ends the start-up once the window is there.
    dw::ShutdownQuery shutdown;
    dw::TfMain* mainWindow = nullptr;
    bool shutdownRequested = false;
    QObject::connect(&shutdown, &dw::ShutdownQuery::shutdownRequested, [&](int) {
        shutdownRequested = true;
        if (mainWindow)
            mainWindow->close();
    });

    try {
        dw::InitializeModules();
    } catch (const dw::Error& e) {
        dw::ReportError(e.text());
        return 1;
    }

    try {
        dw::CaptureDesktopState();
    } catch (const dw::Error& e) {
        dw::ReportError(e.text());
        dw::FinalizeModules();
        return 1;
    }

    QApplication::setApplicationName(dw::ApplicationTitle);
    QApplication::setApplicationDisplayName(dw::ApplicationTitle);

    int rc = 0;
    {
        dw::TfMain main;
        mainWindow = &main;
        // No task-bar entry: the program lives in the tray.
        main.setWindowFlag(Qt::Tool, true);
        if (dw::Options.FirstRun)
            main.show();
        if (shutdownRequested)
            QMetaObject::invokeMethod(&main, &QWidget::close, Qt::QueuedConnection);
        rc = app.exec();
        mainWindow = nullptr;
    }

    try {
        dw::RestoreDesktopState();
    } catch (const dw::Error& e) {
        dw::ReportError(e.text());
    }
    dw::FinalizeModules();
    return rc;
}
