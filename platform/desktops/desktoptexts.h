#pragma once

#include <QString>

#include <functional>

namespace dw {

// The texts of the desktop backends' messages, by their slot in the language's text table.
enum DesktopTextSlot : int {
    DtUnreachable = 260,    // The %1 desktop cannot be reached: %2
    DtNotTaken = 261,       // The %1 desktop did not take the wallpaper: %2
    DtNotRestored = 262,    // The %1 desktop's own wallpaper cannot be put back: %2
    DtNotCaptured = 263,    // The %1 desktop's own wallpaper cannot be read: %2
    DtNoPicture = 264,      // the picture "%1" does not exist.
    DtBadPicture = 265,     // the picture "%1" cannot be read: %2.
    DtNoSchema = 266,       // its settings schema "%1" is not installed.
    DtNoBus = 267,          // there is no session bus (%1).
    DtNoService = 268,      // %1 does not answer on the session bus: %2
    DtRefused = 269,        // %1 refused the change: %2
    DtSettingRefused = 270, // the setting "%1" does not take "%2".
    DtNoDisplay = 271,      // the display "%1" does not answer.
    DtNoSocket = 272,       // sway's IPC socket "%1" does not answer: %2
    DtNoProgram = 273,      // the program "%1" cannot be started: %2
    DtNoVariable = 274,     // %1 is not set.
    DtLastSlot = 274,
};

// The current language's text of `slot`, or its English text when the language has none.
QString DesktopText(int slot);
// The user interface hands in the current language's table.
void SetDesktopTextSource(std::function<QString(int slot)> source);

} // namespace dw
