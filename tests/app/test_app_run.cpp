// Runs the installed program as a user would, headless, and ends it the way a session end does.
#include "core/options.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

using namespace dw;
using dw::test::EnvTest;

namespace {

QString stagedInstallation() {
    return qEnvironmentVariable("DRIFTWALL_STAGE");
}

// A copy of the installation, so the run writes its lists into the test's own folder.
void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else
            QFile::copy(src, dst);
    }
}

bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

class AppRun : public EnvTest {
protected:
    void SetUp() override {
        if (stagedInstallation().isEmpty() || !QFile::exists(stagedInstallation() + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        QDir(env.home()).removeRecursively();
        copyTree(stagedInstallation(), env.home());
        // The program's own runtime folder, so a copy running for the user is never met.
        const QString runtime = env.path("runtime");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        runtimeSet_ = true;
    }
    void TearDown() override {
        if (!runtimeSet_)
            return;
        if (hadRuntime_)
            qputenv("XDG_RUNTIME_DIR", savedRuntime_);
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
        EXPECT_TRUE(waitFor([&] { return QFile::exists(env.home() + "/imgLists/abstract.lst"); }, 20000));
        QThread::msleep(800);
        ::kill(p.processId(), sig);
        EXPECT_TRUE(p.waitForFinished(20000));
        output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString output;
    QByteArray savedRuntime_;
    bool hadRuntime_ = false;
    bool runtimeSet_ = false;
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
    waitFor(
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

namespace {

// A private X server (Xvfb) with openbox on it, for driving the program through the keyboard as a
// user would.
class XSession {
public:
    bool start(const QString& home) {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                missing = tool;
                return false;
            }
        for (int n = 140; n < 240 && display.isEmpty(); ++n)
            if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                display = QString(":%1").arg(n);
        server.start("Xvfb", {display, "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"});
        if (!server.waitForStarted(10000) ||
            !waitFor([&] { return QFile::exists("/tmp/.X11-unix/X" + display.mid(1)); }, 10000))
            return false;
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("HOME", home);
        wm.setProcessEnvironment(env);
        wm.start("openbox", {});
        return wm.waitForStarted(10000);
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
        for (QProcess* p : {&wm, &server}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
        }
    }

    QString display;
    QString missing;
    QProcessEnvironment env;
    QProcess server;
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
    ASSERT_TRUE(waitFor(
        [&] {
            x.xdotool({"search", "--onlyvisible", "--pid", QString::number(p.processId())}, &window);
            return !window.isEmpty();
        },
        20000))
        << QString::fromLocal8Bit(p.readAll()).toStdString();
    window = window.section('\n', 0, 0);
    EXPECT_TRUE(x.xdotool({"windowactivate", "--sync", window}));
    auto key = [&](const char* k) {
        EXPECT_TRUE(x.xdotool({"key", "--clearmodifiers", k})) << k;
    };

    key("ctrl+F2");
    key("ctrl+n");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(lists + "/untitled1.lst"); }, 10000));
    EXPECT_TRUE(x.xdotool({"type", "--delay", "20", "summer"}));
    key("Return");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(lists + "/summer.lst"); }, 10000))
        << QDir(lists).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(lists + "/untitled1.lst"));
    key("End");
    key("Delete");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(lists + "/Recycled/summer.lst"); }, 10000))
        << QDir(lists).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(lists + "/summer.lst"));
    EXPECT_TRUE(QFile::exists(lists + "/abstract.lst"));
    EXPECT_TRUE(QFile::exists(lists + "/quorvane.lst"));

    ::kill(p.processId(), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAll()).toStdString();
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}
