#pragma once

#include "platform/desktops/picturedesktop.h"

#include <memory>

class QProcess;

namespace dw {

// sway and the other wlroots compositors: "output * bg" through sway's IPC socket when SWAYSOCK is
// set, otherwise a swaybg of our own, replaced on each change and ended at exit.
class SwayDesktop : public PictureDesktop {
public:
    SwayDesktop();
    ~SwayDesktop() override;
    QString name() const override { return QStringLiteral("sway"); }
    unsigned capabilities() const override {
        return CanTile | CanCentre | CanReadBack | SeveralMonitors | PerMonitorPictures;
    }
    // The pictures of the swaybg processes sway runs now (sway cannot be asked for them).
    QJsonObject capture() override;
    void restore(const QJsonObject& captured) override;

    // Sends one command over the IPC socket; throws Error when sway refuses it or cannot be reached.
    void runCommand(const QString& command);

protected:
    QString title() const override { return QStringLiteral("sway"); }
    void setWallpaper(const Wallpaper& wallpaper) override;
    // "output <name> bg" for each output.
    void setScreenWallpapers(const QVector<ScreenPicture>& screens) override;

private:
    // One swaybg for all outputs: ("*", wallpaper) or each output with its own.
    void runOwnSwaybg(const QVector<std::pair<QString, Wallpaper>>& outputs);
    std::unique_ptr<QProcess> swaybg_;
};

// A path as sway's "output bg" takes it: quoted for its command parser and for the wordexp it
// applies; empty when it holds a character that survives neither (a double quote, a backslash,
// a control character).
QString SwayQuotedPath(const QString& path);

} // namespace dw
