#pragma once

#include "platform/lockscreen.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace dw {

// The current picture also on the lock screen, where the desktop has one that can be set (the
// setting advLockScreen). What the lock screen showed before comes back when the setting goes off
// and at exit, as the desktop's own wallpaper does; it is kept in the registry as well, so that after
// a crash the next start still finds the user's own rather than ours.
class LockScreenMirror {
public:
    // `lock`: the desktop's lock screen, null where there is none.
    explicit LockScreenMirror(std::unique_ptr<LockScreen> lock);
    ~LockScreenMirror();

    // Follows the setting: on, the lock screen is captured (once) and shows the last picture; off,
    // the captured one goes back. Failures are reported, and the lock screen is left alone after one.
    void apply();
    // The picture the desktop shows now (a file, copied), or one taken of the theme on show.
    void showPicture(const QString& path);
    void showImage(const QImage& image);
    // Puts the captured lock screen back (at exit). Failures are reported.
    void restore();

    bool active() const { return active_; }
    // Where the pictures on the lock screen are kept (the current one only).
    static QString Folder();

private:
    void put(const QString& picture);
    QString copyName(const QString& suffix) const;

    std::unique_ptr<LockScreen> lock_;
    QJsonObject captured_;
    bool active_ = false;
    bool failed_ = false;
    QString lastPicture_; // what the desktop shows, for the moment the setting goes on
    QImage lastImage_;
};

// The registry value (in the settings key) that keeps the lock screen's captured state.
inline const QString kCapturedLockScreenValue = QStringLiteral("CapturedLockScreen");

} // namespace dw
