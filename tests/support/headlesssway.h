#pragma once

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace dw::test {

// A headless sway of the test's own, with its sockets in a private runtime folder so it never
// meets a session of the user's. As root it runs as nobody (sway refuses root): what it reads
// (pictures, copies made for it) must be readable by all.
class HeadlessSway {
public:
    HeadlessSway() = default;
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // Starts it with `outputs` outputs of `mode` each and `extraConfig` after that in its
    // configuration. Empty once both its sockets are open, else why it cannot run here (a
    // reason to skip).
    QString start(QSize mode, const QString& extraConfig = {}, int outputs = 1);
    void stop();

    QString socket() const { return socket_; }   // SWAYSOCK
    QString wayland() const { return wayland_; } // WAYLAND_DISPLAY, as a full path
    QString runtimeDir() const { return dir_.path() + "/run"; }
    QProcess& process() { return process_; }

    // Runs swaymsg with `args` on this sway; whether it succeeded.
    bool command(const QStringList& args) const;
    // What grim sees of one output, or of all of them side by side; null when grim failed.
    QImage screenshot(const QString& output = {}) const;
    // The pictures this sway's swaybg shows (its -i arguments): the outputs' background settings.
    QStringList backgroundImages() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString socket_, wayland_;
};

} // namespace dw::test
