#include "app/singlecopy.h"
#include "player/webengine.h"
#include "ui/about.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/style.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own Chromium frees one of its objects through a base without a matching size
// (in ~WebContentsAdapter); that one check is off, every other stays.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QtMessageHandler g_qtMessages = nullptr;

// Qt ends the process when no platform plugin can open the display; say what that means first.
void sayWhyNoWindow(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && message.contains("platform plugin")) {
        std::fprintf(stderr,
                     "Driftwall cannot open its window: no way to reach this desktop's display works "
                     "(DISPLAY=\"%s\", WAYLAND_DISPLAY=\"%s\").\n"
                     "On Wayland it needs Qt's Wayland plugin (Debian: qt6-wayland); on X11 a running "
                     "X server. Qt said: %s\n",
                     qgetenv("DISPLAY").constData(), qgetenv("WAYLAND_DISPLAY").constData(),
                     qPrintable(message));
        std::fflush(stderr);
        std::_Exit(2);
    }
    if (g_qtMessages)
        g_qtMessages(type, context, message);
}

} // namespace

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt's notes on normal use say nothing the user can act on: the web engine lists its settings at
// start and says when it has no GPU, and xcb mentions each request of the window manager it leaves to others
// (the minimise request KWin's protocol adds, sent on every hide). Real problems still reach stderr, and
// QT_LOGGING_RULES can bring the rest back.
void QuietenQt() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    g_qtHandler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (qstrcmp(context.category, "qt.qpa.xcb") == 0 && text.contains("Unhandled client message") &&
                text.contains("_KDE_WM_CHANGE_STATE"))
                return;
            // Without a GPU the engine draws in software, as it should, and X11 is given no GL at all
            // (a choice made at start): nothing to tell.
            const QString line = text.trimmed();
            if (line == QLatin1String("No suitable graphics backend found") ||
                (qEnvironmentVariable("QT_XCB_GL_INTEGRATION") == QLatin1String("none") &&
                 line.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"))))
                return;
            // As root the engine's sandbox is switched off by us (the engine refuses to start otherwise).
            if (text == QLatin1String("Sandboxing disabled by user."))
                return;
            if (g_qtHandler)
                g_qtHandler(type, context, text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        });
}

} // namespace

int main(int argc, char** argv) {
    // Help, version and commands for the running copy need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const dw::CommandLine commandLine = dw::ParseCommandLine(arguments);
    dw::InstanceLock instanceLock;
    if (const std::optional<int> done = dw::HandCommandLineOver(commandLine, instanceLock))
        return *done;

    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "Driftwall needs a graphical desktop, and none was found (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\n"
                     "Start it from your desktop session, or run it headless:\n"
                     "  QT_QPA_PLATFORM=offscreen DRIFTWALL_SCREEN=1920x1080 %s\n",
                     argc > 0 ? argv[0] : "driftwall");
        return 2;
    }

    QuietenQt();
    dw::PrepareWebEngine();
    g_qtMessages = qInstallMessageHandler(sayWhyNoWindow);
    dw::GuardedApplication app(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    app.setQuitOnLastWindowClosed(false);
    dw::ApplyDriftwallStyle(app);
    dw::InstallMessageDialogs();

    dw::DriftwallApplication driftwall;
    // Ends after the shutdown below, so a held --quit connection closes once the settings are saved.
    std::unique_ptr<dw::CommandService> commands;
    dw::InstallStartWindows(driftwall);
    int rc = 1;
    if (driftwall.startUp()) {
        commands = std::make_unique<dw::CommandService>(driftwall);
        commands->listen();
        if (commandLine.command == dw::Command::Show)
            commands->run(dw::Command::Show);
        rc = driftwall.exec();
    }
    driftwall.shutDown();
    return rc;
}
