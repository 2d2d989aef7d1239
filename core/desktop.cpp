/*
 * Puts a wallpaper on the desktop in one of two ways: an HTML page set through ActiveDesktop, or a
 * picture named in registry values and followed by a change notice. The classic functions write
 * their values and close the key before they call tellDesktop, because that call passes no path
 * and the new values must be in place by then. ReadWallpaperInForce reads the same pair of values
 * back, from the key that matches the mode in force.
 */
#include "core/desktop.h"

#include "platform/desktopobject.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace dw {

void TurnActiveDesktopOff() {
    ActiveDesktop ad;
    ad.SetDesktopItemOptions(COMPONENTSOPT{12, false, false});
    ad.ApplyChanges(AD_APPLY_ALL);
}

void ShowHtmlWallpaper(const QString& path) {
    ActiveDesktop ad;
    ad.SetDesktopItemOptions(COMPONENTSOPT{12, false, true});
    ad.SetWallpaper(path);
    ad.ApplyChanges(AD_APPLY_ALL);
}

namespace {

void tellDesktop() {
    // The values are kept either way (the next change or start uses them); a picture that did not
    // reach the screen is an error the user sees, not a silent success.
    if (!SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE) &&
        !LastDesktopError().isEmpty())
        raise(LastDesktopError());
}

} // namespace

void ApplyScreenWallpapers(const QString& composed, const QVector<ScreenWallpaper>& screens) {
    auto key = Registry::instance().openKey(RegRoot::CurrentUser, kClassicDesktopKey, true);
    key->writeString("Wallpaper", composed);
    key->writeString("TileWallpaper", "0");
    key->close();
    // Written before the notice, so that one notice covers both the composed picture and the
    // separate ones.
    WriteScreenWallpapers(screens);
    tellDesktop();
}

void ApplyClassicWallpaper(const QString& path, const QString& tile) {
    // The empty list replaces the separate pictures of an earlier ApplyScreenWallpapers, which
    // would otherwise still be stored beside the single wallpaper.
    WriteScreenWallpapers({});
    auto key = Registry::instance().openKey(RegRoot::CurrentUser, kClassicDesktopKey, true);
    key->writeString("Wallpaper", path);
    key->writeString("TileWallpaper", tile);
    key->close();
    tellDesktop();
}

WallpaperInForce ReadWallpaperInForce(bool activeDesktopOn) {
    WallpaperInForce w;
    auto key = Registry::instance().openKey(
        RegRoot::CurrentUser, activeDesktopOn ? kActiveDesktopGeneralKey : kClassicDesktopKey, false);
    // The key can be absent here; both strings then stay empty, just as they do for absent values.
    if (key) {
        w.wallpaper = key->readString("Wallpaper").value_or(QString());
        w.tile = key->readString("TileWallpaper").value_or(QString());
    }
    return w;
}

bool IsActiveDesktopAvailable() {
    return Registry::instance().keyExists(RegRoot::ClassesRoot, "CLSID\\" + CLSID_ActiveDesktop);
}

bool IsFlashAvailable() {
    return Registry::instance().keyExists(RegRoot::ClassesRoot, "CLSID\\" + CLSID_ShockwaveFlash);
}

QString ComponentsFile(const QString& programDir) {
    return programDir + "/components.reg";
}

void RegisterShippedComponents(const QString& programDir) {
    const QString file = ComponentsFile(programDir);
    if (FileExists(file))
        Registry::instance().importFile(file);
}

} // namespace dw
