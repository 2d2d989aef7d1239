#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// The program's pictures, drawn as SVG and compiled in. Everything is rendered on first use and
// cached; call from the GUI thread after the QGuiApplication exists.
namespace dw {

// Button glyph by resource name, "IDB_BITMAP1" ... "IDB_BITMAP22": 32 x 32, the picture-list
// buttons 13 to 18 16 x 16. Null for a name that is not one of them.
QPixmap Glyph(const QString& name);
// The pixel size Glyph(name) has; an empty size for an unknown name.
QSize GlyphSize(const QString& name);
// "IDB_BITMAP1" ... "IDB_BITMAP22", in order.
QStringList GlyphNames();

// The eleven 16 x 16 images the theme and image-list views share: 0-4 theme styles, 5 a theme that
// cannot be shown, 6 ascending and 7 descending sort marks, 8 image list, 9 JPEG, 10 BMP picture.
QVector<QIcon> ListViewImages();

// The nine 16 x 16 images of the fixed main-menu items: display settings, store options and hide
// the window, exit; options sub-pages program, themes, image lists; about, web site, help.
QVector<QIcon> MainMenuImages();

// Tray icon 0 while automatic changing is off, 1 while it is on; an out-of-range index gives 0.
QIcon TrayIconImage(int index);

// The 326 x 64 banner of the splash and about windows.
QPixmap Banner();
// The 105 x 81 product logo of the about window.
QPixmap Logo();
// The window and application icon.
QIcon AppIcon();

// Renders one of the compiled-in SVG files (":/dw/...") at a pixel size; null when it is missing
// or not a valid SVG.
QImage RenderSvgResource(const QString& path, const QSize& size);

} // namespace dw
