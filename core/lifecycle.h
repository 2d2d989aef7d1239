#pragma once

#include "platform/desktopobject.h"

#include <QString>

namespace dw {

// The desktop as it was when the program started.
struct TSavedDesktopState {
    COMPONENTSOPT options;
    QString wallpaper;
    QString tile;
};
extern TSavedDesktopState SavedDesktopState;

// Throws Error with the desktop's text when the Active Desktop cannot be asked.
void CaptureDesktopState();
// Puts the captured state back; throws Error (the rest of the restore is skipped).
void RestoreDesktopState();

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
