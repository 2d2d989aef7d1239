// What the tests of the Wayland player share: windows of a client of ours over the background, and
// what the player says it did.
#pragma once

#include "player/wallpaperhost.h"

#include <QColor>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>
#include <string>

namespace dw::test {

// Windows of the test's own Wayland client (DW_WAYLAND_WINDOW), each in a process of its own.
class WaylandWindows {
public:
    WaylandWindows() = default;
    WaylandWindows(const WaylandWindows&) = delete;
    WaylandWindows& operator=(const WaylandWindows&) = delete;
    ~WaylandWindows() { closeAll(); }

    // With `frames` the window draws itself again all the time and says each frame it drew.
    void open(const QString& wayland, QColor colour, const char* title, bool fullScreen = false,
              bool frames = false);
    void closeLast();
    void closeAll();
    // Frames the last window opened with `frames` has drawn so far.
    quint64 lastDrew();

private:
    QList<QProcess*> windows_;
    quint64 drew_ = 0;
};

struct LayerFrames {
    quint64 handed = 0, pixels = 0, looks = 0, paints = 0;
};
// What the player handed over so far (frames, damaged pixels, pictures looked at) and what its
// pages painted; all 0 when it does not answer.
LayerFrames AskLayerFrames(WallpaperHost& host);

// What the player handed over, looked at or painted while `stretch` ran under a full-screen window;
// empty when nothing. `stretch` says why it could not wait, or nothing. A frame callback that comes
// late on a busy machine, or one a screenshot makes the compositor send, lets the player play for a
// moment: such a try does not count, the next one does.
std::string WhatMovedCovered(WallpaperHost& host, const std::function<std::string()>& stretch);

} // namespace dw::test
