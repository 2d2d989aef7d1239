#pragma once

#include <QString>

namespace dw {

// The start-up shortcut's path: the user's Startup folder (HKCU Explorer "Shell Folders", value
// "Startup"; the XDG autostart folder when the value is absent or empty) + "/Driftwall.lnk".
QString StartupShortcutPath();

// Writes the start-up shortcut for the running program (replacing an older one) when `runAtStartup`
// is set, else removes it. Reports nothing: a failure leaves things as they were.
void RefreshStartupShortcut(bool runAtStartup);

// The program the shortcut starts: the running executable, links resolved.
QString ExecutablePath();

} // namespace dw
