#include "imagelists/wallpaper.h"

#include "core/desktop.h"
#include "core/options.h"
#include "core/picture.h"
#include "core/resolutionagent.h"
#include "platform/desktops/picturedesktop.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"

#include <QPainter>

#include <list>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dw {

namespace {

// A decoded photo's buffers are tens of MB that the heap would keep for a reuse that, in a
// program idle in the tray until the next change, does not come: they go back to the system.
struct ReturnFreedMemory {
    ReturnFreedMemory() = default;
    ReturnFreedMemory(const ReturnFreedMemory&) = delete;
    ReturnFreedMemory& operator=(const ReturnFreedMemory&) = delete;
    ~ReturnFreedMemory() {
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    }
};

} // namespace

QString WallpaperBitmap() {
    return ProgramDir + "/imgLists/WorkDir/wallpaper.bmp";
}

int SizeRange(int w, int h) {
    if (w < 100 || h < 75)
        return 0;
    if (w < 200 || h < 150)
        return 1;
    if (w < 400 || h < 300)
        return 2;
    if (w < 800 || h < 600)
        return 3;
    if (w < 1024 || h < 768)
        return 4;
    return 5;
}

int PictureDisplayType(int w, int h) {
    const int type = Options.ilShowType == 0 ? Options.ilDisplType : Options.ilgrDispl[SizeRange(w, h)];
    return type == 0 || type == 2 ? type : 1;
}

QImage RenderWallpaper(const QString& path, QSize screen, int* displayType) {
    if (screen.width() <= 0 || screen.height() <= 0)
        raise(QString("The desktop size %1x%2 is not usable for a wallpaper.")
                  .arg(screen.width())
                  .arg(screen.height()));
    const QSize own = ReadPictureSize(path);
    const int type = PictureDisplayType(own.width(), own.height());
    if (displayType)
        *displayType = type;
    if (type != 0 && own.width() <= screen.width() && own.height() <= screen.height())
        return DecodePictureStrict(path).image;
    DecodedPicture pic = DecodePictureStrict(path, screen);
    if (pic.image.size() == screen)
        return std::move(pic.image);
    // Qt's smooth scaling averages the covered area when shrinking and interpolates bilinearly
    // when enlarging.
    QImage stretched = pic.image.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (stretched.isNull())
        raise(QString("Cannot stretch the picture \"%1\": not enough memory.").arg(path));
    return stretched;
}

QString ScreenBitmap(int screen) {
    return ProgramDir + QString("/imgLists/WorkDir/wallpaper-screen%1.bmp").arg(screen);
}

namespace {

// Each screen its own picture, fitted to that screen alone; the desktop gets them one by one and
// composed into one picture of the whole desktop, for a desktop that takes only one.
void setForEachScreen(const QString& path, const QVector<ScreenArea>& screens) {
    QRect all;
    for (const ScreenArea& s : screens)
        all = all.united(s.rect);
    QImage composed(all.size(), QImage::Format_RGB32);
    if (composed.isNull())
        raise(QString("Cannot make a wallpaper of %1x%2: not enough memory.")
                  .arg(all.width())
                  .arg(all.height()));
    composed.fill(Qt::black);
    QVector<ScreenWallpaper> out;
    std::list<WrittenPicture> written;
    {
        QPainter p(&composed);
        for (int k = 0; k < screens.size(); ++k) {
            const ScreenArea& s = screens[k];
            const QString own = k == 0 ? path : cScreenImgs.value(s.name, path);
            int type = 1;
            QImage image;
            try {
                image = RenderWallpaper(own, s.rect.size(), &type);
            } catch (const Error&) {
                // Another screen's picture may be gone since it was chosen; the picture asked
                // for stands in (its own errors are the caller's).
                if (own == path)
                    throw;
                image = RenderWallpaper(path, s.rect.size(), &type);
            }
            WriteBitmap24(ScreenBitmap(k), image);
            written.emplace_back(ScreenBitmap(k), image);
            out.push_back(ScreenWallpaper{s.name, s.rect, ScreenBitmap(k), type == 2 ? "1" : "0"});
            const WallpaperStyle style = type == 2                       ? WallpaperStyle::Tile
                                         : image.size() == s.rect.size() ? WallpaperStyle::Stretch
                                                                         : WallpaperStyle::Centre;
            p.drawImage(s.rect.topLeft() - all.topLeft(), ComposeWallpaper(image, style, s.rect.size()));
        }
    }
    for (int k = int(screens.size()); FileExists(ScreenBitmap(k)); ++k)
        DeleteFileIfExists(ScreenBitmap(k));
    WriteBitmap24(WallpaperBitmap(), composed);
    written.emplace_back(WallpaperBitmap(), composed);
    ApplyScreenWallpapers(WallpaperBitmap(), out);
}

} // namespace

void SetWallpaperFromPicture(const QString& path) {
    if (path.isEmpty()) {
        ApplyClassicWallpaper(QString(), "0");
        return;
    }
    const ReturnFreedMemory trim; // once the pictures below are gone
    if (Options.ilEachScreen == 1) {
        const QVector<ScreenArea> screens = ScreenAreas();
        if (screens.size() > 1) {
            setForEachScreen(path, screens);
            return;
        }
    }
    QSize screen;
    if (RAgent) {
        const auto [w, h] = RAgent->ScreenSize();
        screen = QSize(w, h);
    } else {
        screen = VirtualScreenSize();
    }
    int type = 1;
    const QImage image = RenderWallpaper(path, screen, &type);
    WriteBitmap24(WallpaperBitmap(), image);
    const WrittenPicture written(WallpaperBitmap(), image);
    ApplyClassicWallpaper(WallpaperBitmap(), type == 2 ? "1" : "0");
}

} // namespace dw
