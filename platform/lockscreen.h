#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

namespace dw {

// The lock screen of a desktop that lets a program choose its picture: GNOME's GSettings
// (org.gnome.desktop.screensaver) and KDE Plasma's screen locker (kscreenlockerrc).
class LockScreen {
public:
    virtual ~LockScreen() = default;
    // How the user knows the desktop: "GNOME", "KDE Plasma".
    virtual QString title() const = 0;
    // What it shows now, in a form restore() takes back (and that survives the registry). Throws Error.
    virtual QJsonObject capture() = 0;
    // Shows the picture (a file that stays while it is shown). Throws Error.
    virtual void show(const QString& picture) = 0;
    virtual void restore(const QJsonObject& captured) = 0;
};

// The lock screen that goes with a desktop backend ("gnome", "kde"); null where there is none
// that can be set.
std::unique_ptr<LockScreen> LockScreenFor(const QString& desktop);

// The texts of the lock screen's failures (LangText slots); the English one without a language.
enum LockScreenTextSlot : int {
    LsNotSet = 552,      // The lock screen of %1 did not take the picture: %2
    LsNotRestored = 553, // The lock screen of %1 cannot be put back: %2
};
QString LockScreenText(int slot);

} // namespace dw
