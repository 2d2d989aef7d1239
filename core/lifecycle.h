#pragma once

#include "platform/desktopobject.h"

#include <QJsonObject>
#include <QString>

namespace dw {

// The desktop as it was when the program started.
struct TSavedDesktopState {
    COMPONENTSOPT options;
    QString wallpaper;
    QString tile;
    // The real desktop's own wallpaper as its backend read it (empty when it cannot be read).
    QJsonObject desktop;
};
extern TSavedDesktopState SavedDesktopState;

// Throws Error with the desktop's text when the Active Desktop cannot be asked. A real desktop
// that cannot be read is reported and the program goes on (its wallpaper then is not restored).
// What the real desktop showed is also kept in the registry, so that after a crash the next start
// still finds the user's own wallpaper rather than ours.
void CaptureDesktopState();
// Puts the captured state back, as often as asked: the capture stays for the next restore.
// Throws Error (the rest of the restore is skipped).
void RestoreDesktopState();
// After the last restore, which worked: drops what the capture kept (its files, the registry copy).
void DiscardDesktopCapture();
// The registry value that keeps the real desktop's captured wallpaper (in the settings key).
inline const QString kCapturedDesktopValue = QStringLiteral("CapturedDesktop");

// Deletes every file and sub-folder below `folder` and keeps the folder. A read-only file stays,
// and so does its folder; symbolic links are removed, never followed.
void DeleteFolderTree(const QString& folder);

// The handler hooked to the resolution agent: a change of the desktop size has no effect.
class TExeClass {
public:
    void ResolutionChanged(void* sender) { (void)sender; }
};

// Module start, in order: the settings, the resolution agent, the theme module (its do-nothing
// resolution handler). Throws Error when the settings cannot be set up.
void InitializeModules();
// Module end, in reverse: the theme work folder emptied, the agent freed, the settings saved.
// Failures of the save are reported, not thrown.
void FinalizeModules();

} // namespace dw
