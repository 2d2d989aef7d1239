// The HTML wallpaper host on a real X server (Xvfb) with a real window manager (openbox), two
// monitors side by side; started by xsession.sh. The screen is read back from the X server.
#include "core/desktop.h"
#include "core/options.h"
#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "tests/support/program.h"
#include "themes/advThemesUnit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <iostream>
#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRoot(48, 96, 160);
const QColor kRed(200, 30, 30);
const QColor kGreen(30, 180, 60);

QString skipReason() {
    QString why = WebEngineSkipReason();
    if (why.isEmpty() && QGuiApplication::platformName() != "xcb")
        why = "needs an X server; xsession.sh runs this test under Xvfb and openbox";
    return why;
}

// The whole screen as the X server has it, through ImageMagick's import (a client of its own).
QImage rootPicture() {
    QProcess p;
    p.start("import", {"-window", "root", "png:-"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QImage();
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

QString xprop(WId id, const char* property) {
    QProcess p;
    p.start("xprop", {"-id", QString::number(id), property});
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QList<QPoint> screenCentres() {
    QList<QPoint> out;
    for (QScreen* s : QGuiApplication::screens())
        out << s->geometry().center();
    return out;
}

class WallpaperHostTest : public EnvTest {
protected:
    void SetUp() override {
        const QString why = skipReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        SetRuffleFolder(StagedRuffle());
        ProgramDir = env.home();
        env.registerThemeCapabilities();
        QProcess::execute("xsetroot", {"-solid", kRoot.name()});
        host = std::make_unique<WallpaperHost>();
        SetHtmlWallpaperHost(host.get());
    }
    void TearDown() override {
        host.reset();
        SetRuffleFolder(QString());
    }
    // A theme's start page in its work folder, as an activation leaves it.
    QString themePage(const QString& tick, QColor colour, int fps = 24) {
        SwfMovie m;
        m.stage = {640, 720};
        m.frameRate = fps;
        m.background = colour;
        return WriteMoviePage(ThemeWorkDir() + '/' + tick, m);
    }
    // Waits until every point shows its colour on the X server's screen.
    bool screenShows(const QList<QPoint>& points, QColor colour, QImage* last = nullptr) {
        bool reached = false;
        QImage img = WaitForPicture(
            rootPicture,
            [&](const QImage& i) {
                return std::all_of(points.begin(), points.end(),
                                   [&](QPoint p) { return SameColour(i.pixelColor(p), colour); });
            },
            &reached);
        if (last)
            *last = img;
        return reached;
    }
    std::unique_ptr<WallpaperHost> host;
};

} // namespace

TEST_F(WallpaperHostTest, ShowsThePageOnEveryScreenBelowOtherWindowsAndGoesAwayWhenTurnedOff) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "xsession.sh sets up two monitors";
    EXPECT_TRUE(host->usesWindows());
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    ShowHtmlWallpaper(themePage("100", kRed));
    ASSERT_TRUE(shown.wait(30000));
    QImage last;
    EXPECT_TRUE(screenShows(screenCentres(), kRed, &last))
        << "centre " << last.pixelColor(320, 360).name().toStdString();

    ASSERT_EQ(host->windows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        QWidget* w = host->windows()[i];
        EXPECT_EQ(w->geometry(), QGuiApplication::screens()[i]->geometry());
        EXPECT_TRUE(xprop(w->winId(), "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_DESKTOP"));
        const QString state = xprop(w->winId(), "_NET_WM_STATE");
        for (const char* s :
             {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_TRUE(state.contains(s)) << s << " in " << state.toStdString();
    }

    // An ordinary window opened afterwards is above the desktop, and clicking the desktop does
    // not raise it over that window.
    QWidget other;
    other.setWindowTitle("other");
    QPalette p = other.palette();
    p.setColor(QPalette::Window, QColor(240, 220, 20));
    other.setPalette(p);
    other.setAutoFillBackground(true);
    other.setGeometry(200, 200, 240, 240);
    other.show();
    const QPoint inOther = other.geometry().center();
    EXPECT_TRUE(screenShows({inOther}, QColor(240, 220, 20)));
    QTest::mouseClick(host->windows()[0], Qt::LeftButton, {}, QPoint(20, 20));
    host->windows()[0]->activateWindow();
    EXPECT_TRUE(screenShows({inOther}, QColor(240, 220, 20)));
    other.hide();

    TurnActiveDesktopOff();
    EXPECT_TRUE(host->windows().isEmpty());
    EXPECT_TRUE(screenShows(screenCentres(), kRoot, &last)) << last.pixelColor(320, 360).name().toStdString();
}

TEST_F(WallpaperHostTest, ANewThemeReplacesTheOldWithoutABlankInBetween) {
    // Ruffle shows an empty white stage until a movie's first frame has run: at one frame a
    // second, for a whole second after the page said it was ready.
    for (const int fps : {24, 1}) {
        SCOPED_TRACE(testing::Message() << "the new movie at " << fps << " frames a second");
        QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
        ShowHtmlWallpaper(themePage(QString("20%1").arg(fps), kRed));
        ASSERT_TRUE(shown.wait(30000));
        ASSERT_TRUE(screenShows(screenCentres(), kRed));

        // Read the screen as fast as the X server answers while the next theme loads: every look
        // shows one theme or the other, never an empty window.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPoint c = screen->geometry().center();
        ShowHtmlWallpaper(themePage(QString("21%1").arg(fps), kGreen, fps));
        QStringList seen;
        QDeadlineTimer deadline(30000);
        bool green = false;
        while (!green && !deadline.hasExpired()) {
            const QColor px = screen->grabWindow(0, c.x(), c.y(), 1, 1).toImage().pixelColor(0, 0);
            green = SameColour(px, kGreen);
            if (!green && !SameColour(px, kRed))
                seen << px.name();
            QTest::qWait(5);
        }
        EXPECT_TRUE(green);
        EXPECT_TRUE(seen.isEmpty()) << "between the themes: " << seen.join(' ').toStdString();
    }
}

TEST_F(WallpaperHostTest, PausesWhileItsScreenIsCoveredOrTheSessionLocked) {
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    ShowHtmlWallpaper(themePage("300", kRed));
    ASSERT_TRUE(shown.wait(30000));
    EXPECT_FALSE(host->pausedOn(0));
    EXPECT_FALSE(host->pausedOn(1));

    // A maximised window on the second screen: that screen's page pauses, the other plays on.
    QWidget big;
    big.setWindowTitle("maximised");
    big.setGeometry(QGuiApplication::screens()[1]->geometry().adjusted(50, 50, -50, -50));
    big.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return host->pausedOn(1); }, 20000));
    EXPECT_FALSE(host->pausedOn(0));
    EXPECT_EQ(host->pageOn(1)->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    EXPECT_EQ(host->pageOn(0)->lifecycleState(), QWebEnginePage::LifecycleState::Active);

    big.showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !host->pausedOn(1); }, 20000));
    EXPECT_EQ(host->pageOn(1)->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    big.showFullScreen();
    ASSERT_TRUE(WaitUntil([&] { return host->pausedOn(1); }, 20000));
    EXPECT_EQ(host->shownAs(), QString("live")) << "the first screen still plays";
    // Both screens covered: nothing of the theme is seen.
    QWidget other;
    other.setWindowTitle("maximised too");
    other.setGeometry(QGuiApplication::screens()[0]->geometry().adjusted(50, 50, -50, -50));
    other.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return host->pausedOn(0); }, 20000));
    EXPECT_EQ(host->shownAs(), QString("paused: covered"));
    other.close();
    ASSERT_TRUE(WaitUntil([&] { return !host->pausedOn(0); }, 20000));
    big.close();
    ASSERT_TRUE(WaitUntil([&] { return !host->pausedOn(1); }, 20000));

    // The screen saver's lock, as the desktops announce it on the session bus (sent here by the
    // test in the screen saver's place).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (dbus-run-session) for the lock signal";
    auto announce = [&](bool active) {
        QDBusMessage m = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver",
                                                    "org.freedesktop.ScreenSaver", "ActiveChanged");
        m << active;
        bus.send(m);
    };
    announce(true);
    ASSERT_TRUE(WaitUntil([&] { return host->pausedOn(0) && host->pausedOn(1); }, 20000));
    EXPECT_EQ(host->shownAs(), QString("paused: locked"));
    announce(false);
    ASSERT_TRUE(WaitUntil([&] { return !host->pausedOn(0) && !host->pausedOn(1); }, 20000));
    // Playing again: the movie is still on the screen.
    EXPECT_TRUE(screenShows(screenCentres(), kRed));
}

TEST_F(WallpaperHostTest, AKilledPageComesBackOnceAndDyingAgainShowsTheWallpaperWithOneMessage) {
    host->setStoppedNotice([] { return QString("the theme stopped"); });
    QSignalSpy shown(host.get(), &WallpaperHost::pageShown);
    QSignalSpy died(host.get(), &WallpaperHost::pageDied);
    QSignalSpy stopped(host.get(), &WallpaperHost::pageStopped);
    ShowHtmlWallpaper(themePage("400", kRed));
    ASSERT_TRUE(shown.wait(30000));
    ASSERT_TRUE(screenShows(screenCentres(), kRed));
    EXPECT_EQ(host->shownText(), "the theme");

    // Killed from outside, as the system's memory killer would: the theme plays again.
    const qint64 first = host->pageOn(0)->renderProcessPid();
    ASSERT_GT(first, 0);
    QElapsedTimer back;
    back.start();
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !died.isEmpty(); }));
    EXPECT_TRUE(died.first().at(1).toBool()) << "loaded again";
    ASSERT_TRUE(WaitUntil([&] { return host->pageOn(0) && host->pageOn(0)->renderProcessPid() != first; }));
    EXPECT_TRUE(screenShows(screenCentres(), kRed));
    std::cout << "[ figure ] the desktop showed the theme again " << back.elapsed()
              << " ms after its renderer was killed" << std::endl;
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_EQ(env.messages(), QStringList());

    // Killed again at once: the wallpaper under the theme, said once, and the status says so.
    ::kill(pid_t(host->pageOn(0)->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(stopped.wait(30000));
    EXPECT_TRUE(host->windows().isEmpty());
    EXPECT_TRUE(host->stopped());
    EXPECT_TRUE(screenShows(screenCentres(), kRoot));
    EXPECT_EQ(host->shownText(), "the wallpaper under the theme (the theme's page stopped)");
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tthe theme stopped"}));

    // The next theme plays as ever.
    ShowHtmlWallpaper(themePage("401", kGreen));
    ASSERT_TRUE(shown.wait(30000));
    EXPECT_TRUE(screenShows(screenCentres(), kGreen));
    EXPECT_FALSE(host->stopped());
    // Dying once and replaced by the next theme: that theme's first death is its own, not the
    // second of the theme before.
    died.clear();
    ::kill(pid_t(host->pageOn(0)->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !died.isEmpty(); }));
    ShowHtmlWallpaper(themePage("402", kRed));
    ASSERT_TRUE(WaitUntil([&] { return host->pageOn(0) && screenShows(screenCentres(), kRed); }));
    died.clear();
    ::kill(pid_t(host->pageOn(0)->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !died.isEmpty(); }));
    EXPECT_TRUE(died.first().at(1).toBool());
    EXPECT_FALSE(host->stopped());
    EXPECT_TRUE(screenShows(screenCentres(), kRed));
}

// A package may keep its start page in a folder of its own: the page still reads the package's
// other files, and nothing beside the package.
TEST_F(WallpaperHostTest, AStartPageInASubFolderOfItsPackageReadsThePackagesOtherFiles) {
    const QString folder = ThemeWorkDir() + "/600";
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(kRed);
    QDir().mkpath(folder + "/pages");
    ASSERT_TRUE(red.save(folder + "/red.png"));
    ASSERT_TRUE(red.save(ThemeWorkDir() + "/beside.png"));
    env.write(folder.mid(env.root().size() + 1) + "/pages/index.htm",
              "<html><body style=\"margin:0;background:#1e1ec8\">"
              "<img src=\"../red.png\" style=\"position:fixed;left:0;top:0;width:50%;height:100%\">"
              "<img src=\"../../beside.png\" style=\"position:fixed;left:50%;top:0;width:50%;height:100%\">"
              "</body></html>");
    ShowHtmlWallpaper(folder + "/pages/index.htm");
    QList<QPoint> left, right;
    for (QScreen* s : QGuiApplication::screens()) {
        left << s->geometry().topLeft() + QPoint(s->geometry().width() / 4, s->geometry().height() / 2);
        right << s->geometry().topLeft() + QPoint(s->geometry().width() * 3 / 4, s->geometry().height() / 2);
    }
    QImage last;
    EXPECT_TRUE(screenShows(left, kRed, &last)) << last.pixelColor(left[0]).name().toStdString();
    EXPECT_TRUE(screenShows(right, QColor(0x1e, 0x1e, 0xc8), &last))
        << last.pixelColor(right[0]).name().toStdString();
}

TEST_F(WallpaperHostTest, APageThatKeepsACoreBusyOrGrowsWithoutEndIsTakenForDead) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"a script that never ends", "while (true) {}"},
        {"memory without end", "var keep = []; setInterval(function () { var a = new Uint8Array(32 << 20);"
                               " for (var i = 0; i < a.length; i += 4096) a[i] = 1; keep.push(a); }, 20);"},
    };
    WallpaperHost::Health h;
    h.busyShare = 0.5; // a loop gets less than a core on a busy machine
    h.busyMs = 3000;
    h.checkMs = 200;
    h.memoryBytes = qint64(384) << 20;
    host->setHealth(h);
    host->setStoppedNotice([] { return QString("the theme stopped"); });
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = ThemeWorkDir() + QString("/50%1").arg(n++);
        env.write(folder.mid(env.root().size() + 1) + "/index.htm",
                  QByteArray("<html><body style=\"background:#c81e1e\"><script>") + c.script +
                      "</script></body></html>");
        QSignalSpy died(host.get(), &WallpaperHost::pageDied);
        QSignalSpy stopped(host.get(), &WallpaperHost::pageStopped);
        ShowHtmlWallpaper(folder + "/index.htm");
        // The program answers all the while: this loop is its event loop.
        ASSERT_TRUE(stopped.wait(60000));
        EXPECT_GE(died.size(), 2);
        EXPECT_TRUE(host->windows().isEmpty());
        EXPECT_TRUE(screenShows(screenCentres(), kRoot));
    }
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tthe theme stopped"})) << "told once";
}

namespace {

// A theme package as the builder writes it, flat: theme.cfg, the start page and its movie.
void writePackage(const QString& path, const QString& folder) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    std::vector<QByteArray> keep;
    auto add = [&](const char* name, QByteArray bytes) {
        keep.push_back(std::move(bytes));
        zip_source_t* s = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
    };
    add("theme.cfg", "[Name]\r\nThemeName=Red\r\n[Style]\r\nindex=0\r\n[Files]\r\nstartup=\\index.htm\r\n");
    for (const char* f : {"index.htm", "movie.swf"}) {
        QFile in(folder + '/' + f);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        add(f, in.readAll());
    }
    ASSERT_EQ(zip_close(z), 0);
}

} // namespace

TEST_F(WallpaperHostTest, TheFirstStartWithAnInstalledThemePlaysItOnTheDesktop) {
    host.reset(); // the program has its own
    const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
    if (!QFile::exists(stage + "/driftwall"))
        GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
    QDir(env.home()).removeRecursively();
    CopyTree(stage, env.home());

    SwfMovie m;
    m.stage = {1280, 720};
    m.background = kRed;
    m.boxes.push_back({QRect(0, 0, 320, 360), kGreen});
    writePackage(env.home() + "/advThemes/red.vlq", QFileInfo(WriteMoviePage(env.path("src"), m)).path());
    // Default settings, with the installed theme as the current one.
    env.write("registry/HKLM.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\Driftwall\\Options]\r\n\"cadvTheme\"=\"" +
                  QFile::encodeName(env.home() + "/advThemes/red.vlq") + "\"\r\n");
    const QString runtime = env.path("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_RUNTIME_DIR", runtime);
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForStarted(10000));

    // Away from the middle, where the program's own first-run windows open.
    const QList<QPoint> red{{1000, 600}, {1240, 700}, {700, 400}};
    QImage shot;
    const bool playing = screenShows(red, kRed, &shot);
    EXPECT_TRUE(playing) << shot.pixelColor(1000, 600).name().toStdString();
    // The other screen's window paints on its own time.
    bool left = false;
    shot = WaitForPicture(
        rootPicture,
        [](const QImage& i) {
            const QColor c = i.pixelColor(20, 700);
            return SameColour(c, kRed) || SameColour(c, kGreen);
        },
        &left);
    EXPECT_TRUE(left) << shot.pixelColor(20, 700).name().toStdString();
    if (!qEnvironmentVariableIsEmpty("DW_SCREENSHOT"))
        shot.save(qEnvironmentVariable("DW_SCREENSHOT"));
    EXPECT_EQ(env.messages(), QStringList()) << "no message on the way";

    ::kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    // The desktop as it was before the program: the root's own background.
    EXPECT_TRUE(screenShows(red, kRoot));
}
