#pragma once

#include "platform/desktopobject.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace dw {

enum class WallpaperStyle { None, Stretch, Centre, Tile };

// How many monitors make the virtual screen (1 without a display).
int MonitorCount();

// One picture for the whole virtual screen, as a backend puts it on the desktop.
struct Wallpaper {
    QString path; // empty: no picture
    WallpaperStyle style = WallpaperStyle::None;
};

// The classic wallpaper of a desktop state. The setter stretches a picture to the desktop size
// before it gets here, so a picture that covers `screen` is a stretched one; a smaller one is tiled
// when the state says so and centred otherwise.
Wallpaper WallpaperOf(const DesktopState& state, QSize picture, QSize screen);
QString StyleName(WallpaperStyle style);
WallpaperStyle StyleFromName(const QString& name);

// Draws a wallpaper the size of `screen` (what the X root and comparisons need).
QImage ComposeWallpaper(const QImage& picture, WallpaperStyle style, QSize screen);

// The common part of the desktops that take a picture file: checks the file, hands the desktop a
// name that changes with each picture where it caches by name, and words the errors.
class PictureDesktop : public DesktopBackend {
public:
    void show(const DesktopState& state) final;

    // The folder of the changing names (current and previous picture only).
    static QString CopiesFolder();
    // The folder for what capture() keeps besides the registry (the X root's pixels).
    static QString SavedFolder();

protected:
    // How the user knows the desktop: "GNOME", "KDE Plasma", "XFCE".
    virtual QString title() const = 0;
    // False for a desktop that reads the pixels at once and never looks at the name again.
    virtual bool cachesByName() const { return true; }
    // Puts the wallpaper on the screen; throws Error (use fail()).
    virtual void setWallpaper(const Wallpaper& wallpaper) = 0;

    [[noreturn]] void fail(const QString& what) const;
    [[noreturn]] void unreachable(const QString& what) const;
    [[noreturn]] void notRestored(const QString& what) const;
    // True for a file of CopiesFolder(): a picture this program put on the desktop.
    static bool isOurCopy(const QString& path);
    // Removes every copy but `keep` (after a restore, the desktop shows none of them).
    static void forgetCopies(const QString& keep = {});

private:
    QString changingName(const QString& path) const;
};

} // namespace dw
