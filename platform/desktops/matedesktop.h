/*
 * Points GSettingsDesktop at MATE's background schema, which takes a plain path and has no "none"
 * option to hide the picture.
 */
#pragma once

#include "platform/desktops/gsettingsdesktop.h"

namespace dw {

class MateDesktop : public GSettingsDesktop {
public:
    QString name() const override { return QStringLiteral("mate"); }

protected:
    QString title() const override { return QStringLiteral("MATE"); }
    Schema schema() const override {
        return {"org.mate.background", "picture-filename", nullptr, false, false};
    }
};

} // namespace dw
