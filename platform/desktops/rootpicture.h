#pragma once

#include "platform/desktops/picturedesktop.h"

namespace dw {

// The root window of a plain X11 session: a pixmap of the whole virtual screen, announced through
// _XROOTPMAP_ID and ESETROOT_PMAP_ID, kept after we disconnect (RetainPermanent). Talks to the
// server over its own xcb connection, so it works whatever Qt's platform is.
class X11Desktop : public PictureDesktop {
public:
    QString name() const override { return QStringLiteral("x11"); }
    unsigned capabilities() const override {
        return CanTile | CanCentre | CanReadBack | SeveralMonitors | PerMonitorPictures;
    }
    // The root's background as the server draws it: its colour, or its pixels (its pixmap dies
    // with the next setter) kept in a file under SavedFolder(), and whether the root pixmap atoms
    // announced it.
    QJsonObject capture() override;
    void restore(const QJsonObject& captured) override;
    void discard(const QJsonObject& captured) override;

protected:
    QString title() const override { return QStringLiteral("X11"); }
    bool cachesByName() const override { return false; }
    void setWallpaper(const Wallpaper& wallpaper) override;
    // One root pixmap with each screen's picture in that screen's rectangle (RandR monitors).
    void setScreenWallpapers(const QVector<ScreenPicture>& screens) override;
};

} // namespace dw
