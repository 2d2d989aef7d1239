#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace dw {

// The lock screen of a desktop that lets a program choose its picture: KDE Plasma's screen locker
// (kscreenlockerrc) and mate-screensaver (org.mate.screensaver).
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

// Where the lock screen that goes with a desktop backend ("kde", "gnome", ...) takes its picture.
enum class LockScreenPicture {
    Own,     // a setting of its own, which we set and put back
    Desktop, // the desktop's wallpaper: whatever the desktop shows, nothing to set
    None,    // nothing we can set (a display manager's greeter, a locker without pictures)
};
LockScreenPicture LockScreenPictureOf(const QString& desktop);
// The lock screen that goes with a desktop backend; null where it has no picture of its own.
std::unique_ptr<LockScreen> LockScreenFor(const QString& desktop);
// What the lock-screen setting does not do on that desktop, in the user's words; empty where it
// sets the lock screen's own picture. `text` gives a slot's text (the current language's table);
// without it, what the desktop messages use.
QString LockScreenNote(const QString& desktop, const std::function<QString(int)>& text = {});

// The texts of the lock screen's failures (LangText slots); the English one without a language.
enum LockScreenTextSlot : int {
    LsNotSet = 552,         // The lock screen of %1 did not take the picture: %2
    LsNotRestored = 553,    // The lock screen of %1 cannot be put back: %2
    LsFollowsDesktop = 555, // The lock screen of %1 shows the desktop's wallpaper ...
    LsNothingToSet = 556,   // This desktop has no lock screen whose picture Driftwall can set.
};
QString LockScreenText(int slot);

} // namespace dw
