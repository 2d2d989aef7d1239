#include "core/lifecycle.h"

#include "core/desktop.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"

#include <QFile>
#include <QJsonDocument>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace dw {

TSavedDesktopState SavedDesktopState;

namespace {
std::unique_ptr<TExeClass> g_exe;
}

namespace {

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
    if (!SavedDesktopState.desktop.isEmpty())
        CurrentDesktopBackend().restore(SavedDesktopState.desktop);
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
    RAgent = new TRAgent();
    RegisterShippedComponents(ProgramDir);
    g_exe = std::make_unique<TExeClass>();
    RAgent->ResolutionChanged = [](TRAgent* sender) {
        g_exe->ResolutionChanged(sender);
    };
}

void FinalizeModules() {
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
