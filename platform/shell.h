#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace dw {

enum class ShellResult { Ok, FileNotFound, Failed };

// The shell's "open": a web address, a mail link or a local file with the program the desktop
// associates with it. Arguments never pass through a shell. A local file that does not exist gives
// FileNotFound before anything is started.
ShellResult ShellOpen(const QString& target);

// Opens the running desktop's display settings; false when none could be started.
bool OpenDisplaySettings();

// Test seam: replaces what ShellOpen and OpenDisplaySettings start.
struct ShellHooks {
    std::function<ShellResult(const QString& target)> open;
    std::function<bool(const QString& program, const QStringList& args)> start;
};
void SetShellHooks(ShellHooks hooks);

// The start-up shortcut: an XDG desktop entry that starts `target` with `arguments` in `workDir`.
// A `linkPath` ending in ".lnk" is written with ".desktop" instead, so that the desktop starts it.
// Returns the path written; throws Error when the file cannot be written.
QString CreateShellLink(const QString& target, const QString& arguments, const QString& workDir,
                        const QString& linkPath);
// The file CreateShellLink writes for `linkPath`.
QString ShellLinkFile(const QString& linkPath);
// Quotes one argument for the Exec key of a desktop entry.
QString DesktopEntryQuote(const QString& arg);

} // namespace dw
