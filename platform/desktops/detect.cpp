/*
 * Maps the session's environment variables to a backend name plus a reason for messages, and maps
 * backend names to factories. The checks run from the most explicit hint to the weakest and the
 * first match returns, so their order is the policy. Nothing is opened or contacted here: a chosen
 * desktop may still prove unreachable when its backend is used.
 */
#include "platform/desktops/detect.h"

#include "platform/desktops/cinnamondesktop.h"
#include "platform/desktops/gnomedesktop.h"
#include "platform/desktops/kdedesktop.h"
#include "platform/desktops/matedesktop.h"
#include "platform/desktops/swaydesktop.h"
#include "platform/desktops/rootpicture.h"
#include "platform/desktops/xfcedesktop.h"
#include "platform/env.h"

namespace dw {

namespace {

// XDG_CURRENT_DESKTOP entries (compared without case) and the backend that serves them.
struct KnownDesktop {
    const char* entry;
    const char* backend;
};
constexpr KnownDesktop kKnownDesktops[] = {
    {"gnome", "gnome"},       {"gnome-classic", "gnome"}, {"gnome-flashback", "gnome"},
    {"unity", "gnome"},       {"budgie", "gnome"},        {"budgie-desktop", "gnome"},
    {"pantheon", "gnome"},    {"cosmic", "gnome"},        {"x-cinnamon", "cinnamon"},
    {"cinnamon", "cinnamon"}, {"mate", "mate"},           {"kde", "kde"},
    {"plasma", "kde"},        {"xfce", "xfce"},           {"sway", "sway"},
    {"wlroots", "sway"},      {"river", "sway"},          {"labwc", "sway"},
    {"wayfire", "sway"},      {"hyprland", "sway"},       {"niri", "sway"},
};

} // namespace

// An empty lookupIn reads the process environment; a caller can pass its own function to try other
// sessions.
DesktopChoice DetectDesktop(const std::function<QString(const char*)>& lookupIn) {
    const auto lookup = [&](const char* name) {
        // Trimming makes a variable that holds just blanks count as unset in every check below.
        return (lookupIn ? lookupIn(name) : qEnvironmentVariable(name)).trimmed();
    };
    // The forced name is lower-cased but not compared with the known backends, so an unknown name
    // comes back as it is.
    const QString forced = lookup(env::Desktop).toLower();
    if (!forced.isEmpty())
        return {forced, QString("%1 chooses it").arg(env::Desktop)};

    // "ubuntu:GNOME", "Budgie:GNOME": the first entry we know wins.
    const QString current = lookup("XDG_CURRENT_DESKTOP");
    // The session's order decides, not the table's: "KDE:GNOME" gives kde although gnome stands
    // first in the table.
    for (const QString& entry : current.split(':', Qt::SkipEmptyParts)) {
        const QString e = entry.trimmed().toLower();
        for (const KnownDesktop& k : kKnownDesktops)
            if (e == QLatin1String(k.entry))
                return {k.backend, QString("XDG_CURRENT_DESKTOP is \"%1\"").arg(current)};
    }

    if (!lookup("SWAYSOCK").isEmpty())
        return {"sway", "SWAYSOCK is set"};
    // A Wayland session may have DISPLAY too (XWayland), whose root window nobody sees: the
    // session type and WAYLAND_DISPLAY come first.
    const QString session = lookup("XDG_SESSION_TYPE").toLower();
    // An explicit "x11" wins even when WAYLAND_DISPLAY is set; a type such as "tty", or none,
    // leaves the decision to WAYLAND_DISPLAY.
    const bool wayland = session == "wayland" || (session != "x11" && !lookup("WAYLAND_DISPLAY").isEmpty());
    if (wayland)
        return {"sway", "a Wayland session without a desktop we know (a swaybg of our own)"};
    if (!lookup("DISPLAY").isEmpty())
        return {"x11", current.isEmpty()
                           ? QString("an X11 session without a desktop environment")
                           : QString("an X11 session of \"%1\", which draws the X root").arg(current)};
    return {"emulated", "no desktop session (none of XDG_CURRENT_DESKTOP, WAYLAND_DISPLAY, DISPLAY, SWAYSOCK "
                        "is set): the wallpaper is recorded only"};
}

// The lambda captures nothing and builds a new backend at each call, so filling the map constructs
// no desktop.
template <typename T> DesktopBackendFactory make() {
    return [] {
        return std::make_unique<T>();
    };
}

// "emulated", which DetectDesktop can return, has no entry here, so a lookup by the detected name
// must allow for a miss.
QMap<QString, DesktopBackendFactory> BuiltinDesktopBackends() {
    return {{"x11", make<X11Desktop>()},           {"gnome", make<GnomeDesktop>()},
            {"cinnamon", make<CinnamonDesktop>()}, {"mate", make<MateDesktop>()},
            {"kde", make<KdeDesktop>()},           {"xfce", make<XfceDesktop>()},
            {"sway", make<SwayDesktop>()}};
}

} // namespace dw
