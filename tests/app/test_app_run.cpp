// Runs the installed program as a user would, headless, and ends it the way a session end does.
#include "core/options.h"
#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <xcb/xcb.h>

using namespace dw;
using namespace dw::test;

namespace {

struct XWindow {
    QString id;
    QRect geometry;
};

// The mapped top-level windows named `name` on `display`, with their place on the screen.
QList<XWindow> VisibleWindows(const QString& display, const QString& name) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", display);
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(e);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromLatin1(p.readAllStandardOutput());
    };
    QList<XWindow> out;
    for (const QString& id :
         run({"search", "--onlyvisible", "--name", "^" + name + "$"}).split('\n', Qt::SkipEmptyParts)) {
        QMap<QString, int> v;
        for (const QString& line : run({"getwindowgeometry", "--shell", id}).split('\n', Qt::SkipEmptyParts))
            v[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        if (v.contains("WIDTH"))
            out << XWindow{id, QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"])};
    }
    return out;
}

// True once a window manager runs on `display` (it names its check window on the root): a window
// mapped before that is neither framed nor placed by it.
bool WindowManagerIsUp(const QString& display) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", display);
    return WaitFor(
        [&] {
            QProcess p;
            p.setProcessEnvironment(e);
            p.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            p.waitForFinished(10000);
            return p.readAllStandardOutput().contains("window id");
        },
        20000);
}

} // namespace

class AppRun : public EnvTest {
protected:
    void SetUp() override {
        if (StagedInstallation().isEmpty() || !QFile::exists(StagedInstallation() + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        QDir(env.home()).removeRecursively();
        CopyTree(StagedInstallation(), env.home());
        // The program's single-instance socket lives here: a folder of the test's own.
        const QString runtime = env.path("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    void TearDown() override {
        if (hadRuntime_)
            qputenv("XDG_RUNTIME_DIR", oldRuntime_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Starts the program, waits until it is resident, then ends it with `sig`.
    int runAndSignal(int sig) {
        QProcess p;
        p.setProgram(env.home() + "/driftwall");
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
        EXPECT_TRUE(p.waitForStarted(10000));
        // The first-run lists are written by the settings start-up; the window follows at once.
        EXPECT_TRUE(WaitFor([&] { return QFile::exists(env.home() + "/imgLists/abstract.lst"); }, 20000));
        QThread::msleep(800);
        ::kill(p.processId(), sig);
        EXPECT_TRUE(p.waitForFinished(20000));
        output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString output;

private:
    bool hadRuntime_ = false;
    QByteArray oldRuntime_;
};

TEST_F(AppRun, HeadlessRunEndedBySigtermSavesEverythingAndRestoresTheDesktop) {
    // The user's wallpaper before the program starts.
    {
        auto k = Registry::instance().openKey(RegRoot::CurrentUser, "Control Panel\\Desktop", true);
        k->writeString("Wallpaper", "/home/user/Pictures/lake.jpg");
        k->writeString("TileWallpaper", "0");
        k->close();
    }
    QFile::remove(env.home() + "/imgLists/abstract.lst");
    QFile::remove(env.home() + "/imgLists/quorvane.lst");
    env.write("Driftwall/advThemes/WorkDir/777/left-over.htm", "x");

    ASSERT_EQ(runAndSignal(SIGTERM), 0) << output.toStdString();

    env.reloadRegistry();
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    ASSERT_TRUE(k);
    const char* strings[] = {"LanguageFileName", "cadvTheme", "cIList", "cImg"};
    for (const char* s : strings)
        EXPECT_TRUE(k->readString(s).has_value()) << s;
    const char* dwords[] = {
        "lvadvSortType",   "ActivePage", "lvIListsSortType", "Enabled",       "state",
        "ShowAboutWindow", "firstrun",   "RunAtStartup",     "advChType",     "advRandOrOrder",
        "AdvSec",          "advMin",     "ilChType",         "ilRandOrOrder", "ilSec",
        "ilMin",           "ilShowType", "LastPos",          "ilDisplType",   "ilgrDispl"};
    for (const char* d : dwords)
        EXPECT_TRUE(k->readDword(d).has_value()) << d;
    EXPECT_EQ(k->readDword("firstrun"), 1u);
    EXPECT_EQ(k->readDword("ilgrDispl"), 100222u);

    EXPECT_EQ(env.read("Driftwall/imgLists/quorvane.lst"), FirstRunQuorvaneList(env.home()));
    EXPECT_EQ(env.read("Driftwall/imgLists/abstract.lst"), FirstRunAbstractList(env.home()));
    EXPECT_TRUE(QDir(env.home() + "/advThemes/WorkDir").exists());
    EXPECT_TRUE(QDir(env.home() + "/advThemes/WorkDir").isEmpty());

    auto d = Registry::instance().openKey(RegRoot::CurrentUser, "Control Panel\\Desktop", false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->readString("Wallpaper"), QString("/home/user/Pictures/lake.jpg"));
    EXPECT_EQ(d->readString("TileWallpaper"), QString("0"));
}

TEST_F(AppRun, SigintAndSighupEndTheProgramNormallyToo) {
    for (int sig : {SIGINT, SIGHUP}) {
        EXPECT_EQ(runAndSignal(sig), 0) << sig << output.toStdString();
        env.reloadRegistry();
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
        ASSERT_TRUE(k) << sig;
        EXPECT_EQ(k->readDword("firstrun"), 1u);
    }
}

TEST_F(AppRun, WithoutADisplayItSaysHowToRunHeadless) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        e.remove(v);
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(out.contains("needs a graphical desktop")) << out.toStdString();
    EXPECT_TRUE(out.contains("QT_QPA_PLATFORM=offscreen")) << out.toStdString();
}

TEST_F(AppRun, ASessionWhoseDisplayCannotBeOpenedIsToldInWords) {
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "QT_QPA_PLATFORM"})
        e.remove(v);
    // A Wayland session whose compositor is gone: Qt's Wayland plugin loads and cannot connect.
    e.insert("WAYLAND_DISPLAY", runtime.path() + "/wayland-gone");
    e.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(out.contains("Driftwall cannot open its window")) << out.toStdString();
}

TEST_F(AppRun, PicturesChangeOnTheTimerInListOrder) {
    // Settings of a later run: image lists, changing every second, in list order.
    const QString list = env.home() + "/imgLists/abstract.lst";
    env.write(list, FirstRunAbstractList(env.home()));
    const QString first = env.home() + "/imgLists/abstract/abs001.jpg";
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("firstrun", 1);
        k->writeDword("ShowAboutWindow", 0);
        k->writeDword("state", 1);
        k->writeDword("ilChType", 2);
        k->writeDword("ilRandOrOrder", 0);
        k->writeDword("ilMin", 0);
        k->writeDword("ilSec", 1);
        k->writeString("cIList", list);
        k->writeString("cImg", first);
        k->close();
        auto d = Registry::instance().openKey(RegRoot::CurrentUser, "Control Panel\\Desktop", true);
        d->writeString("Wallpaper", "/home/user/Pictures/lake.jpg");
        d->close();
    }
    const QString bmp = env.home() + "/imgLists/WorkDir/wallpaper.bmp";
    QProcess p;
    p.setProgram(env.home() + "/driftwall");
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    // Each change writes a new bitmap; collect the different pictures seen.
    QSet<QByteArray> seen;
    QString wallpaperValue;
    WaitFor(
        [&] {
            QFile f(bmp);
            if (f.open(QIODevice::ReadOnly))
                seen.insert(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
            const QString hkcu = QString::fromUtf8(env.read("registry/HKCU.reg"));
            if (hkcu.contains(bmp))
                wallpaperValue = bmp;
            return seen.size() >= 3;
        },
        30000);
    ::kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAll()).toStdString();
    EXPECT_GE(seen.size(), 3);
    EXPECT_EQ(wallpaperValue, bmp); // the desktop was handed the bitmap while running

    env.reloadRegistry();
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    ASSERT_TRUE(k);
    const QString cImg = k->readString("cImg").value_or(QString());
    EXPECT_TRUE(cImg.startsWith(env.home() + "/imgLists/abstract/abs00")) << cImg.toStdString();
    EXPECT_NE(cImg, first);
    auto d = Registry::instance().openKey(RegRoot::CurrentUser, "Control Panel\\Desktop", false);
    EXPECT_EQ(d->readString("Wallpaper"), QString("/home/user/Pictures/lake.jpg")); // put back at exit
}

TEST_F(AppRun, UnderXTheSplashShowsFirstThenTheWindowAndEscWritesTheStartupEntry) {
    for (const char* tool : {"Xvfb", "xdotool", "desktop-file-validate", "trayer"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is needed (scripts/deps.sh)";
    XServer x;
    ASSERT_TRUE(x.start("1024x768x24"));
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment(); // with the fixture's runtime folder
    e.insert("DISPLAY", x.display());
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.remove("WAYLAND_DISPLAY");
    // A panel with a tray, so that Esc hides the window rather than minimise it.
    QProcess tray;
    tray.setProcessEnvironment(e);
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100"});
    ASSERT_TRUE(tray.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return !VisibleWindows(x.display(), "panel").isEmpty(); }, 10000));

    // The default settings: the first run, the splash on, start with the session.
    QProcess p;
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForStarted(10000));
    qint64 splashFirst = -1, splashLast = -1, mainFirst = -1;
    QRect splash, main;
    QString mainId;
    const bool shown = WaitFor(
        [&] {
            for (const XWindow& w : VisibleWindows(x.display(), "Driftwall")) {
                const qint64 now = clock.elapsed();
                if (w.geometry.size() == QSize(326, 65)) {
                    if (splashFirst < 0)
                        splashFirst = now;
                    splashLast = now;
                    splash = w.geometry;
                } else if (w.geometry.width() >= 600) {
                    mainFirst = now;
                    main = w.geometry;
                    mainId = w.id;
                }
            }
            return mainFirst >= 0;
        },
        30000);
    if (!shown) {
        QProcess tree;
        tree.setProcessEnvironment(e);
        tree.start("xwininfo", {"-root", "-tree"});
        tree.waitForFinished(10000);
        ::kill(p.processId(), SIGTERM);
        p.waitForFinished(20000);
        FAIL() << "splash " << splashFirst << ".." << splashLast << "\n"
               << QString::fromLocal8Bit(p.readAll()).toStdString() << tree.readAll().toStdString();
    }
    ASSERT_GE(splashFirst, 0) << "no splash was seen";
    EXPECT_GE(mainFirst, splashLast); // the window comes after the splash has gone
    EXPECT_GE(splashLast - splashFirst, 2500) << splashFirst << ".." << splashLast;
    EXPECT_LE(splashLast - splashFirst, 6000) << splashFirst << ".." << splashLast;
    // Centred on the 1024 x 768 screen, to a pixel's rounding.
    auto centred = [](const QRect& r) {
        return std::abs(2 * r.x() + r.width() - 1024) <= 2 && std::abs(2 * r.y() + r.height() - 768) <= 2;
    };
    EXPECT_TRUE(centred(splash)) << splash.x() << "," << splash.y();
    // No window manager here, so no frame: the designed outer size, centred.
    EXPECT_EQ(main.size(), QSize(628, 506));
    EXPECT_TRUE(centred(main)) << main.x() << "," << main.y();

    const QString entry = env.path("config/autostart/Driftwall.desktop");
    EXPECT_FALSE(QFile::exists(entry)); // written when the options are stored
    {
        QProcess key;
        key.setProcessEnvironment(e);
        key.start("xdotool", {"windowfocus", "--sync", mainId, "key", "Escape"});
        ASSERT_TRUE(key.waitForFinished(10000));
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const XWindow& w : VisibleWindows(x.display(), "Driftwall"))
                if (w.id == mainId)
                    return false;
            return true;
        },
        10000))
        << "Esc did not hide the window";
    ASSERT_TRUE(QFile::exists(entry));
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {entry});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    const QString text = QString::fromUtf8(env.read("config/autostart/Driftwall.desktop"));
    // It starts the program that wrote it, in its own folder.
    const QString program = QFileInfo(env.home() + "/driftwall").canonicalFilePath();
    EXPECT_TRUE(text.contains("\nExec=" + program + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + env.home() + "\n")) << text.toStdString();

    ::kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAll()).toStdString();
}

TEST_F(AppRun, UnderAWindowManagerTheWindowHasTheDesignedOuterSizeAndIsCentred) {
    for (const char* tool : {"Xvfb", "xdotool", "xprop", "openbox"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is needed (scripts/deps.sh)";
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("ShowAboutWindow", 0); // the first run's window at once
        k->close();
    }
    // A session may start the program before its window manager: the window is then mapped
    // unframed and the frame comes later.
    for (const bool wmLate : {false, true}) {
        SCOPED_TRACE(wmLate ? "window manager after the window" : "window manager first");
        XServer x;
        ASSERT_TRUE(x.start("1024x768x24"));
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", x.display());
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.remove("WAYLAND_DISPLAY");
        QProcess wm;
        wm.setProcessEnvironment(e);
        auto startWm = [&] {
            wm.start("openbox", {"--sm-disable"});
            return wm.waitForStarted(10000) && WindowManagerIsUp(x.display());
        };
        if (!wmLate) {
            ASSERT_TRUE(startWm());
        }
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(e);
            p.start(args.first(), args.mid(1));
            p.waitForFinished(10000);
            return QString::fromLatin1(p.readAllStandardOutput());
        };
        // The outer rectangle: the window where X has it and the frame the window manager reports.
        auto outer = [&](const XWindow& w) -> QRect {
            int x0 = 0, y0 = 0;
            for (const QString& line : run({"xwininfo", "-id", w.id}).split('\n')) {
                if (line.contains("Absolute upper-left X:"))
                    x0 = line.section(':', 1).trimmed().toInt();
                if (line.contains("Absolute upper-left Y:"))
                    y0 = line.section(':', 1).trimmed().toInt();
            }
            const QStringList v =
                run({"xprop", "-id", w.id, "_NET_FRAME_EXTENTS"}).section('=', 1).trimmed().split(", ");
            if (v.size() != 4)
                return {};
            return QRect(QPoint(x0, y0), w.geometry.size())
                .adjusted(-v[0].toInt(), -v[2].toInt(), v[1].toInt(), v[3].toInt());
        };
        QProcess p;
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(env.home() + "/driftwall", {});
        ASSERT_TRUE(p.waitForStarted(10000));
        if (wmLate) {
            ASSERT_TRUE(WaitFor([&] { return !VisibleWindows(x.display(), "Driftwall").isEmpty(); }, 20000));
            ASSERT_TRUE(startWm());
        }
        XWindow main;
        QRect frame;
        // Framed and fitted: the outer size settles at the designed one.
        const bool fitted = WaitFor(
            [&] {
                for (const XWindow& w : VisibleWindows(x.display(), "Driftwall")) {
                    main = w;
                    frame = outer(w);
                }
                return frame.size() == QSize(628, 506);
            },
            20000);
        EXPECT_TRUE(fitted) << frame.width() << "x" << frame.height();
        EXPECT_GT(frame.height(), main.geometry.height()); // there is a frame
        EXPECT_LE(std::abs(2 * frame.x() + frame.width() - 1024), 2) << frame.x();
        EXPECT_LE(std::abs(2 * frame.y() + frame.height() - 768), 2) << frame.y();

        // The window manager is told the minimum that keeps the outer size at the designed one.
        const QString hints = run({"xprop", "-id", main.id, "WM_NORMAL_HINTS"});
        const QSize inner = QSize(628, 506) - (frame.size() - main.geometry.size());
        EXPECT_TRUE(hints.contains(QString("minimum size: %1 by %2").arg(inner.width()).arg(inner.height())))
            << hints.toStdString();

        ::kill(p.processId(), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAll()).toStdString();
        wm.terminate();
        wm.waitForFinished(5000);
    }
}

namespace {

// A private X server (Xvfb) with openbox on it, for driving the program through the keyboard as a
// user would.
class XSession {
public:
    bool start(const QString& home) {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                missing = tool;
                return false;
            }
        if (!server.start())
            return false;
        display = server.display();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("HOME", home);
        wm.setProcessEnvironment(env);
        wm.start("openbox", {});
        return wm.waitForStarted(10000) && WindowManagerIsUp(display);
    }
    // Runs xdotool; false when it failed. Its output goes to `out`.
    bool xdotool(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(20000))
            return false;
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    ~XSession() {
        wm.terminate();
        if (!wm.waitForFinished(5000))
            wm.kill();
    }

    QString display;
    QString missing;
    QProcessEnvironment env;
    XServer server;
    QProcess wm;
};

} // namespace

TEST_F(AppRun, UnderXvfbTheKeyboardAloneMakesRenamesAndRecyclesAList) {
    XSession x;
    if (!x.start(env.root())) {
        if (!x.missing.isEmpty())
            GTEST_SKIP() << x.missing.toStdString() << " is not installed (scripts/deps.sh installs it)";
        FAIL() << "Xvfb or openbox did not start";
    }
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("ShowAboutWindow", 0); // the first run, without the splash in front
        k->close();
    }
    const QString runtime = env.path("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment e = x.env;
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("XDG_RUNTIME_DIR", runtime);
    QProcess p;
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // A failed check leaves no program behind on the server.
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } ender{p};
    const QString lists = env.home() + "/imgLists";
    QString window;
    // The first run shows the window.
    ASSERT_TRUE(WaitFor(
        [&] {
            // The main window, not the desktop window of the theme the first start shows.
            x.xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()), "--name",
                       "^Driftwall$"},
                      &window);
            return !window.isEmpty();
        },
        20000))
        << QString::fromLocal8Bit(p.readAll()).toStdString();
    window = window.section('\n', 0, 0);
    // The first start plays a shipped theme; its desktop window maps after the main window, and
    // the keyboard stays where the user has it.
    QString desktop;
    ASSERT_TRUE(WaitFor(
        [&] {
            x.xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()), "--name",
                       "^Driftwall desktop"},
                      &desktop);
            return !desktop.isEmpty();
        },
        30000));
    // A click on the desktop beside the window leaves the keyboard there too.
    EXPECT_TRUE(x.xdotool({"mousemove", "1010", "750", "click", "1"}));
    QString focus;
    EXPECT_TRUE(x.xdotool({"getwindowfocus"}, &focus));
    EXPECT_EQ(focus.toStdString(), window.toStdString()) << "the desktop window: " << desktop.toStdString();
    auto key = [&](const char* k) {
        EXPECT_TRUE(x.xdotool({"key", "--clearmodifiers", k})) << k;
    };

    key("ctrl+F2");
    key("ctrl+n");
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(lists + "/untitled1.lst"); }, 10000));
    EXPECT_TRUE(x.xdotool({"type", "--delay", "20", "summer"}));
    key("Return");
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(lists + "/summer.lst"); }, 10000))
        << QDir(lists).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(lists + "/untitled1.lst"));
    key("End");
    key("Delete");
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(lists + "/Recycled/summer.lst"); }, 10000))
        << QDir(lists).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(lists + "/summer.lst"));
    EXPECT_TRUE(QFile::exists(lists + "/abstract.lst"));
    EXPECT_TRUE(QFile::exists(lists + "/quorvane.lst"));

    ::kill(p.processId(), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAll()).toStdString();
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

namespace {

// Sends `window` a client message of the type named `type`, as another program on the display may.
bool SendClientMessage(const QString& display, const QString& window, const QByteArray& type) {
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, type.size(), type.constData()), nullptr);
    bool sent = false;
    if (atom) {
        xcb_client_message_event_t e = {};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window.toUInt(nullptr, 0);
        e.type = atom->atom;
        sent = !xcb_request_check(c, xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char*>(&e)));
        free(atom);
    }
    xcb_disconnect(c);
    return sent;
}

} // namespace

// Openbox tells a window of each change between shown and minimised in a message of KDE's that Qt
// does not know and reports on the terminal; a message no one should send is still reported.
TEST_F(AppRun, UnderAWindowManagerMinimisingPrintsNothingButAStrangeMessageIsStillTold) {
    XSession x;
    if (!x.start(env.root())) {
        if (!x.missing.isEmpty())
            GTEST_SKIP() << x.missing.toStdString() << " is not installed (scripts/deps.sh installs it)";
        FAIL() << "Xvfb or openbox did not start";
    }
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("ShowAboutWindow", 0); // the window at once, not the splash of the same name
        k->close();
    }
    // No theme at this start: a notice about the desktop could bring the window back while it is
    // minimised, and the window manager's messages are the subject here.
    for (const QString& t : QDir(env.home() + "/advThemes").entryList({"*.vlq"}, QDir::Files))
        QFile::remove(env.home() + "/advThemes/" + t);
    QProcessEnvironment e = x.env;
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("XDG_RUNTIME_DIR", env.path("runtime"));
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForStarted(10000));
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } ender{p};
    QString window;
    // The main window (a desktop window would have the screen's size).
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const XWindow& w : VisibleWindows(x.display, "Driftwall"))
                if (w.geometry.width() < 1000)
                    window = w.id;
            return !window.isEmpty();
        },
        20000));
    const auto xprop = [&](const QStringList& properties) {
        QProcess xprop;
        xprop.setProcessEnvironment(x.env);
        xprop.start("xprop", QStringList{"-id", window} + properties);
        xprop.waitForFinished(10000);
        return QString::fromLatin1(xprop.readAllStandardOutput());
    };
    const auto wmState = [&] {
        return xprop({"WM_STATE"});
    };
    QByteArray err;
    // A message no one should send is told; once it is, the program has read every event before it.
    const auto told = [&](int times) {
        return WaitFor(
            [&] {
                p.waitForReadyRead(100);
                err += p.readAllStandardError();
                return err.count("_DRIFTWALL_UNHEARD_OF") >= times;
            },
            20000);
    };
    // What the window manager and the program last said of the window, for a failure.
    const auto states = [&] {
        err += p.readAllStandardError();
        return (xprop({"WM_STATE", "_NET_WM_STATE"}) + "program's stderr:\n" + QString::fromLocal8Bit(err))
            .toStdString();
    };
    // Minimised and shown again: the window manager's message comes with each change of WM_STATE.
    // First the window manager has taken the window on and the program has read its being mapped,
    // so nothing of its start-up is still on its way to the window manager.
    ASSERT_TRUE(WaitFor([&] { return wmState().contains("Normal"); }, 10000)) << states();
    ASSERT_TRUE(SendClientMessage(x.display, window, "_DRIFTWALL_UNHEARD_OF"));
    ASSERT_TRUE(told(1)) << states();
    ASSERT_TRUE(x.xdotool({"windowminimize", "--sync", window}));
    ASSERT_TRUE(WaitFor([&] { return wmState().contains("Iconic"); }, 10000)) << states();
    ASSERT_TRUE(x.xdotool({"windowactivate", "--sync", window}));
    ASSERT_TRUE(WaitFor([&] { return wmState().contains("Normal"); }, 10000)) << states();
    // Sent after those, so it arrives after them: once it is told again, they were read.
    ASSERT_TRUE(SendClientMessage(x.display, window, "_DRIFTWALL_UNHEARD_OF"));
    EXPECT_TRUE(told(2)) << states();
    ::kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    err += p.readAllStandardError();
    const QStringList lines = QString::fromLocal8Bit(err).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << err.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains("Unhandled client message") && line.contains("_DRIFTWALL_UNHEARD_OF"))
            << line.toStdString();
}
