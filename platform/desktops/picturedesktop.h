#pragma once

#include "platform/desktopobject.h"

#include <QImage>
#include <QRect>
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

// One screen's own wallpaper, as a backend with PerMonitorPictures puts it on that screen.
struct ScreenPicture {
    QString screen; // the screen's name
    QRect rect;     // device pixels, in the coordinates of the whole desktop
    Wallpaper wallpaper;
};

// The classic wallpaper of a desktop state. The setter stretches a picture to the desktop size
// before it gets here, so a picture that covers `screen` is a stretched one; a smaller one is tiled
// when the state says so and centred otherwise.
Wallpaper WallpaperOf(const DesktopState& state, QSize picture, QSize screen);
QString StyleName(WallpaperStyle style);
WallpaperStyle StyleFromName(const QString& name);

// Draws a wallpaper the size of `screen` (what the X root and comparisons need).
QImage ComposeWallpaper(const QImage& picture, WallpaperStyle style, QSize screen);

// A picture file just written from pixels in memory. While one lives, a backend that would read that
// file straight back (the X root) takes the pixels instead, as long as the file is still the one
// written: the read would cost a picture change a good part of its time.
class WrittenPicture {
public:
    WrittenPicture(const QString& path, const QImage& pixels);
    ~WrittenPicture();
    WrittenPicture(const WrittenPicture&) = delete;
    WrittenPicture& operator=(const WrittenPicture&) = delete;

    // The pixels of the file at `path` when a living WrittenPicture wrote it; null otherwise.
    static QImage pixelsOf(const QString& path);
};

// The common part of the desktops that take a picture file: checks the file, hands the desktop a
// name that changes with each picture where it caches by name, and words the errors.
class PictureDesktop : public DesktopBackend {
public:
    void show(const DesktopState& state) final;
    // Each screen its own picture where the backend has PerMonitorPictures, else the composed one.
    void showScreens(const DesktopState& state, const QVector<ScreenWallpaper>& screens) final;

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
    // Puts each screen's own wallpaper on it (backends with PerMonitorPictures); throws Error.
    virtual void setScreenWallpapers(const QVector<ScreenPicture>& screens) { (void)screens; }

    [[noreturn]] void fail(const QString& what) const;
    [[noreturn]] void unreachable(const QString& what) const;
    [[noreturn]] void notRestored(const QString& what) const;
    // True for a file of CopiesFolder(): a picture this program put on the desktop.
    static bool isOurCopy(const QString& path);
    // Removes every copy but `keep` (after a restore, the desktop shows none of them).
    static void forgetCopies(const QString& keep = {});

private:
    QString changingName(const QString& path, qint64 number) const;
    // Removes the changing names but those numbered `keep` or `previous`.
    static void forgetOlderCopies(qint64 keep, qint64 previous);
};

} // namespace dw
