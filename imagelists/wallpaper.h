#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace dw {

// ProgramDir + "/imgLists/WorkDir/wallpaper.bmp": the bitmap the desktop shows as its wallpaper.
QString WallpaperBitmap();

// The size class 0..5 of a w x h picture, bounded by 100x75, 200x150, 400x300, 800x600, 1024x768;
// the smaller dimension's class decides.
int SizeRange(int w, int h);

// The DisplayType (0 stretch, 1 centre, 2 tile) the settings give a w x h picture; any other
// stored value counts as 1.
int PictureDisplayType(int w, int h);

// The wallpaper bitmap for `path` on a `screen`-sized desktop: the picture at its own size when it
// is not to be stretched and fits, else stretched to the screen with a smooth filter. Throws Error
// on any decoding complaint, so no half-decoded picture is returned.
QImage RenderWallpaper(const QString& path, QSize screen, int* displayType = nullptr);

// ProgramDir + "/imgLists/WorkDir/wallpaper-screen<n>.bmp": screen n's own picture (n = 0 the
// primary screen) with a picture for each screen.
QString ScreenBitmap(int screen);

// Makes the picture the classic wallpaper through WallpaperBitmap; an empty path removes the
// wallpaper. On any error the wallpaper in force stays: the bitmap is replaced atomically and the
// desktop is told only after it was written.
// With a picture for each screen (ilEachScreen) and several screens, the primary screen shows
// `path` and each other screen its picture of cScreenImgs (`path` where it has none), each fitted
// to its own screen's size in device pixels.
void SetWallpaperFromPicture(const QString& path);

} // namespace dw
