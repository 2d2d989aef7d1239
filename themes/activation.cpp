#include "themes/advThemesUnit.h"

#include "core/desktop.h"
#include "core/lifecycle.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "themes/previews.h"
#include "themes/serving.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace dw {

namespace {

bool g_running = false;
std::optional<QString> g_pending;
// The work folder of the page this module last put on the desktop.
QString g_shownFolder;

std::mutex g_hookMutex;
std::function<void(const QString&)> g_hook;

void callHook(const QString& member) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(member);
}

// Unpacks on a worker thread while this (the main) thread goes on serving events.
void unpackServingEvents(const QString& package, const QString& folder) {
    RunServingEvents([&](const std::atomic<bool>& cancel) { UnpackPackage(package, folder, {}, &cancel, callHook); });
}

void removeFolder(const QString& folder) {
    DeleteFolderTree(folder);
    ::rmdir(QFile::encodeName(folder).constData());
}

void activateOnce(const QString& path) {
    if (!IsActiveDesktopAvailable() || !IsFlashAvailable()) {
        // A timer's tick that held the box back does not open the help again either.
        if (MessageBox("Error: ActiveDesktop or ShockWave ActiveX not found.", CaptionVelliqError,
                       MessageIcon::Error) &&
            ShellOpen(ProgramDir + BackslashesToSlashes(HelpFileName)) == ShellResult::FileNotFound)
            MessageBox("Help file not found", CaptionVelliq, MessageIcon::Error);
        return;
    }
    const QString workDir = ThemeWorkDir();
    ForceDirectories(workDir);
    const QString folder = CreateTickFolder(workDir);
    unpackServingEvents(path, folder);

    QString page;
    try {
        page = ThemeStartPage(folder, path);
    } catch (const Error&) {
        removeFolder(folder);
        throw;
    }
    ShowHtmlWallpaper(page);

    // Only the copy on the desktop is needed; earlier ones would pile up over a long run.
    if (!g_shownFolder.isEmpty() && g_shownFolder != folder && g_shownFolder.startsWith(workDir + '/'))
        removeFolder(g_shownFolder);
    g_shownFolder = folder;
}

} // namespace

QString ThemeWorkDir() {
    return ProgramDir + "/advThemes/WorkDir";
}

bool ThemeActivationRunning() {
    return g_running;
}

void SetActivationUnpackHook(std::function<void(const QString& member)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void ActivateTheme(const QString& path) {
    if (g_running) {
        g_pending = path;
        return;
    }
    g_running = true;
    struct Reset {
        ~Reset() {
            g_running = false;
            g_pending.reset();
        }
    } reset;
    QString next = path;
    for (;;) {
        try {
            activateOnce(next);
        } catch (const Error& e) {
            if (!g_pending)
                throw;
            // A newer request is waiting: report this failure and go on with it.
            ReportError(e.text());
        }
        if (!g_pending)
            return;
        next = *g_pending;
        g_pending.reset();
    }
}

} // namespace dw
