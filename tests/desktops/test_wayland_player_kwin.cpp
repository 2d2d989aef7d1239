// The Wayland player against a real headless KWin (its virtual output, software GL), seen with
// KWin's own screenshot interface on the session bus the test runs on.
#include "player/wallpaperhost.h"
#include "tests/desktops/layertest.h"
#include "tests/player/playertest.h"
#include "tests/support/headlesskwin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(200, 30, 30), kBlue(30, 40, 210), kYellow(240, 220, 20);
const QSize kOutput(480, 360);

class KWinPlayerTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        if (QStandardPaths::findExecutable("kwin_wayland").isEmpty())
            GTEST_SKIP() << "kwin_wayland is not installed";
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus for KWin";
        if (!QFile::exists("/usr/bin/python3"))
            GTEST_SKIP() << "no python3 to take KWin's screenshots";
        player = qEnvironmentVariable("DRIFTWALL_STAGE") + "/driftwall-wayland";
        if (!QFileInfo(player).isExecutable())
            GTEST_SKIP() << "the Wayland player is not staged (DRIFTWALL_STAGE)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(kwin.start(kOutput, "O2", outputs()).toStdString(), "");
        wayland = kwin.wayland();
        qputenv("WAYLAND_DISPLAY", wayland.toUtf8());
    }
    void TearDown() override {
        windows.closeAll();
        host.reset();
        kwin.stop();
        qunsetenv("WAYLAND_DISPLAY");
    }

    virtual int outputs() const { return 1; }
    // An animated theme, a box that crosses a red stage, played on every output.
    void startAnimatedTheme() {
        SwfMovie m;
        m.stage = kOutput;
        m.background = kRed;
        m.frameRate = 12;
        m.boxes.push_back({QRect(0, 240, 80, 80), kBlue});
        for (int i = 0; i < 20; ++i)
            m.frames.push_back({(i * 20) % 400, 0});
        host = std::make_unique<WallpaperHost>(WallpaperHost::Mode::Layers);
        host->setLayerPlayer(player);
        host->showPage(WriteMoviePage(env.path("theme"), m));
    }
    QString log() const { return kwin.log(); }
    QImage screenshot() {
        const QString out = dir.path() + "/shot.png";
        QFile::remove(out);
        QProcess p;
        // ScreenShot2 hands the pixels over a pipe; the system python has both D-Bus and PIL for that.
        p.start("/usr/bin/python3", {QStringLiteral(DW_SOURCE_DIR "/tests/desktops/kwinshot.py"), out});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return {};
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }
    bool shows(const std::function<bool(const QImage&)>& ok) {
        bool reached = false;
        WaitForPicture([this] { return screenshot(); }, [&](const QImage& i) { return !i.isNull() && ok(i); },
                       &reached);
        return reached;
    }
    static int count(const QImage& i, QColor colour) {
        int n = 0;
        for (int y = 0; y < i.height(); y += 2)
            for (int x = 0; x < i.width(); x += 2)
                n += SameColour(i.pixelColor(x, y), colour);
        return n * 4;
    }
    // A window of KWin's; with `frames` it draws itself again all the time.
    void openWindow(QColor colour, const char* title, bool fullScreen = false, bool frames = false) {
        windows.open(wayland, colour, title, fullScreen, frames);
    }
    void closeWindow() { windows.closeLast(); }
    using Frames = LayerFrames;
    Frames frames() { return AskLayerFrames(*host); }
    // What the player handed over, looked at or painted over `ms` under a full-screen window;
    // empty when nothing. The stretch is wall time: under a window that draws nothing KWin draws
    // nothing either, so there is nothing to count in.
    std::string whatMovedCovered(qint64 ms) {
        return WhatMovedCovered(*host, [&] {
            QElapsedTimer t;
            t.start();
            WaitUntil([&] { return t.elapsed() >= ms; }, int(ms) + 1000);
            return std::string();
        });
    }

    QTemporaryDir dir;
    HeadlessKWin kwin;
    QString player, wayland;
    std::unique_ptr<WallpaperHost> host;
    WaylandWindows windows;
};

} // namespace

TEST_F(KWinPlayerTest, ALivePageUnderKWinsWindows) {
    startAnimatedTheme();
    ASSERT_TRUE(shows([](const QImage& i) { return SameColour(i.pixelColor(10, 10), kRed); }))
        << "the theme on the background\n"
        << log().toStdString();
    EXPECT_EQ(host->shownAs(), QString("live"));

    const QImage first = screenshot();
    EXPECT_TRUE(shows([&](const QImage& i) { return i != first; }))
        << "two looks at an animated theme differ";

    // KWin places the window where it likes: its pixels show somewhere, the theme around it.
    openWindow(kYellow, "floating");
    EXPECT_TRUE(shows([](const QImage& i) {
        return count(i, kYellow) >= 150 * 100 && SameColour(i.pixelColor(5, kOutput.height() - 5), kRed);
    })) << "a floating window over the theme";
    closeWindow();

    // Under a full-screen window KWin takes none of the background's frames: the frames handed over
    // stop whether the page draws or not, and a window that draws all the time has KWin send the
    // background frame callbacks all the same. The view's paints say whether the page draws, for
    // twice as long as the live page took to paint three times.
    QElapsedTimer live;
    live.start();
    const quint64 paints = frames().paints;
    ASSERT_TRUE(WaitUntil([&] { return frames().paints >= paints + 3; })) << "the live page paints";
    const qint64 stretch = std::max<qint64>(500, 2 * live.elapsed());
    for (const bool draws : {false, true}) {
        SCOPED_TRACE(draws ? "a window that draws" : "a still window");
        openWindow(kYellow, "full", true, draws);
        ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "paused: covered"; }, 20000))
            << host->shownAs().toStdString();
        EXPECT_TRUE(shows([](const QImage& i) {
            return count(i, kYellow) >= kOutput.width() * kOutput.height() * 9 / 10;
        }));
        EXPECT_EQ(whatMovedCovered(stretch), "") << "under a full-screen window";
        const Frames held = frames();
        closeWindow();
        ASSERT_TRUE(WaitUntil([&] { return host->shownAs() == "live"; }, 20000));
        EXPECT_TRUE(
            shows([](const QImage& i) { return SameColour(i.pixelColor(kOutput.width() - 10, 10), kRed); }));
        EXPECT_TRUE(WaitUntil([&] {
            const Frames now = frames();
            return now.handed > held.handed && now.looks > held.looks && now.paints >= held.paints + 3;
        })) << "it plays on";
    }
}

namespace {

// Two outputs side by side, Virtual-0 and Virtual-1, that kscreen-doctor turns off and on.
class KWinTwoOutputsTest : public KWinPlayerTest {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("kscreen-doctor").isEmpty())
            GTEST_SKIP() << "kscreen-doctor is not installed";
        KWinPlayerTest::SetUp();
    }
    int outputs() const override { return 2; }
    bool kscreen(const QStringList& args) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("WAYLAND_DISPLAY", wayland);
        e.insert("QT_QPA_PLATFORM", "wayland");
        p.setProcessEnvironment(e);
        p.start("kscreen-doctor", args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

} // namespace

TEST_F(KWinTwoOutputsTest, AnOutputTurnedOffLeavesTheOtherPlayingAndBackOnHasTheThemeAgain) {
    startAnimatedTheme();
    const auto both = [](const QImage& i) {
        return i.width() == 2 * kOutput.width() && SameColour(i.pixelColor(10, 10), kRed) &&
               SameColour(i.pixelColor(i.width() - 10, 10), kRed);
    };
    ASSERT_TRUE(shows(both)) << "the theme on both outputs\n" << log().toStdString();

    // An output turned off (as when unplugged), the other plays on; back, it has the theme again.
    ASSERT_TRUE(kscreen({"output.Virtual-1.disable"}));
    ASSERT_TRUE(shows([](const QImage& i) { return i.width() == kOutput.width(); })) << "one output left";
    const quint64 one = frames().paints;
    EXPECT_TRUE(WaitUntil([&] { return frames().paints >= one + 3; })) << "the first output plays on";
    EXPECT_EQ(host->shownAs(), QString("live"));
    ASSERT_TRUE(kscreen({"output.Virtual-1.enable"}));
    EXPECT_TRUE(shows(both)) << "the theme on the output that came back";
    EXPECT_EQ(host->shownAs(), QString("live"));
}
