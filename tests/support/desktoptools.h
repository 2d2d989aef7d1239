#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace dw::test {

struct ProcessResult {
    int exitCode = -1; // -1: did not start or crashed
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (no shell) and returns what it wrote; `timeoutMs` bounds it.
ProcessResult RunTool(const QString& program, const QStringList& args, int timeoutMs = 30000,
                      const QStringList& extraEnv = {});
bool ProgramExists(const QString& program);

// Waits until `cond` holds, checking every few milliseconds, at most `ms`.
bool WaitUntil(const std::function<bool()>& cond, int ms);

// A screenshot of the X root window of $DISPLAY, taken by ImageMagick's import.
QImage X11RootScreenshot();

// Waits until the root shows `colour` at `pt` (with a little slack), at most 20 s.
bool X11RootShowsSoon(QPoint pt, QColor colour);

// A picture of `size` with one colour per quarter, so position and scaling show in a screenshot.
QImage QuarteredPicture(QSize size, QColor tl, QColor tr, QColor bl, QColor br);

// Colours that survive a trip through 24-bit pixels, compared with a little slack for scaling.
bool SameColour(QColor a, QColor b, int slack = 8);

// How a user may have set the X root of $DISPLAY before the program starts, each with its own
// tool: a picture by feh or by xwallpaper, a plain colour by xsetroot, a pattern by xsetroot (a
// pixmap that no atom names), or nothing at all.
enum class UserRoot { Feh, Xwallpaper, SolidColour, Pattern, Nothing };
const char* UserRootName(UserRoot kind);
// Sets it (`picture` for the two picture setters, `colour` for xsetroot); false when a tool failed.
bool SetUserRoot(UserRoot kind, const QString& picture, QColor colour);

// What the X root shows and announces: its pixels and whether each root pixmap atom names a pixmap.
struct RootLook {
    QImage pixels;
    bool rootpmap = false;
    bool esetroot = false;
};
RootLook ReadRootLook();
// Empty when `now` is `before`, else what differs, in words.
QString RootLookDifference(const RootLook& before, const RootLook& now);

} // namespace dw::test
