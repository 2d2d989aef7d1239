#include "core/desktop.h"
#include "core/lifecycle.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using dw::test::EnvTest;

namespace {

void setClassic(const QString& wallpaper, const QString& tile) {
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, kClassicDesktopKey, true);
    k->writeString("Wallpaper", wallpaper);
    k->writeString("TileWallpaper", tile);
}

QString hkcu(const QString& key, const QString& name) {
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, key, false);
    return k ? k->readString(name).value_or("<absent>") : "<no key>";
}

} // namespace

TEST_F(EnvTest, CaptureAndRestoreWithActiveDesktopOff) {
    setClassic("/home/u/sea.jpg", "1");
    CaptureDesktopState();
    EXPECT_FALSE(SavedDesktopState.options.fActiveDesktop);
    EXPECT_EQ(SavedDesktopState.wallpaper, QString("/home/u/sea.jpg"));
    EXPECT_EQ(SavedDesktopState.tile, QString("1"));

    ShowHtmlWallpaper("/w/1/index.htm");
    ApplyClassicWallpaper("/x/wallpaper.bmp", "0");
    RestoreDesktopState();
    EXPECT_EQ(hkcu(kClassicDesktopKey, "Wallpaper"), QString("/home/u/sea.jpg"));
    EXPECT_EQ(hkcu(kClassicDesktopKey, "TileWallpaper"), QString("1"));
    const DesktopState shown = env.desktop().shown.back();
    EXPECT_FALSE(shown.activeDesktop);
    EXPECT_EQ(shown.wallpaper, QString("/home/u/sea.jpg"));
}

TEST_F(EnvTest, CaptureAndRestoreWithActiveDesktopOnRestoresOnlyItsWallpaper) {
    ShowHtmlWallpaper("/old/page.htm");
    setClassic("/classic.bmp", "");
    CaptureDesktopState();
    EXPECT_TRUE(SavedDesktopState.options.fActiveDesktop);
    EXPECT_EQ(SavedDesktopState.wallpaper, QString("/old/page.htm"));
    EXPECT_EQ(SavedDesktopState.tile, QString(""));

    TurnActiveDesktopOff();
    ApplyClassicWallpaper("/new.bmp", "1");
    RestoreDesktopState();
    const DesktopState s = ReadDesktopState();
    EXPECT_TRUE(s.activeDesktop);
    EXPECT_EQ(s.htmlWallpaper, QString("/old/page.htm"));
    EXPECT_EQ(s.wallpaper, QString("/new.bmp")); // the classic values are left as they are
    EXPECT_EQ(s.tile, QString("1"));
}

TEST_F(EnvTest, CaptureWithAbsentValuesStoresEmptyStrings) {
    CaptureDesktopState();
    EXPECT_EQ(SavedDesktopState.wallpaper, QString());
    EXPECT_EQ(SavedDesktopState.tile, QString());
    EXPECT_EQ(SavedDesktopState.options, (COMPONENTSOPT{12, false, false}));
}

TEST_F(EnvTest, CaptureFailureCarriesTheDesktopsText) {
    ActiveDesktop::SetFaultInjector([](const char* call) {
        if (QString(call) == "CoCreateInstance")
            raise("Class not registered");
    });
    try {
        CaptureDesktopState();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QString("Class not registered"));
    }
}

TEST_F(EnvTest, DeleteFolderTreeKeepsReadOnlyFilesAndNeverFollowsLinks) {
    const QString work = env.path("WorkDir");
    env.write("WorkDir/1/index.htm", "x");
    env.write("WorkDir/1/sub/deep/movie.swf", "x");
    env.write("WorkDir/2/keep/locked.txt", "x");
    env.write("WorkDir/top.txt", "x");
    env.write("outside/precious.txt", "precious");
    ::chmod(QFile::encodeName(work + "/2/keep/locked.txt").constData(), 0444);
    QFile::link(env.path("outside"), work + "/1/link-to-outside");
    QFile::link(env.path("outside/precious.txt"), work + "/file-link");

    DeleteFolderTree(work + "/");

    EXPECT_TRUE(QDir(work).exists());
    EXPECT_FALSE(QFileInfo::exists(work + "/1"));
    EXPECT_FALSE(QFileInfo::exists(work + "/top.txt"));
    EXPECT_FALSE(QFileInfo(work + "/file-link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(work + "/2/keep/locked.txt"));
    EXPECT_TRUE(QDir(work + "/2/keep").exists());
    EXPECT_EQ(env.read("outside/precious.txt"), QByteArray("precious"));
    ::chmod(QFile::encodeName(work + "/2/keep/locked.txt").constData(), 0644);
}

TEST_F(EnvTest, DeleteFolderTreeRemovesTreesDeeperThanAnyPathCanName) {
    // 2 000 levels of 8-byte names: 18 000 bytes of path, far past PATH_MAX, and more levels than
    // a process may hold open folders.
    const QString work = env.path("WorkDir");
    QDir().mkpath(work);
    int fd = ::open(QFile::encodeName(work).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "abcdefgh", 0755), 0);
        const int child = ::openat(fd, "abcdefgh", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
        if (i % 100 == 0) {
            const int file = ::openat(fd, "page.htm", O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(file, 0);
            ::close(file);
        }
    }
    ::close(fd);

    DeleteFolderTree(work);

    EXPECT_TRUE(QDir(work).exists());
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(EnvTest, AgentRaisesOnlyForAChangeThatLastsUntilTheTick) {
    QSize screen(1024, 768);
    qunsetenv("DRIFTWALL_SCREEN");
    SetScreenSizeProvider([&] { return screen; });
    TRAgent agent;
    int raised = 0;
    agent.ResolutionChanged = [&](TRAgent* sender) {
        EXPECT_EQ(sender, &agent);
        ++raised;
    };
    EXPECT_EQ(agent.ScreenSizeText(), QString("1024x768"));

    screen = QSize(1280, 1024); // changed and undone between two ticks
    screen = QSize(1024, 768);
    agent.tick();
    EXPECT_EQ(raised, 0);

    screen = QSize(1280, 1024);
    EXPECT_EQ(agent.ScreenSizeText(), QString("1024x768")); // not read again
    agent.tick();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(agent.ScreenSizeText(), QString("1280x1024"));

    screen = QSize(1920, 1080);
    EXPECT_EQ(agent.ScreenSize(), std::make_pair(1920, 1080)); // stores without raising
    EXPECT_EQ(raised, 1);
    agent.tick();
    EXPECT_EQ(raised, 1);
    SetScreenSizeProvider(nullptr);
}

TEST_F(EnvTest, ModulesStartAndEndInOrder) {
    env.write("Driftwall/components.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{75048700-EF1F-11D0-9888-006097DEACF9}]\r\n");
    InitializeModules();
    ASSERT_NE(RAgent, nullptr);
    EXPECT_TRUE(IsActiveDesktopAvailable());
    RAgent->ResolutionChanged(RAgent); // hooked, and does nothing
    env.write("Driftwall/advThemes/WorkDir/123/index.htm", "x");
    FinalizeModules();
    EXPECT_EQ(RAgent, nullptr);
    EXPECT_TRUE(QDir(env.home() + "/advThemes/WorkDir").isEmpty());
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readDword("firstrun"), 1u);
}
