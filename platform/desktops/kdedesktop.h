#pragma once

#include "platform/desktops/picturedesktop.h"

namespace dw {

// KDE Plasma 5 and 6: a script for plasmashell (org.kde.PlasmaShell.evaluateScript on the session
// bus) that sets the image wallpaper of every desktop containment, one per screen.
class KdeDesktop : public PictureDesktop {
public:
    QString name() const override { return QStringLiteral("kde"); }
    unsigned capabilities() const override {
        return CanTile | CanCentre | CanReadBack | SeveralMonitors | PerMonitorPictures;
    }
    QJsonObject capture() override;
    void restore(const QJsonObject& captured) override;

    // Runs a script in plasmashell and returns what it printed; throws Error.
    QString evaluateScript(const QString& script);
    // Our own wallpaper package, which shows a theme live (the frame player's pictures).
    static constexpr const char* ThemePlugin = "driftwall";
    // Every desktop containment takes wallpaper plug-in `plugin` with these General settings;
    // throws Error when plasmashell refuses or keeps another plug-in.
    void setPlugin(const QString& plugin, const QJsonObject& settings);

protected:
    QString title() const override { return QStringLiteral("KDE Plasma"); }
    void setWallpaper(const Wallpaper& wallpaper) override;
    // Each screen's containment its own picture (matched by the screen's position).
    void setScreenWallpapers(const QVector<ScreenPicture>& screens) override;
};

} // namespace dw
