// The Wayland player against a real headless sway (run as nobody when we are root: sway refuses
// root): the theme on the background layer, seen with grim, under the compositor's windows.
#include "core/desktop.h"
#include "player/wallpaperhost.h"
#include "tests/player/playertest.h"
#include "tests/support/headlesssway.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(200, 30, 30), kBlue(30, 40, 210), kYellow(240, 220, 20);
const QSize kOutput(480, 360);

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
            "for_window [title=\"floating\"] floating enable, resize set 200 150, move position 20 20");
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        qputenv("WAYLAND_DISPLAY", sway.wayland().toUtf8());
    }
    void TearDown() override {
        for (QProcess* w : windows) {
            w->kill();
            w->waitForFinished(5000);
            delete w;
        }
        host.reset();
        sway.stop();
        qunsetenv("WAYLAND_DISPLAY");
    }

    QImage screenshot() { return sway.screenshot(); }
    bool shows(QPoint at, QColor colour) {
        bool reached = false;
        WaitForPicture([this] { return screenshot(); },
                       [&](const QImage& i) { return !i.isNull() && SameColour(i.pixelColor(at), colour); },
                       &reached);
        return reached;
    }
    // A window of the compositor's own: "floating" floats over the desktop at 20,20.
    void openWindow(QColor colour, const char* title, bool fullScreen = false) {
        auto* w = new QProcess;
        windows << w;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("WAYLAND_DISPLAY", sway.wayland());
        w->setProcessEnvironment(e);
        QStringList args{colour.name(), title};
        if (fullScreen)
            args << "fullscreen";
        w->start(DW_WAYLAND_WINDOW, args);
        ASSERT_TRUE(w->waitForStarted(10000));
    }
    void closeWindow() {
        QProcess* w = windows.takeLast();
        w->kill();
        w->waitForFinished(5000);
        delete w;
    }

    // An animated theme: a box that crosses a red stage, over the whole output.
    QString animatedPage() {
        SwfMovie m;
        m.stage = kOutput;
        m.background = kRed;
        m.frameRate = 12;
        m.boxes.push_back({QRect(0, 240, 80, 80), kBlue});
        for (int x = 0; x < 400; x += 20)
            m.frames.push_back({x, 0});
        return WriteMoviePage(env.path("theme"), m);
    }

    HeadlessSway sway;
    QString player;
    std::unique_ptr<WallpaperHost> host;
    QList<QProcess*> windows;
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

    // A floating window is drawn over the theme, which stays around it.
    openWindow(kYellow, "floating");
    EXPECT_TRUE(shows({120, 90}, kYellow));
    EXPECT_TRUE(shows({kOutput.width() - 10, 10}, kRed));
    closeWindow();

    // Under a full-screen window the compositor draws none of the background: the page stops.
    QSignalSpy playing(host.get(), &WallpaperHost::layersPlaying);
    openWindow(kYellow, "full", true);
    ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "paused: covered"; }, 20000))
        << host->shownAs().toStdString();
    EXPECT_TRUE(shows({kOutput.width() - 10, 10}, kYellow));
    closeWindow();
    ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "live"; }, 20000));
    EXPECT_TRUE(shows({kOutput.width() - 10, 10}, kRed));

    // An output that comes later gets the theme too (grim shows the outputs side by side).
    QProcess msg;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("SWAYSOCK", sway.socket());
    msg.setProcessEnvironment(e);
    msg.start("swaymsg", {"create_output"});
    ASSERT_TRUE(msg.waitForFinished(10000));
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
