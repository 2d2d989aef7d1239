#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace dw::test {

// A headless KWin of the test's own (`kwin_wayland --virtual`), with its home and
// runtime folder in a private folder; it registers on the session bus of the environment, which
// its screenshot interface is reached through.
class HeadlessKWin {
public:
    HeadlessKWin() = default;
    ~HeadlessKWin();
    HeadlessKWin(const HeadlessKWin&) = delete;
    HeadlessKWin& operator=(const HeadlessKWin&) = delete;

    // Starts it with `outputs` outputs of `size` side by side, composited by `compose` (KWIN_COMPOSE:
    // O2 software GL, Q QPainter), with screenshots allowed. Empty once its socket is open, else why
    // it cannot run here (a reason to skip).
    QString start(QSize size, const QByteArray& compose = "O2", int outputs = 1);
    void stop();

    QString wayland() const { return wayland_; } // WAYLAND_DISPLAY, as a full path
    QProcess& process() { return process_; }
    // The end of what it printed.
    QString log() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString wayland_;
};

} // namespace dw::test
