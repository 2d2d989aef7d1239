#include "core/lifecycle.h"

#include "core/autosave.h"
#include "core/desktop.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/htmlhost.h"
#include "platform/messages.h"
#include "platform/registry.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    SetNoticePresenter(nullptr);
    StopOptionsAutosave();
    if (!ProgramDir.isEmpty())
        DeleteFolderTree(ProgramDir + "/advThemes/WorkDir");
    try {
        SaveOptionsIfChanged();
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

QJsonObject storedCapture() {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    const QString text = key ? key->readString(kCapturedDesktopValue).value_or(QString()) : QString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

void storeCapture(const QJsonObject& captured) {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
    key->writeString(kCapturedDesktopValue,
                     QString::fromUtf8(QJsonDocument(captured).toJson(QJsonDocument::Compact)));
    key->close();
}

// The real desktop's wallpaper. When it shows a picture of ours, an earlier run ended without its
// restore: the user's own wallpaper is the one that run kept.
QJsonObject captureRealDesktop() {
    DesktopBackend& backend = CurrentDesktopBackend();
    QJsonObject captured;
    try {
        captured = backend.capture();
    } catch (const Error& e) {
        ReportError(e.text());
        return {};
    }
    if (captured.isEmpty())
        return {};
    const QJsonObject stored = storedCapture();
    if (captured.value("ours").toBool() && stored.value("desktop") == captured.value("desktop"))
        return stored;
    storeCapture(captured);
    return captured;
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
    SavedDesktopState.desktop = captureRealDesktop();
}

void RestoreDesktopState() {
    {
        // With the real desktop's own wallpaper captured, the saved values go back to the
        // registry only; the desktop gets its own wallpaper below, without a flash of the old one.
        std::optional<DesktopRefreshPause> pause;
        if (!SavedDesktopState.desktop.isEmpty())
            pause.emplace();
        ActiveDesktop ad;
        if (SavedDesktopState.options.fActiveDesktop) {
            ad.SetDesktopItemOptions(SavedDesktopState.options);
            ad.SetWallpaper(SavedDesktopState.wallpaper);
            ad.ApplyChanges(AD_APPLY_ALL);
        } else {
            ad.SetDesktopItemOptions(SavedDesktopState.options);
            ad.ApplyChanges(AD_APPLY_ALL);
            ApplyClassicWallpaper(SavedDesktopState.wallpaper, SavedDesktopState.tile);
        }
    }
    if (SavedDesktopState.desktop.isEmpty())
        return;
    CurrentDesktopBackend().restore(SavedDesktopState.desktop);
    // A theme stays on the screen until the user's own wallpaper is back under it.
    if (!SavedDesktopState.options.fActiveDesktop)
        if (HtmlWallpaperHost* host = CurrentHtmlWallpaperHost())
            host->hidePage();
}

void DiscardDesktopCapture() {
    if (SavedDesktopState.desktop.isEmpty())
        return;
    CurrentDesktopBackend().discard(SavedDesktopState.desktop);
    SavedDesktopState.desktop = {};
    if (auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false)) {
        key->deleteValue(kCapturedDesktopValue);
        key->close();
    }
}

namespace {

struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

bool folderId(int fd, FolderId& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

std::vector<std::string> entriesOf(int fd) {
    std::vector<std::string> names;
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

} // namespace

// Walks the tree through one open folder at a time, by names relative to it, so that neither the
// depth of the tree nor the length of its paths nor the number of open files can stop it.
void DeleteFolderTree(const QString& folder) {
    int cur = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cur < 0)
        return;
    struct Level {
        std::string name; // in the folder above
        FolderId id;
        std::vector<std::string> entries;
        size_t next = 0;
    };
    std::vector<Level> levels(1);
    if (!folderId(cur, levels.back().id)) {
        ::close(cur);
        return;
    }
    levels.back().entries = entriesOf(cur);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.entries.size()) {
            const std::string name = level.entries[level.next++];
            struct stat st {};
            if (::fstatat(cur, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                const int child =
                    ::openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                FolderId id;
                if (child < 0)
                    continue;
                if (!folderId(child, id) || id != FolderId{st.st_dev, st.st_ino}) {
                    ::close(child);
                    continue;
                }
                ::close(cur);
                cur = child;
                levels.push_back({name, id, entriesOf(cur), 0});
                continue;
            }
            // The owner's write bit is the read-only attribute: such a file stays. A link is
            // removed itself, never followed.
            if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
                ::unlinkat(cur, name.c_str(), 0);
            continue;
        }
        if (levels.size() == 1)
            break;
        const std::string name = level.name;
        levels.pop_back();
        // Back up through "..", and only into the folder we came from (it may have been moved).
        const int parent = ::openat(cur, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        FolderId id;
        ::close(cur);
        cur = parent;
        if (parent < 0 || !folderId(parent, id) || id != levels.back().id)
            break;
        // Fails, and so keeps the folder, when a read-only file stayed in it.
        ::unlinkat(cur, name.c_str(), AT_REMOVEDIR);
    }
    if (cur >= 0)
        ::close(cur);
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
