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
