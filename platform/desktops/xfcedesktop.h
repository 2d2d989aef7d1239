#pragma once

#include "platform/desktops/picturedesktop.h"

namespace dw {

// XFCE: the xfconf channel xfce4-desktop, every monitor and workspace of every screen, through
// xfconfd on the session bus.
class XfceDesktop : public PictureDesktop {
public:
    QString name() const override { return QStringLiteral("xfce"); }
    unsigned capabilities() const override {
        return CanTile | CanCentre | CanReadBack | SeveralMonitors | PerMonitorPictures;
    }
    QJsonObject capture() override;
    void restore(const QJsonObject& captured) override;

protected:
    QString title() const override { return QStringLiteral("XFCE"); }
    void setWallpaper(const Wallpaper& wallpaper) override;
    // Each screen's monitor<name> properties (every workspace xfdesktop made for it).
    void setScreenWallpapers(const QVector<ScreenPicture>& screens) override;
};

} // namespace dw
