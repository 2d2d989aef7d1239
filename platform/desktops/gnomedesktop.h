#pragma once

#include "platform/desktops/gsettingsdesktop.h"

namespace dw {

// GNOME, and Unity, Budgie, Pantheon and the other desktops that read GNOME's background settings.
class GnomeDesktop : public GSettingsDesktop {
public:
    QString name() const override { return QStringLiteral("gnome"); }

protected:
    QString title() const override { return QStringLiteral("GNOME"); }
    Schema schema() const override {
        return {"org.gnome.desktop.background", "picture-uri", "picture-uri-dark", true, true};
    }
};

} // namespace dw
