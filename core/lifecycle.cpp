#include "core/lifecycle.h"

#include "core/autosave.h"
#include "core/desktop.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"

#include <QFile>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dw {

TSavedDesktopState SavedDesktopState;

namespace {

std::unique_ptr<TExeClass> g_exe;
bool g_modulesUp = false;

// Qt ends the process with exit() when the display connection is lost, past the normal shutdown.
// Keep what can be kept without a display: the settings and an empty work folder. The wallpaper
// restore needs the desktop and is left out; no message box can be shown any more either.
void endModulesAtExit() {
    if (!g_modulesUp)
        return;
    g_modulesUp = false;
    SetMessagePresenter(nullptr);
    StopOptionsAutosave();
    if (!ProgramDir.isEmpty())
        DeleteFolderTree(ProgramDir + "/advThemes/WorkDir");
    try {
        SaveOptionsIfChanged();
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

} // namespace

void CaptureDesktopState() {
    ActiveDesktop ad;
    COMPONENTSOPT opts{12, false, true};
    ad.GetDesktopItemOptions(opts);
    SavedDesktopState.options = opts;
    const WallpaperInForce w = ReadWallpaperInForce(opts.fActiveDesktop);
    SavedDesktopState.wallpaper = w.wallpaper;
    SavedDesktopState.tile = w.tile;
}

void RestoreDesktopState() {
    ActiveDesktop ad;
    if (SavedDesktopState.options.fActiveDesktop) {
        ad.SetDesktopItemOptions(SavedDesktopState.options);
        ad.SetWallpaper(SavedDesktopState.wallpaper);
        ad.ApplyChanges(AD_APPLY_ALL);
        return;
    }
    ad.SetDesktopItemOptions(SavedDesktopState.options);
    ad.ApplyChanges(AD_APPLY_ALL);
    ApplyClassicWallpaper(SavedDesktopState.wallpaper, SavedDesktopState.tile);
}

void DeleteFolderTree(const QString& folderIn) {
    QString folder = folderIn;
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    for (const FindEntry& e : FindEntries(folder, "*")) {
        const QString path = folder + '/' + e.name;
        const QByteArray native = QFile::encodeName(path);
        if (e.isDirectory && !e.isSymLink) {
            DeleteFolderTree(path);
            ::rmdir(native.constData());
            continue;
        }
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0)
            continue;
        // The owner's write bit is the read-only attribute: such a file stays.
        if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
            continue;
        ::unlink(native.constData());
    }
}

void InitializeModules() {
    LoadOptions();
    StartOptionsAutosave();
    g_modulesUp = true;
    static const bool atExitHooked = std::atexit(endModulesAtExit) == 0;
    (void)atExitHooked;
    RAgent = new TRAgent();
    RegisterShippedComponents(ProgramDir);
    g_exe = std::make_unique<TExeClass>();
    RAgent->ResolutionChanged = [](TRAgent* sender) {
        g_exe->ResolutionChanged(sender);
    };
}

void FinalizeModules() {
    g_modulesUp = false;
    StopOptionsAutosave();
    if (!ProgramDir.isEmpty())
        DeleteFolderTree(ProgramDir + "/advThemes/WorkDir");
    if (RAgent)
        RAgent->ResolutionChanged = nullptr;
    g_exe.reset();
    delete RAgent;
    RAgent = nullptr;
    try {
        SaveOptions();
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

} // namespace dw
