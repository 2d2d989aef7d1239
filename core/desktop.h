#pragma once

#include "platform/desktopobject.h"

#include <QString>
#include <QVector>

namespace dw {

inline const QString CLSID_ActiveDesktop = QStringLiteral("{75048700-EF1F-11D0-9888-006097DEACF9}");
inline const QString IID_IActiveDesktop = QStringLiteral("{F490EB00-1240-11D1-9888-006097DEACF9}");
inline const QString CLSID_ShockwaveFlash = QStringLiteral("{D27CDB6E-AE6D-11cf-96B8-444553540000}");

// Active Desktop off (components off), changes applied.
void TurnActiveDesktopOff();
// Active Desktop on with `path` (a theme's start page) as its wallpaper, changes applied.
void ShowHtmlWallpaper(const QString& path);
// Writes the classic wallpaper values and tells the desktop to take them ("" path: no wallpaper).
// Every screen then shows that one wallpaper.
void ApplyClassicWallpaper(const QString& path, const QString& tile);
// A picture of its own for each screen: `composed` (all of them in one picture of the whole
// desktop) is the classic wallpaper for a desktop that takes only one.
void ApplyScreenWallpapers(const QString& composed, const QVector<ScreenWallpaper>& screens);

struct WallpaperInForce {
    QString wallpaper;
    QString tile;
};
// The wallpaper values of the Active Desktop when it is on, else the classic ones.
WallpaperInForce ReadWallpaperInForce(bool activeDesktopOn);

bool IsActiveDesktopAvailable();
bool IsFlashAvailable();

// The file in the installation that registers the components it ships, like an installer's COM
// registration. Imported into the emulated registry at start.
QString ComponentsFile(const QString& programDir);
void RegisterShippedComponents(const QString& programDir);

} // namespace dw
