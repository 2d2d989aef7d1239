/*
 * Runs client windows over the background and measures what the player does meanwhile. Each window
 * is a child process whose output carries its frame count. The player's counters arrive by signal,
 * and the covered check compares them before and after a stretch of time.
 */
#include "tests/desktops/layertest.h"

#include "tests/player/playertest.h"

#include <QProcessEnvironment>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

namespace dw::test {

void WaylandWindows::open(const QString& wayland, QColor colour, const char* title, bool fullScreen,
                          bool frames) {
    auto* w = new QProcess;
    windows_ << w;
    drew_ = 0;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("WAYLAND_DISPLAY", wayland);
    w->setProcessEnvironment(e);
    QStringList args{colour.name(), title};
    if (fullScreen)
        args << "fullscreen";
    if (frames)
        args << "frames";
    w->start(DW_WAYLAND_WINDOW, args);
    // A failed assertion leaves only this function; the process is already listed, so closeAll
    // still deletes it.
    ASSERT_TRUE(w->waitForStarted(10000));
}

void WaylandWindows::closeLast() {
    QProcess* w = windows_.takeLast();
    w->kill();
    w->waitForFinished(5000);
    delete w;
}

void WaylandWindows::closeAll() {
    while (!windows_.isEmpty())
        closeLast();
}

quint64 WaylandWindows::lastDrew() {
    QProcess* w = windows_.last();
    // Takes only whole lines and keeps the newest count: "frame 12" gives 12. With nothing new to
    // read, the previous count stands.
    while (w->canReadLine()) {
        const QByteArray line = w->readLine().trimmed();
        if (line.startsWith("frame "))
            drew_ = line.mid(6).toULongLong();
    }
    return drew_;
}

LayerFrames AskLayerFrames(WallpaperHost& host) {
    // The spy has to exist before the question is asked, or an early answer would go unrecorded.
    QSignalSpy answer(&host, &WallpaperHost::layerFrames);
    host.askLayerFrames();
    if (!answer.wait(10000))
        return {};
    const QList<QVariant> a = answer.first();
    return {a[0].toULongLong(), a[1].toULongLong(), a[2].toULongLong(), a[3].toULongLong()};
}

std::string WhatMovedCovered(WallpaperHost& host, const std::function<std::string()>& stretch) {
    std::string moved = "not paused";
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!WaitUntil([&] { return host.shownAs() == "paused: covered"; }, 20000))
            return moved;
        // Created once the player is paused, so it records only playing that starts during this
        // try.
        QSignalSpy playing(&host, &WallpaperHost::layersPlaying);
        const LayerFrames before = AskLayerFrames(host);
        if (const std::string why = stretch(); !why.empty())
            return why;
        const LayerFrames after = AskLayerFrames(host);
        moved.clear();
        if (after.paints != before.paints)
            moved += " painted " + std::to_string(after.paints - before.paints);
        if (after.handed != before.handed || after.looks != before.looks)
            moved += " handed over or looked at";
        // Movement is final only if the player never reported playing; otherwise the try is
        // repeated, and after the third its movement is returned.
        if (moved.empty() || !std::any_of(playing.begin(), playing.end(),
                                          [](const QList<QVariant>& a) { return a[0].toBool(); }))
            return moved;
    }
    return moved;
}

} // namespace dw::test
