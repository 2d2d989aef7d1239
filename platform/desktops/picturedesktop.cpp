/*
 * Turns a desktop state into a picture path and a style, and hands them to the setter of the
 * concrete desktop. show and showScreens check the picture, choose the style and, for desktops
 * that cache by name, place a numbered copy in CopiesFolder before calling setWallpaper or
 * setScreenWallpapers. Copies are removed after the setter succeeds, or the new ones are removed
 * when it throws. Beside that, ComposeWallpaper paints a finished picture, and a mutex-guarded
 * list remembers the pixels of files that were just written.
 */
#include "platform/desktops/picturedesktop.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

#include <functional>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace dw {

// Tiling wins over size. Otherwise a picture that covers the screen in both directions is
// stretched and a smaller one is centred: on 1920x1080, 1920x1200 is stretched, but 2560x1000 is
// centred because its height falls short.
Wallpaper WallpaperOf(const DesktopState& state, QSize picture, QSize screen) {
    if (state.wallpaper.isEmpty())
        return {};
    if (state.tile == "1")
        return {state.wallpaper, WallpaperStyle::Tile};
    if (picture.width() >= screen.width() && picture.height() >= screen.height())
        return {state.wallpaper, WallpaperStyle::Stretch};
    return {state.wallpaper, WallpaperStyle::Centre};
}

QString StyleName(WallpaperStyle style) {
    switch (style) {
    case WallpaperStyle::Stretch:
        return "stretch";
    case WallpaperStyle::Centre:
        return "centre";
    case WallpaperStyle::Tile:
        return "tile";
    case WallpaperStyle::None:
        break;
    }
    return "none";
}

// The inverse of StyleName, built on it so the two cannot drift apart; an unknown or empty name
// gives None.
WallpaperStyle StyleFromName(const QString& name) {
    for (WallpaperStyle s : {WallpaperStyle::Stretch, WallpaperStyle::Centre, WallpaperStyle::Tile})
        if (StyleName(s) == name)
            return s;
    return WallpaperStyle::None;
}

QImage ComposeWallpaper(const QImage& picture, WallpaperStyle style, QSize screen) {
    // Every style draws a picture of the screen's size unchanged; no copy for what it already is.
    if (style != WallpaperStyle::None && picture.size() == screen && !picture.hasAlphaChannel()) {
        // A null result means the conversion failed; the code then falls through to painting on a
        // fresh image.
        QImage same = picture.convertToFormat(QImage::Format_RGB32);
        if (!same.isNull())
            return same;
    }
    QImage out(screen, QImage::Format_RGB32);
    if (out.isNull())
        raise(QString("Cannot make a wallpaper of %1x%2: not enough memory.")
                  .arg(screen.width())
                  .arg(screen.height()));
    out.fill(Qt::black);
    // This return also protects the tile loops, whose steps are the picture's width and height: a
    // null picture would make them 0 and the loops endless.
    if (picture.isNull() || style == WallpaperStyle::None)
        return out;
    QPainter p(&out);
    switch (style) {
    // Fills the whole screen without keeping the proportions.
    case WallpaperStyle::Stretch:
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), screen), picture);
        break;
    case WallpaperStyle::Tile:
        // Tiles start at the top left corner; those at the right and bottom edges are clipped by
        // the painter.
        for (int y = 0; y < screen.height(); y += picture.height())
            for (int x = 0; x < screen.width(); x += picture.width())
                p.drawImage(x, y, picture);
        break;
    default:
        // A picture larger than the screen gets a negative offset and is cropped on both sides:
        // 2000 wide on 1920 starts at x = -40.
        p.drawImage((screen.width() - picture.width()) / 2, (screen.height() - picture.height()) / 2,
                    picture);
        break;
    }
    return out;
}

namespace {

// Identifies a file by device, inode, size and change time instead of its path, so another path to
// the same file also matches.
struct Written {
    const WrittenPicture* owner;
    dev_t device;
    ino_t inode;
    off_t size;
    timespec changed;
    QImage pixels;
};

// Guards written, which objects on different threads may change or search.
std::mutex writtenLock;
std::vector<Written> written;

bool statOf(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// When there are no pixels or the path is not a regular file, nothing is registered and later
// lookups simply miss.
WrittenPicture::WrittenPicture(const QString& path, const QImage& pixels) {
    struct stat st {};
    if (pixels.isNull() || !statOf(path, st))
        return;
    const std::lock_guard<std::mutex> hold(writtenLock);
    written.push_back({this, st.st_dev, st.st_ino, st.st_size, st.st_mtim, pixels});
}

WrittenPicture::~WrittenPicture() {
    const std::lock_guard<std::mutex> hold(writtenLock);
    // The entry lasts as long as its owner, so the pixels are held in memory no longer than that.
    std::erase_if(written, [this](const Written& w) { return w.owner == this; });
}

// Returns the remembered pixels if the file is still the one registered. A rewrite that alters
// size, time or inode misses and gives a null image, so the caller must then read the file. The
// file is examined before the lock is taken, which keeps disk access out of it.
QImage WrittenPicture::pixelsOf(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || !statOf(path, st))
        return {};
    const std::lock_guard<std::mutex> hold(writtenLock);
    for (const Written& w : written)
        if (w.device == st.st_dev && w.inode == st.st_ino && w.size == st.st_size &&
            w.changed.tv_sec == st.st_mtim.tv_sec && w.changed.tv_nsec == st.st_mtim.tv_nsec)
            return w.pixels;
    return {};
}

int MonitorCount() {
    // Without a GUI application there are no screens to ask for, so one monitor is assumed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    return std::max<int>(1, int(QGuiApplication::screens().size()));
}

QString PictureDesktop::CopiesFolder() {
    return env::configHome() + "/driftwall/desktop";
}

QString PictureDesktop::SavedFolder() {
    return env::configHome() + "/driftwall/saved-desktop";
}

void PictureDesktop::fail(const QString& what) const {
    raise(DesktopText(DtNotTaken).arg(title(), what));
}

void PictureDesktop::unreachable(const QString& what) const {
    raise(DesktopText(DtUnreachable).arg(title(), what));
}

void PictureDesktop::notRestored(const QString& what) const {
    raise(DesktopText(DtNotRestored).arg(title(), what));
}

// True just for a file directly in the copies folder. The paths are compared as text, without
// resolving symbolic links.
bool PictureDesktop::isOurCopy(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).absolutePath() == QFileInfo(CopiesFolder()).absoluteFilePath();
}

// An empty keep deletes every file in the folder. keep must be spelled exactly as folder, slash
// and name, or the file it means is deleted as well.
void PictureDesktop::forgetCopies(const QString& keep) {
    const QString folder = CopiesFolder();
    for (const FindEntry& e : FindEntries(folder, "*"))
        if (!e.isDirectory && folder + '/' + e.name != keep)
            DeleteFileIfExists(folder + '/' + e.name);
}

namespace {

// Captures the digits after the last hyphen, before an optional extension: wallpaper-12.bmp gives
// 12. Nine digits at most keep the number well within qint64.
const QRegularExpression& numberedName() {
    static const QRegularExpression re("^.*-(\\d{1,9})(\\.[^.]*)?$");
    return re;
}

// The newest of the changing names and its number (0 when there is none).
std::pair<qint64, QString> newestCopy() {
    std::pair<qint64, QString> newest{0, QString()};
    for (const FindEntry& e : FindEntries(PictureDesktop::CopiesFolder(), "*")) {
        const auto m = numberedName().match(e.name);
        if (!e.isDirectory && m.hasMatch() && m.captured(1).toLongLong() > newest.first)
            newest = {m.captured(1).toLongLong(), PictureDesktop::CopiesFolder() + '/' + e.name};
    }
    return newest;
}

// The size of a picture a state names; throws the desktop's error when it cannot be read.
QSize checkedSize(const QString& path, const std::function<void(const QString&)>& fail) {
    // fail must throw; after a return the code would go on with a picture it cannot use.
    if (!QFileInfo(path).isFile())
        fail(DesktopText(DtNoPicture).arg(path));
    QImageReader reader(path);
    // Asks the reader for the size without decoding the picture; a format that does not report it
    // is rejected as unreadable.
    const QSize size = reader.size();
    if (!size.isValid())
        fail(DesktopText(DtBadPicture).arg(path, reader.errorString()));
    return size;
}

} // namespace

// wallpaper.bmp is rewritten under one name; a desktop that caches by name (or ignores a value
// that did not change) would keep the old picture. Each picture gets wallpaper-<n>.bmp instead
// (with a picture for each screen, all pictures of one change share n).
QString PictureDesktop::changingName(const QString& path, qint64 number) const {
    const QString folder = CopiesFolder();
    try {
        ForceDirectories(folder);
    } catch (const Error& e) {
        fail(e.text());
    }
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : '.' + info.suffix();
    // With number 4, wallpaper.bmp becomes wallpaper-4.bmp; a name without an extension gets no
    // dot.
    const QString copy = QString("%1/%2-%3%4").arg(folder, info.completeBaseName()).arg(number).arg(suffix);
    try {
        // Copy errors are rethrown as the desktop's own message, so callers deal with one kind of
        // failure text.
        CopyFileReplacing(path, copy);
    } catch (const Error& e) {
        fail(e.text());
    }
    return copy;
}

void PictureDesktop::forgetOlderCopies(qint64 keep, qint64 previous) {
    for (const FindEntry& e : FindEntries(CopiesFolder(), "*")) {
        if (e.isDirectory)
            continue;
        const auto m = numberedName().match(e.name);
        // A name without a number becomes -1, which matches neither kept number, so stray files
        // are removed too.
        const qint64 n = m.hasMatch() ? m.captured(1).toLongLong() : -1;
        if (n != keep && n != previous)
            DeleteFileIfExists(CopiesFolder() + '/' + e.name);
    }
}

void PictureDesktop::show(const DesktopState& state) {
    // The HTML wallpaper host covers the desktop while Active Desktop is on.
    if (state.activeDesktop)
        return;
    const auto failed = [this](const QString& what) {
        fail(what);
    };
    const QSize size = state.wallpaper.isEmpty() ? QSize() : checkedSize(state.wallpaper, failed);
    // The picture is measured against the whole virtual screen here, whereas showScreens measures
    // against each screen.
    Wallpaper w = WallpaperOf(state, size, VirtualScreenSize());
    // With no picture, or a desktop that does not cache by name, the original path is passed on
    // and no copy is made.
    if (w.path.isEmpty() || !cachesByName()) {
        setWallpaper(w);
        return;
    }
    // The copy the desktop showed until now stays one change longer, for a desktop that still
    // loads or fades from it; older ones go.
    const qint64 previous = newestCopy().first;
    // If the newest copy is number 7, the new one is 8; after success 7 stays and 6 goes. In an
    // empty folder the numbering starts at 1.
    w.path = changingName(w.path, previous + 1);
    try {
        setWallpaper(w);
    } catch (...) {
        // The desktop did not accept the change, so just the new copy goes and the older ones,
        // which it may still show, stay.
        DeleteFileIfExists(w.path);
        throw;
    }
    forgetOlderCopies(previous + 1, previous);
}

void PictureDesktop::showScreens(const DesktopState& state, const QVector<ScreenWallpaper>& screens) {
    if (state.activeDesktop)
        return;
    // Falls back to one picture for all monitors when there is nothing per screen to show or the
    // backend cannot do it.
    if (state.wallpaper.isEmpty() || screens.isEmpty() || !(capabilities() & PerMonitorPictures)) {
        show(state);
        return;
    }
    const auto failed = [this](const QString& what) {
        fail(what);
    };
    QVector<ScreenPicture> pictures;
    for (const ScreenWallpaper& s : screens) {
        // A temporary state per screen lets WallpaperOf apply the same style rules with that
        // screen's own size.
        DesktopState one;
        one.wallpaper = s.wallpaper;
        one.tile = s.tile;
        pictures.push_back(ScreenPicture{s.screen, s.rect,
                                         WallpaperOf(one, checkedSize(s.wallpaper, failed), s.rect.size())});
    }
    if (!cachesByName()) {
        setScreenWallpapers(pictures);
        return;
    }
    // Read once before the loop: asking again after the first copy would give the next picture a
    // higher number.
    const qint64 previous = newestCopy().first;
    QStringList made;
    try {
        for (ScreenPicture& p : pictures) {
            p.wallpaper.path = changingName(p.wallpaper.path, previous + 1);
            // Recorded after each successful copy, so a failure halfway still removes the copies
            // already made.
            made << p.wallpaper.path;
        }
        setScreenWallpapers(pictures);
    } catch (...) {
        for (const QString& m : made)
            DeleteFileIfExists(m);
        throw;
    }
    // Runs after the setter has succeeded, since until then the desktop may depend on the older
    // files.
    forgetOlderCopies(previous + 1, previous);
}

} // namespace dw
