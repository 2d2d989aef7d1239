// The Wayland player against a real headless sway (run as nobody when we are root: sway refuses
// root): the theme on the background layer, seen with grim, under the compositor's windows.
#include "core/desktop.h"
#include "player/pausereasons.h"
#include "player/wallpaperhost.h"
#include "tests/desktops/layertest.h"
#include "tests/player/playertest.h"
#include "tests/support/headlesssway.h"
#include "tests/support/processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <string>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(200, 30, 30), kBlue(30, 40, 210), kYellow(240, 220, 20), kGreen(30, 190, 60);
const QSize kOutput(480, 360);

// The limits a row of a table of sick pages sets.
struct RendererHealthCase {
    double share;
    int ms;
    qint64 bytes;
};

class WaylandPlayerTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        if (QStandardPaths::findExecutable("grim").isEmpty())
            GTEST_SKIP() << "grim is not installed";
        player = qEnvironmentVariable("DRIFTWALL_STAGE") + "/driftwall-wayland";
        if (!QFileInfo(player).isExecutable())
            GTEST_SKIP() << "the Wayland player is not staged (DRIFTWALL_STAGE)";
        const QString why = sway.start(
            kOutput,
            "for_window [title=\"floating\"] floating enable, resize set 200 150, move position 20 20\n" +
                extraConfig());
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        qputenv("WAYLAND_DISPLAY", sway.wayland().toUtf8());
    }
    void TearDown() override {
        windows.closeAll();
        host.reset();
        sway.stop();
        qunsetenv("WAYLAND_DISPLAY");
    }

    virtual QString extraConfig() const { return {}; }

    QImage screenshot() { return sway.screenshot(); }
    bool shows(QPoint at, QColor colour) {
        bool reached = false;
        WaitForPicture([this] { return screenshot(); },
                       [&](const QImage& i) { return !i.isNull() && SameColour(i.pixelColor(at), colour); },
                       &reached);
        return reached;
    }
    // A window of the compositor's own: "floating" floats over the desktop at 20,20.
    void openWindow(QColor colour, const char* title, bool fullScreen = false, bool frames = false) {
        windows.open(sway.wayland(), colour, title, fullScreen, frames);
    }
    void closeWindow() { windows.closeLast(); }

    // An animated theme: a box that crosses a stage, over the whole output; `step` 0 keeps the box
    // where it is, drawn again frame after frame all the same.
    QString animatedPage(const QString& folder = "theme", QColor stage = kRed, int fps = 12, int step = 20) {
        SwfMovie m;
        m.stage = kOutput;
        m.background = stage;
        m.frameRate = fps;
        m.boxes.push_back({QRect(0, 240, 80, 80), kBlue});
        for (int i = 0; i < 20; ++i)
            m.frames.push_back({(i * step) % 400, 0});
        return WriteMoviePage(env.path(folder), m);
    }

    using Frames = LayerFrames;
    Frames frames() { return AskLayerFrames(*host); }
    // Frames the last window opened with `frames` has drawn so far.
    quint64 windowFrames() { return windows.lastDrew(); }
    // The frames the last window draws while the live page paints three times; 0 if it does not.
    quint64 windowFramesForThreePaints() {
        const quint64 from = windowFrames(), paints = frames().paints;
        if (!WaitUntil([&] { return frames().paints >= paints + 3; }))
            return 0;
        return std::max<quint64>(1, windowFrames() - from);
    }
    // What the player handed over, looked at or painted while the full-screen window on top drew
    // `stretch` frames; empty when nothing.
    std::string whatMovedCovered(quint64 stretch) {
        return WhatMovedCovered(*host, [&] {
            const quint64 from = windowFrames();
            return WaitUntil([&] { return windowFrames() >= from + stretch; }) ? std::string()
                                                                               : "the window drew no frames";
        });
    }
    // Frames handed over a second, over `ms` milliseconds of play.
    double handedPerSecond(int ms) {
        const Frames before = frames();
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
        return double(frames().handed - before.handed) * 1000.0 / double(t.elapsed());
    }
    // The web engine's renderers below the player: what its zygotes forked (the player's own
    // processes keep the zygote's title).
    QSet<int> renderers() {
        return host->layerProcess() ? RenderersBelow(host->layerProcess()->processId()) : QSet<int>();
    }
    void startHost(const QString& page) {
        host = std::make_unique<WallpaperHost>(WallpaperHost::Mode::Layers);
        host->setLayerPlayer(player);
        host->showPage(page);
    }

    HeadlessSway sway;
    QString player;
    std::unique_ptr<WallpaperHost> host;
    WaylandWindows windows;
};

} // namespace

TEST_F(WaylandPlayerTest, ALivePageOnTheBackgroundPausesUnderAFullScreenWindow) {
    host = std::make_unique<WallpaperHost>(WallpaperHost::Mode::Layers);
    host->setLayerPlayer(player);
    EXPECT_TRUE(host->usesLayers());
    host->showPage(animatedPage());
    ASSERT_TRUE(shows({10, 10}, kRed)) << "the theme on the background";
    EXPECT_EQ(host->shownAs(), QString("live"));

    // Live: the picture changes from one look to the next.
    const QImage first = screenshot();
    bool moved = false;
    WaitForPicture([this] { return screenshot(); },
                   [&](const QImage& i) { return !i.isNull() && i != first; }, &moved);
    EXPECT_TRUE(moved) << "two looks at an animated theme differ";

    // A floating window is drawn over the theme, which stays around it. Its frames measure how long
    // the live page takes to paint three times.
    openWindow(kYellow, "floating", false, true);
    EXPECT_TRUE(shows({120, 90}, kYellow));
    EXPECT_TRUE(shows({kOutput.width() - 10, 10}, kRed));
    const quint64 stretch = windowFramesForThreePaints();
    ASSERT_GT(stretch, 0u) << "the live page paints";
    closeWindow();

    // Under a full-screen window the compositor draws none of the background: the page itself
    // stops drawing, for twice as long as it took to paint three times when live.
    openWindow(kYellow, "full", true, true);
    ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "paused: covered"; }, 20000))
        << host->shownAs().toStdString();
    EXPECT_TRUE(shows({kOutput.width() - 10, 10}, kYellow));
    EXPECT_EQ(whatMovedCovered(std::max<quint64>(30, 2 * stretch)), "") << "under a full-screen window";
    const quint64 covered = frames().paints;
    closeWindow();
    ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "live"; }, 20000));
    EXPECT_TRUE(shows({kOutput.width() - 10, 10}, kRed));
    EXPECT_TRUE(WaitUntil([&] { return frames().paints >= covered + 3; })) << "it paints again";

    // An output that comes later gets the theme too (grim shows the outputs side by side).
    ASSERT_TRUE(sway.command({"create_output"}));
    bool second = false;
    const QImage both = WaitForPicture([this] { return screenshot(); },
                                       [&](const QImage& i) {
                                           return i.width() > kOutput.width() &&
                                                  SameColour(i.pixelColor(i.width() - 10, 10), kRed);
                                       },
                                       &second);
    EXPECT_TRUE(second) << both.width() << "x" << both.height();

    // Turned off: the player ends and the compositor's own background is back.
    QProcess* p = host->layerProcess();
    ASSERT_TRUE(p);
    host->hidePage();
    EXPECT_FALSE(host->layerProcess());
    EXPECT_TRUE(WaitUntil([&] { return !SameColour(screenshot().pixelColor(10, 10), kRed); }, 20000));
}

TEST_F(WaylandPlayerTest, WithoutALayerShellThePageBecomesAStill) {
    // No compositor at that address: the player cannot show the page, and the still comes instead.
    qputenv("WAYLAND_DISPLAY", env.path("no-such-display").toUtf8());
    host = std::make_unique<WallpaperHost>(WallpaperHost::Mode::Layers);
    host->setLayerPlayer(player);
    host->setStillFile(env.path("work/still.bmp"));
    host->setStillDelay(100);
    QSignalSpy set(host.get(), &WallpaperHost::stillSet);
    host->showPage(animatedPage());
    ASSERT_TRUE(set.wait(60000));
    EXPECT_TRUE(set.first().at(0).toBool());
    EXPECT_FALSE(host->usesLayers());
    EXPECT_EQ(host->shownAs(), QString("still"));
    ASSERT_FALSE(env.desktop().shown.isEmpty());
    EXPECT_EQ(env.desktop().shown.last().wallpaper, env.path("work/still.bmp"));
}

TEST_F(WaylandPlayerTest, ANewThemeTakesOverWithoutABlankInBetween) {
    startHost(animatedPage());
    ASSERT_TRUE(shows({10, 10}, kRed));
    const qint64 pid = host->layerProcess()->processId();

    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    host->showPage(animatedPage("theme2", kGreen));
    // Every look until the new theme is there shows the one theme or the other, never the
    // compositor's background nor a page still drawing its first frame.
    const QList<QPoint> points{{10, 10}, {kOutput.width() - 10, 10}, {kOutput.width() / 2, 100}};
    int looks = 0, greens = 0;
    QStringList odd;
    QElapsedTimer t;
    t.start();
    while (greens < 3 && t.elapsed() < 60000) {
        QCoreApplication::processEvents(); // the host tells the player
        const QImage i = screenshot();
        ASSERT_FALSE(i.isNull());
        ++looks;
        int green = 0;
        for (QPoint p : points) {
            const QColor c = i.pixelColor(p);
            green += SameColour(c, kGreen);
            if (!SameColour(c, kRed) && !SameColour(c, kGreen))
                odd << QString("look %1 at %2,%3: %4").arg(looks).arg(p.x()).arg(p.y()).arg(c.name());
        }
        greens = green == int(points.size()) ? greens + 1 : 0;
    }
    EXPECT_EQ(greens, 3) << "the new theme came after " << looks << " looks";
    EXPECT_TRUE(odd.isEmpty()) << odd.join("\n").toStdString();
    EXPECT_GT(looks, 3) << "seen while it changed";
    EXPECT_EQ(host->layerProcess()->processId(), pid) << "the same player plays the next theme";
    EXPECT_TRUE(!shown.isEmpty() || shown.wait(20000));
    EXPECT_EQ(host->shownAs(), QString("live"));

    // Its program gone (the pipe closed, as at a crash), the player ends too rather than play on.
    QProcess* p = host->layerProcess();
    p->closeWriteChannel();
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(WaylandPlayerTest, OnlyWhatChangedIsHandedOver) {
    // A page that moves a box under a cover of its own: it draws frame after frame, all the same.
    QDir().mkpath(env.path("still"));
    QFile still(env.path("still/index.htm"));
    ASSERT_TRUE(still.open(QIODevice::WriteOnly));
    still.write("<html><style>@keyframes m { from { left: 0 } to { left: 200px } }</style>"
                "<body style='margin:0;background:#c81e1e'>"
                "<div style='position:absolute;top:100px;width:40px;height:40px;background:#00f;"
                "animation:m 1s linear infinite alternate'></div>"
                "<div style='position:absolute;left:0;top:80px;width:300px;height:80px;"
                "background:#c81e1e;z-index:2'></div></body></html>");
    still.close();
    startHost(still.fileName());
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    ASSERT_TRUE(shown.wait(60000));
    ASSERT_TRUE(shows({10, 10}, kRed));
    const Frames before = frames();
    Frames now;
    ASSERT_TRUE(WaitUntil([&] { return (now = frames()).looks >= before.looks + 10; }, 30000))
        << "the page drew no frames (" << now.looks - before.looks << ")";
    EXPECT_EQ(now.handed, before.handed) << "frames handed over while nothing changed";

    // A moving box: its rows of the picture, not the whole output, each frame.
    host->showPage(animatedPage("moving", kRed, 24, 20));
    ASSERT_TRUE(shown.wait(60000));
    const Frames start = frames();
    ASSERT_TRUE(WaitUntil([&] { return (now = frames()).handed >= start.handed + 10; }, 30000));
    const double perFrame = double(now.pixels - start.pixels) / double(now.handed - start.handed);
    const double output = double(kOutput.width()) * kOutput.height();
    EXPECT_LT(perFrame, output / 4) << "pixels damaged a frame, of " << output;
    EXPECT_GT(perFrame, 80.0 * 80.0) << "at least the box";
}

TEST_F(WaylandPlayerTest, TheProgramsPauseReasonsAndFrameRateReachThePlayer) {
    startHost(animatedPage("theme", kRed, 60, 4));
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    ASSERT_TRUE(shown.wait(60000));
    ASSERT_TRUE(shows({10, 10}, kRed));
    QSignalSpy changed(host.get(), &WallpaperHost::pauseReasonsChanged);

    struct Reason {
        const char* words;
        std::function<void(WallpaperHost&, bool)> set;
        unsigned bit;
    };
    const Reason reasons[] = {
        {"on battery",
         [](WallpaperHost& h, bool on) { h.setPauseReasons(on ? unsigned(PausedOnBattery) : 0u); },
         PausedOnBattery},
        {"power saver",
         [](WallpaperHost& h, bool on) { h.setPauseReasons(on ? unsigned(PausedPowerSaver) : 0u); },
         PausedPowerSaver},
        {"locked", [](WallpaperHost& h, bool on) { h.setLocked(on); }, PausedLocked},
    };
    for (const Reason& r : reasons) {
        SCOPED_TRACE(r.words);
        changed.clear();
        r.set(*host, true);
        ASSERT_TRUE(WaitUntil([&] { return host->pauseReasons() == r.bit; }));
        EXPECT_EQ(host->shownAs(), QString("paused: ") + r.words);
        EXPECT_FALSE(changed.isEmpty());
        // The page stops where it was and stays in sight: no frame goes out, the picture stays.
        const Frames held = frames();
        const QImage first = screenshot();
        EXPECT_TRUE(SameColour(first.pixelColor(10, 10), kRed)) << "the theme's last frame";
        for (int look = 0; look < 3; ++look)
            EXPECT_TRUE(screenshot() == first) << "look " << look << ": the picture moved";
        EXPECT_EQ(frames().handed, held.handed);

        r.set(*host, false);
        ASSERT_TRUE(WaitUntil([&] { return host->pauseReasons() == 0; }));
        EXPECT_EQ(host->shownAs(), QString("live"));
        bool moved = false;
        WaitForPicture([this] { return screenshot(); },
                       [&](const QImage& i) { return !i.isNull() && i != first; }, &moved);
        EXPECT_TRUE(moved) << "it plays on";
    }

    // A full-screen window pauses every output when the user asks so, and says why.
    host->setPauseAllOnFullScreen(true);
    openWindow(kYellow, "full", true);
    ASSERT_TRUE(WaitUntil([&] { return host->pauseReasons() == PausedFullScreen; }, 20000))
        << host->shownAs().toStdString();
    EXPECT_EQ(host->shownAs(), QString("paused: full screen"));
    closeWindow();
    ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "live"; }, 20000));

    // The frame-rate cap: the page loads again under the one on show, and draws at most that many.
    const double free = handedPerSecond(2000);
    shown.clear();
    host->setFrameRateCap(10);
    ASSERT_TRUE(shown.wait(60000));
    const double capped = handedPerSecond(3000);
    EXPECT_LE(capped, 1.1 * 10 + 1) << "uncapped " << free;
    EXPECT_GT(capped, 0.0);
    EXPECT_EQ(host->layerProcess()->state(), QProcess::Running);

    // Two outputs, a full-screen window on the first: the second plays on, unless the user asked
    // for every output to pause then.
    ASSERT_TRUE(sway.command({"create_output"}));
    const auto second = [this] {
        return sway.screenshot("HEADLESS-2");
    };
    ASSERT_TRUE(WaitUntil([&] { return SameColour(second().pixelColor(10, 10), kRed); }));
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every output pauses" : "only the covered one");
        host->setPauseAllOnFullScreen(all);
        openWindow(kYellow, "full", true);
        ASSERT_TRUE(
            WaitUntil([&] { return SameColour(sway.screenshot("HEADLESS-1").pixelColor(10, 10), kYellow); }));
        if (all) {
            // A frame of the covered output's drawn late on a busy machine brings it back for a
            // moment: the looks count while the player stays paused throughout.
            QSignalSpy changes(host.get(), &WallpaperHost::layersPlaying);
            bool still = false, moved = true, handedMore = true;
            for (int attempt = 0; attempt < 5 && !still; ++attempt) {
                ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "paused: full screen"; }, 20000));
                changes.clear();
                const QImage first = second();
                const Frames held = frames();
                moved = false;
                for (int look = 0; look < 3; ++look)
                    moved = moved || second() != first;
                handedMore = frames().handed != held.handed;
                still = changes.isEmpty() && host->shownAs() == "paused: full screen";
            }
            ASSERT_TRUE(still) << "the player did not stay paused";
            EXPECT_FALSE(moved) << "the second output's picture moved";
            EXPECT_FALSE(handedMore) << "frames handed over";
        } else {
            EXPECT_EQ(host->shownAs(), QString("live"));
            const QImage first = second();
            bool moved = false;
            WaitForPicture(
                second, [&](const QImage& i) { return !i.isNull() && i != first; }, &moved);
            EXPECT_TRUE(moved) << "the second output plays on";
        }
        closeWindow();
        ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "live"; }, 20000));
    }
}

namespace {

// An output of scale 2: 480x360 pixels, 240x180 in the compositor's units.
class WaylandPlayerHiDpiTest : public WaylandPlayerTest {
protected:
    QString extraConfig() const override { return "output * scale 2\n"; }
};

} // namespace

TEST_F(WaylandPlayerHiDpiTest, AScaledOutputGetsFramesAtItsOwnPixels) {
    // Stripes one pixel of the output wide: sharp only when drawn at the output's own pixels.
    QDir().mkpath(env.path("hidpi"));
    QImage stripes(kOutput, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixelColor(x, y, x % 2 ? kBlue : kYellow);
    ASSERT_TRUE(stripes.save(env.path("hidpi/stripes.png")));
    QFile page(env.path("hidpi/index.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QString("<html><body style='margin:0;background:#000'><img src='stripes.png' "
                       "style='display:block;width:%1px;height:%2px'></body></html>")
                   .arg(kOutput.width() / 2)
                   .arg(kOutput.height() / 2)
                   .toUtf8());
    page.close();
    startHost(page.fileName());
    bool sharp = false;
    const QImage seen = WaitForPicture([this] { return screenshot(); },
                                       [](const QImage& i) {
                                           if (i.size() != kOutput)
                                               return false;
                                           for (int x = 100; x < 110; ++x)
                                               if (!SameColour(i.pixelColor(x, 50), x % 2 ? kBlue : kYellow))
                                                   return false;
                                           return true;
                                       },
                                       &sharp);
    EXPECT_TRUE(sharp) << seen.width() << "x" << seen.height()
                       << ", at 100,50: " << seen.pixelColor(100, 50).name().toStdString() << " "
                       << seen.pixelColor(101, 50).name().toStdString();
}

TEST_F(WaylandPlayerTest, APageWhoseRendererDiesIsLoadedAgainOnceThenTheThemeStops) {
    startHost(animatedPage());
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    ASSERT_TRUE(shown.wait(60000));
    ASSERT_TRUE(shows({10, 10}, kRed));
    QSignalSpy stopped(host.get(), &WallpaperHost::pageStopped);

    QSet<int> dead;
    ASSERT_TRUE(WaitUntil([&] { return !(dead = renderers()).isEmpty(); }));
    shown.clear();
    for (int pid : dead)
        ::kill(pid_t(pid), SIGKILL);
    // The theme's last frame stays until the page, loaded again, has drawn and plays on.
    int looks = 0;
    QStringList odd;
    while (shown.isEmpty() && looks < 2000) {
        QCoreApplication::processEvents();
        const QImage i = screenshot();
        ++looks;
        if (!SameColour(i.pixelColor(10, 10), kRed))
            odd << QString("look %1: %2").arg(looks).arg(i.pixelColor(10, 10).name());
    }
    ASSERT_FALSE(shown.isEmpty()) << "loaded again";
    EXPECT_TRUE(odd.isEmpty()) << odd.join("\n").toStdString();
    const QImage first = screenshot();
    bool moved = false;
    WaitForPicture([this] { return screenshot(); },
                   [&](const QImage& i) { return !i.isNull() && i != first; }, &moved);
    EXPECT_TRUE(moved) << "it plays again";
    EXPECT_EQ(host->shownAs(), QString("live"));
    EXPECT_TRUE(stopped.isEmpty());

    // Dying again so soon, it is taken off: the compositor's own background shows.
    QSet<int> again;
    ASSERT_TRUE(WaitUntil([&] { return !(again = renderers() - dead).isEmpty(); }));
    for (int pid : again)
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(stopped.wait(30000));
    EXPECT_EQ(host->shownAs(), QString("stopped"));
    EXPECT_FALSE(host->layerProcess());
    EXPECT_TRUE(WaitUntil([&] { return !SameColour(screenshot().pixelColor(10, 10), kRed); }));
}

TEST_F(WaylandPlayerTest, APageThatKeepsACoreBusyOrGrowsTooBigIsEndedLoadedAgainOnceThenStopped) {
    // Each row's page breaks one rule, and only the program's small limits: busy for 8 s at a
    // time (the default span is 30 s), 640 MB at most (the default limit is 1 GB).
    const struct {
        const char* name;
        const char* script;
        RendererHealthCase health;
        bool late; // the limits set while the player runs already
    } cases[] = {
        {"a script that keeps a core busy",
         "setTimeout(function () { var end = Date.now() + 8000; while (Date.now() < end) {} }, 300);",
         {0.5, 3000, qint64(4) << 30},
         false},
        {"memory that grows",
         "var keep = []; setInterval(function () { if (keep.length >= 80) return;"
         " var a = new Uint8Array(8 << 20); for (var i = 0; i < a.length; i += 4096) a[i] = 1;"
         " keep.push(a); }, 50);",
         {0.5, 600000, qint64(384) << 20},
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(env.path(QString("sick%1").arg(n)));
        QFile page(env.path(QString("sick%1/index.htm").arg(n++)));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(QByteArray("<html><body style=\"margin:0;background:#c81e1e\"><script>") + c.script +
                   "</script></body></html>");
        page.close();
        host = std::make_unique<WallpaperHost>(WallpaperHost::Mode::Layers);
        host->setLayerPlayer(player);
        WallpaperHost::Health h;
        h.busyShare = c.health.share;
        h.busyMs = c.health.ms;
        h.memoryBytes = c.health.bytes;
        h.checkMs = 200;
        if (!c.late)
            host->setHealth(h);
        QSignalSpy stopped(host.get(), &WallpaperHost::pageStopped);
        host->showPage(page.fileName());
        if (c.late) {
            ASSERT_TRUE(host->layerProcess());
            host->setHealth(h);
        }
        // Ended, loaded again in a renderer of its own, ended again: the renderers seen one after
        // the other while the player plays, and its page on the background meanwhile.
        QList<QSet<int>> seen;
        bool onScreen = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QSet<int> now = renderers();
                if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now))
                    seen << now;
                onScreen = onScreen || (!now.isEmpty() && SameColour(screenshot().pixelColor(10, 10), kRed));
                return !stopped.isEmpty();
            },
            90000))
            << "stopped after " << seen.size() << " sets of renderers";
        EXPECT_TRUE(onScreen) << "the page on the background";
        ASSERT_GE(seen.size(), 2) << "loaded again";
        EXPECT_FALSE(seen.first().intersects(seen.last())) << "in a renderer of its own";
        for (int pid : seen.first()) {
            QFile stat(QString("/proc/%1/stat").arg(pid));
            const QByteArray s = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
            EXPECT_TRUE(s.isEmpty() || s.mid(s.lastIndexOf(')') + 2, 1) == "Z")
                << "the first renderer was ended";
        }
        EXPECT_EQ(host->shownAs(), QString("stopped"));
        EXPECT_FALSE(host->layerProcess());
        EXPECT_TRUE(WaitUntil([&] { return !SameColour(screenshot().pixelColor(10, 10), kRed); }))
            << "sway's own background";
        host.reset();
    }
}

TEST_F(WaylandPlayerTest, PagesOfTwoOutputsEndedTogetherAreEachLoadedAgain) {
    // Two outputs, each with a page of its own: both ended in one go, as one look of the health
    // check ends every page that is too busy, is one death for each, not a second one.
    ASSERT_TRUE(sway.command({"create_output"}));
    startHost(animatedPage());
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    QSignalSpy stopped(host.get(), &WallpaperHost::pageStopped);
    ASSERT_TRUE(shown.wait(60000));
    QSet<int> first;
    ASSERT_TRUE(WaitUntil([&] { return (first = renderers()).size() >= 2; })) << "a renderer for each output";
    shown.clear();
    for (int pid : first)
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty() || !stopped.isEmpty(); }, 60000));
    EXPECT_TRUE(stopped.isEmpty()) << "stopped at the first death";
    EXPECT_EQ(host->shownAs(), QString("live"));
    for (const QString& output : {QString("HEADLESS-1"), QString("HEADLESS-2")})
        EXPECT_TRUE(WaitUntil([&] { return SameColour(sway.screenshot(output).pixelColor(10, 10), kRed); }))
            << output.toStdString() << " shows the theme again";
}
