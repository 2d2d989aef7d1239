#pragma once

#include "platform/desktopobject.h"

#include <QMap>
#include <QString>

#include <functional>

namespace dw {

struct DesktopChoice {
    QString name;   // a backend name: x11, gnome, cinnamon, mate, kde, xfce, sway, emulated
    QString reason; // why, in words a message can show
};

// Chooses the desktop backend from the session: DRIFTWALL_DESKTOP when set, else
// XDG_CURRENT_DESKTOP, then SWAYSOCK, a Wayland session, an X display; with none of them
// "emulated". `lookup` reads one environment variable (the process environment by default).
DesktopChoice DetectDesktop(const std::function<QString(const char*)>& lookup = {});

// The real desktops, by the names DRIFTWALL_DESKTOP takes.
QMap<QString, DesktopBackendFactory> BuiltinDesktopBackends();

} // namespace dw
