#pragma once

#include "platform/desktops/picturedesktop.h"

namespace dw {

// The desktops that keep their wallpaper in GSettings (GNOME and the desktops built on its settings,
// Cinnamon, MATE), through GIO itself. What differs is the schema and how it names a picture.
class GSettingsDesktop : public PictureDesktop {
public:
    unsigned capabilities() const override { return CanTile | CanCentre | CanReadBack | SeveralMonitors; }
    QJsonObject capture() override;
    void restore(const QJsonObject& captured) override;

protected:
    struct Schema {
        const char* id;         // "org.gnome.desktop.background"
        const char* pictureKey; // "picture-uri" or "picture-filename"
        const char* darkKey;    // the dark style's picture where the schema has it, else null
        bool pictureIsUri;      // false: a plain path
        bool optionsHaveNone;   // "none" hides the picture (MATE has no such value)
    };
    virtual Schema schema() const = 0;
    void setWallpaper(const Wallpaper& wallpaper) override;
};

} // namespace dw
