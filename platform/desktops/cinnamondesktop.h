/*
 * Points GSettingsDesktop at Cinnamon's background schema, where the picture is a URI, "none"
 * hides it and no dark key is used.
 */
#pragma once

#include "platform/desktops/gsettingsdesktop.h"

namespace dw {

class CinnamonDesktop : public GSettingsDesktop {
public:
    QString name() const override { return QStringLiteral("cinnamon"); }

protected:
    QString title() const override { return QStringLiteral("Cinnamon"); }
    Schema schema() const override {
        return {"org.cinnamon.desktop.background", "picture-uri", nullptr, true, true};
    }
};

} // namespace dw
