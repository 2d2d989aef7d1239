// Pausing for power and attention, and the frame-rate cap, on real theme pages in the HTML
// wallpaper host: a real X server (Xvfb) with openbox and two monitors, started by xsession.sh. The
// battery and the power profile come from python3-dbusmock's templates standing in for UPower and
// power-profiles-daemon on a private bus (this machine has neither a battery nor the daemons).
#include "core/desktop.h"
#include "core/options.h"
#include "platform/power.h"
#include "player/attention.h"
#include "player/pausereasons.h"
#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "tests/support/standinbus.h"
#include "themes/advThemesUnit.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace dw;
using namespace dw::test;

namespace {

const QString kUPower = "org.freedesktop.UPower";
const QString kProfiles = "net.hadess.PowerProfiles";

const QColor kMovieBackground(30, 60, 120);

// The whole screen as the X server has it, through ImageMagick's import (a client of its own).
QImage rootPicture() {
    QProcess p;
    p.start("import", {"-window", "root", "png:-"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QImage();
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

// Frames the page has drawn so far and the page's own clock (ms); {-1, -1} when it does not answer.
QPair<double, double> framesAndClock(ThemePage* page) {
    if (!page)
        return {-1, -1};
    auto out = std::make_shared<QPair<double, double>>(-1, -1);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    page->runJavaScript("window.driftwallFrames ? [driftwallFrames.drawn, performance.now()] : null",
                        [out, waiting](const QVariant& v) {
                            const QVariantList l = v.toList();
                            if (l.size() == 2)
                                *out = {l[0].toDouble(), l[1].toDouble()};
                            if (waiting)
                                waiting->quit();
                        });
    loop.exec();
    return *out;
}

double framesOf(ThemePage* page) {
    return framesAndClock(page).first;
}

// Serves events until the page has drawn `more` frames after `from`.
bool drawsOn(ThemePage* page, double from, double more = 5) {
    return WaitUntil([&] { return framesOf(page) >= from + more; }, 30000);
}

class AttentionTest : public EnvTest {
protected:
    void SetUp() override {
        QString why = WebEngineSkipReason();
        if (why.isEmpty() && QGuiApplication::platformName() != "xcb")
            why = "needs an X server; xsession.sh runs this test under Xvfb and openbox";
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "xsession.sh sets up two monitors";
        ResetOptions();
        SetRuffleFolder(StagedRuffle());
        ProgramDir = env.home();
        env.registerThemeCapabilities();
        host = std::make_unique<WallpaperHost>();
        SetHtmlWallpaperHost(host.get());
    }
    void TearDown() override {
        SetHtmlWallpaperHost(nullptr);
        host.reset();
        SetRuffleFolder(QString());
        ResetOptions();
    }
    // A movie whose box moves on every one of its frames, shown on both screens.
    void showMovie(const QString& tick, int frameRate = 24) {
        SwfMovie m;
        m.stage = {640, 720};
        m.frameRate = frameRate;
        m.background = kMovieBackground;
        m.boxes.push_back({QRect(0, 0, 160, 180), QColor(230, 200, 40)});
        for (int i = 0; i < 48; ++i)
            m.frames.push_back(QPoint(i * 10, i * 10));
        QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
        ShowHtmlWallpaper(WriteMoviePage(ThemeWorkDir() + '/' + tick, m));
        ASSERT_TRUE(shown.wait(60000));
    }
    bool allPaused(bool paused) {
        return WaitUntil([&] { return host->pausedOn(0) == paused && host->pausedOn(1) == paused; }, 20000);
    }
    std::unique_ptr<WallpaperHost> host;
};

} // namespace

// No battery here: the stand-in UPower and power-profiles-daemon say what a laptop's would.
TEST_F(AttentionTest, StandInBatteryAndPowerSaverPauseEveryScreenAndItResumesWhereItWas) {
    StandInSystemBus bus;
    if (!bus.skipReason().isEmpty())
        GTEST_SKIP() << bus.skipReason().toStdString();
    ASSERT_TRUE(bus.start("upower", kUPower, {{"OnBattery", false}}));
    ASSERT_TRUE(bus.start("power_profiles_daemon", kProfiles));
    PowerWatcher power(bus.connection());
    QSignalSpy settled(&power, &PowerWatcher::settledChanged);
    ASSERT_TRUE(power.settled() || settled.wait(20000));
    Options.advPauseOnBattery = true;
    Options.advPauseOnPowerSaver = true;
    ThemeAttention attention(*host, power);

    showMovie("100");
    ThemePage* page = host->pageOn(0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(drawsOn(page, framesOf(page)));
    EXPECT_EQ(host->pauseReasons(), 0u);

    struct Row {
        const char* name;
        QString service, path, property;
        QVariant pausing, playing;
        unsigned reason;
    } rows[] = {
        {"on battery", kUPower, "/org/freedesktop/UPower", "OnBattery", true, false, PausedOnBattery},
        {"power saver", kProfiles, "/net/hadess/PowerProfiles", "ActiveProfile", "power-saver", "balanced",
         PausedPowerSaver},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QSignalSpy reasons(host.get(), &WallpaperHost::pauseReasonsChanged);
        const double before = framesOf(page);
        ASSERT_TRUE(bus.set(r.service, r.path, r.service, r.property, r.pausing));
        ASSERT_TRUE(allPaused(true));
        EXPECT_EQ(host->pauseReasons(), r.reason);
        EXPECT_GE(reasons.count(), 1);
        EXPECT_EQ(PauseReasonWords(host->pauseReasons()), r.name);
        EXPECT_EQ(host->shownAs(), QString("paused: ") + r.name);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(host->pageOn(i)->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
        // The desktop stays in sight: it shows the movie as it stopped, not a black window.
        bool seen = false;
        const QImage shot = WaitForPicture(
            rootPicture,
            [](const QImage& i) {
                return SameColour(i.pixelColor(635, 700), kMovieBackground) &&
                       SameColour(i.pixelColor(1275, 700), kMovieBackground);
            },
            &seen);
        EXPECT_TRUE(seen) << shot.pixelColor(635, 700).name().toStdString();
        // Two seconds paused: a movie at 24 frames a second would draw some 48 frames meanwhile.
        QTest::qWait(2000);
        ASSERT_TRUE(bus.set(r.service, r.path, r.service, r.property, r.playing));
        ASSERT_TRUE(allPaused(false));
        EXPECT_EQ(host->pauseReasons(), 0u);
        EXPECT_EQ(host->pageOn(0), page) << "the same page goes on, not a new one";
        const double after = framesOf(page);
        EXPECT_LE(after - before, 12) << "frames drawn while paused";
        EXPECT_TRUE(drawsOn(page, after)) << "plays again";
    }

    // With the option off the battery does not pause it.
    Options.advPauseOnBattery = false;
    attention.apply();
    QSignalSpy changed(&power, &PowerWatcher::changed);
    ASSERT_TRUE(bus.set(kUPower, "/org/freedesktop/UPower", kUPower, "OnBattery", true));
    ASSERT_TRUE(changed.wait(20000));
    EXPECT_TRUE(drawsOn(page, framesOf(page)));
    EXPECT_FALSE(host->pausedOn(0) || host->pausedOn(1));
    EXPECT_EQ(host->pauseReasons(), 0u);
}

TEST_F(AttentionTest, AFullScreenWindowOnOneScreenPausesBothWhenTheOptionIsOn) {
    showMovie("200");
    ThemePage* pages[] = {host->pageOn(0), host->pageOn(1)};
    ASSERT_TRUE(pages[0] && pages[1]);
    // A frozen page answers nothing: what the pages drew under the window is read once it has gone.
    // The stretch is as many root pictures as a live page takes to draw 48 frames; the pause and
    // the window's end come a few frames late.
    const int looks = LooksUntilGrown([&] { return quint64(std::max(0.0, framesOf(pages[1]))); }, 48,
                                      [] { rootPicture(); });
    ASSERT_GT(looks, 0) << "the live page draws";
    for (bool all : {true, false}) {
        SCOPED_TRACE(all ? "option on" : "option off");
        host->setPauseAllOnFullScreen(all);
        const double before[] = {framesOf(pages[0]), framesOf(pages[1])};
        QWidget full;
        full.setWindowTitle("full screen");
        full.setGeometry(QGuiApplication::screens()[1]->geometry().adjusted(50, 50, -50, -50));
        full.showFullScreen();
        ASSERT_TRUE(WaitUntil([&] { return host->pausedOn(1); }, 20000));
        if (all) {
            ASSERT_TRUE(allPaused(true));
            EXPECT_EQ(host->pauseReasons(), unsigned(PausedFullScreen));
        } else {
            EXPECT_FALSE(host->pausedOn(0));
            EXPECT_EQ(host->pauseReasons(), 0u);
        }
        for (int i = 0; i < looks; ++i)
            rootPicture();
        // Only its own screen; the other draws on meanwhile.
        if (!all) {
            EXPECT_TRUE(drawsOn(pages[0], before[0], 48));
        }
        full.close();
        ASSERT_TRUE(allPaused(false));
        EXPECT_EQ(host->pauseReasons(), 0u);
        for (int i : all ? QList<int>{0, 1} : QList<int>{1}) {
            SCOPED_TRACE(i);
            const double after = framesOf(pages[i]);
            EXPECT_LE(after - before[i], 12) << "frames drawn under a full-screen window";
            EXPECT_TRUE(drawsOn(pages[i], after)) << "plays again";
        }
    }
    // A maximised window is no full-screen one: it pauses only its own screen, option on or not.
    host->setPauseAllOnFullScreen(true);
    QWidget big;
    big.setGeometry(QGuiApplication::screens()[1]->geometry().adjusted(50, 50, -50, -50));
    big.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return host->pausedOn(1); }, 20000));
    EXPECT_FALSE(host->pausedOn(0));
    EXPECT_EQ(host->pauseReasons(), 0u);

    // Paused under the window and then for the battery as well: once the window goes, the screen
    // stays paused and shows the movie as it stopped.
    host->setPauseReasons(PausedOnBattery);
    ASSERT_TRUE(allPaused(true));
    big.close();
    bool seen = false;
    const QImage shot = WaitForPicture(
        rootPicture, [](const QImage& i) { return SameColour(i.pixelColor(1275, 700), kMovieBackground); },
        &seen);
    EXPECT_TRUE(seen) << shot.pixelColor(1275, 700).name().toStdString();
    EXPECT_TRUE(host->pausedOn(1));
}

TEST_F(AttentionTest, TheFrameRateCapHoldsTheFramesDrawnASecond) {
    // A movie of 60 frames a second; each cap loads the page again under the one on show.
    showMovie("300", 60);
    auto rate = [&] {
        ThemePage* page = host->pageOn(0);
        const auto a = framesAndClock(page);
        QTest::qWait(3000); // the span measured, by the page's own clock
        const auto b = framesAndClock(page);
        return (b.first - a.first) * 1000.0 / (b.second - a.second);
    };
    const double full = rate();
    for (int cap : {15, 30}) {
        SCOPED_TRACE(cap);
        QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
        host->setFrameRateCap(cap);
        ASSERT_TRUE(shown.wait(60000));
        const double capped = rate();
        EXPECT_LE(capped, cap * 1.1 + 1) << "frames a second";
        EXPECT_GT(capped, cap / 3.0) << "still plays";
    }
    // Without a cap it draws more than the lowest cap allows.
    EXPECT_GT(full, 15 * 1.1 + 1) << "frames a second without a cap";
}
