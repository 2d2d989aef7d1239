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

protected:
    QString title() const override { return QStringLiteral("KDE Plasma"); }
    void setWallpaper(const Wallpaper& wallpaper) override;
    // Each screen's containment its own picture (matched by the screen's position).
    void setScreenWallpapers(const QVector<ScreenPicture>& screens) override;
};

} // namespace dw
