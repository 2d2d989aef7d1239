/*
 * Follows the desktop and settings from start to end: the capture of what the user had, its
 * restore, the clearing of the work folder, the screen agent's ticks, and the order in which the
 * modules start and finish. The capture lives in the global SavedDesktopState and, for a real
 * desktop, also as JSON in the options key, so that a start after a crash can still find it. Tests
 * reload the registry wherever they need to prove that a value reached the disk.
 */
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
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Creates the key when it is missing, and sets up what the user had before the program touched the
// desktop.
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
    // Both kinds of wallpaper are changed before the restore, so it has to undo the HTML page as
    // well as the two classic values.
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
    // An empty tile value must not stop the capture. With the active desktop on, the saved
    // wallpaper is the HTML page and not this classic one.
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
    // The size field is 12 even when nothing was stored, so the captured options can be handed
    // back to the desktop as they are.
    EXPECT_EQ(SavedDesktopState.options, (COMPONENTSOPT{12, false, false}));
}

TEST_F(EnvTest, CaptureFailureCarriesTheDesktopsText) {
    ActiveDesktop::SetFaultInjector([](const char* call) {
        // The failure is placed at the creation of the desktop object, and its text must come
        // through the capture unchanged.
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

    // The trailing slash must not matter. The folder itself stays; what is in it goes.
    DeleteFolderTree(work + "/");

    EXPECT_TRUE(QDir(work).exists());
    EXPECT_FALSE(QFileInfo::exists(work + "/1"));
    EXPECT_FALSE(QFileInfo::exists(work + "/top.txt"));
    // Asks about the link itself, not its target, which still exists outside the work folder.
    EXPECT_FALSE(QFileInfo(work + "/file-link").isSymLink());
    // Unlinking on POSIX systems needs write permission on the folder, not the file, so it is the
    // function's own rule that spares a read-only file. Its parent folders stay because they are
    // not empty.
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
    // Each level is made relative to the open folder above it, as a single path of this length
    // would be refused by the system calls.
    int fd = ::open(QFile::encodeName(work).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "abcdefgh", 0755), 0);
        const int child = ::openat(fd, "abcdefgh", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(child, 0);
        // The parent was closed just before, so the descent holds one open folder at a time,
        // however deep it goes.
        fd = child;
        // Puts a file at levels 0, 100 and so on up to 1900, so that files and folders are mixed
        // on the way down.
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

TEST_F(EnvTest, AgentRaisesOnceForEachChangeItSeesAtATick) {
    QSize screen(1024, 768);
    qunsetenv("DRIFTWALL_SCREEN");
    // The provider reads the local variable by reference: each assignment to it below acts as a
    // change of the screen that the agent has not yet seen.
    SetScreenSizeProvider([&] { return screen; });
    TRAgent agent;
    int raised = 0;
    agent.ResolutionChanged = [&](TRAgent* sender) {
        EXPECT_EQ(sender, &agent);
        ++raised;
    };
    EXPECT_EQ(agent.ScreenSizeText(), QString("1024x768"));

    agent.tick(); // the same size
    EXPECT_EQ(raised, 0);

    screen = QSize(1280, 1024);
    EXPECT_EQ(agent.ScreenSizeText(), QString("1024x768")); // not read again
    agent.tick();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(agent.ScreenSizeText(), QString("1280x1024"));
    agent.tick(); // once per change
    EXPECT_EQ(raised, 1);
    screen = QSize(1280, 800); // only the height
    agent.tick();
    EXPECT_EQ(raised, 2);
    screen = QSize(1024, 800); // only the width
    agent.tick();
    EXPECT_EQ(raised, 3);
    screen = QSize(1280, 1024);
    agent.tick();
    EXPECT_EQ(raised, 4);

    screen = QSize(1920, 1080);
    // Unlike ScreenSizeText, which returns the stored text, ScreenSize reads the screen anew and
    // stores it. The next tick then finds no difference and does not raise.
    EXPECT_EQ(agent.ScreenSize(), std::make_pair(1920, 1080)); // stores without raising
    EXPECT_EQ(raised, 4);
    agent.tick();
    EXPECT_EQ(raised, 4);
    // The provider refers to a local variable of this test, so it must be gone before that
    // variable is.
    SetScreenSizeProvider(nullptr);
}

TEST_F(EnvTest, ModulesStartAndEndInOrder) {
    env.write("Driftwall/components.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{75048700-EF1F-11D0-9888-006097DEACF9}]\r\n");
    InitializeModules();
    ASSERT_NE(RAgent, nullptr);
    EXPECT_TRUE(IsActiveDesktopAvailable());
    // The agent is hooked to the theme module, whose handler leaves the desktop and settings alone.
    ASSERT_TRUE(RAgent->ResolutionChanged);
    // The snapshot and the number of shown states are taken before the change of screen, to prove
    // that the handler alters neither.
    const QByteArray settings = OptionsSnapshot();
    const auto shownBefore = env.desktop().shown.size();
    env.setScreen(1600, 900);
    RAgent->tick();
    EXPECT_EQ(RAgent->ScreenSizeText(), QString("1600x900"));
    EXPECT_EQ(OptionsSnapshot(), settings);
    EXPECT_EQ(env.desktop().shown.size(), shownBefore);
    EXPECT_TRUE(env.messages().isEmpty());
    // A leftover page in the work folder, which FinalizeModules has to clear.
    env.write("Driftwall/advThemes/WorkDir/123/index.htm", "x");
    FinalizeModules();
    EXPECT_EQ(RAgent, nullptr);
    EXPECT_TRUE(QDir(env.home() + "/advThemes/WorkDir").isEmpty());
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readDword("firstrun"), 1u);
}

namespace {

// A desktop whose show fails with its own text, and whose capture may fail too.
class RefusingDesktop : public EmulatedDesktopBackend {
public:
    // Lets a test choose whether the capture fails too; show raises in either case.
    bool refuseCapture = false;
    void show(const DesktopState&) override { raise("The GNOME desktop cannot be reached: no session bus."); }
    QJsonObject capture() override {
        if (refuseCapture)
            raise("The GNOME desktop's own wallpaper cannot be read: no session bus.");
        return own;
    }
};

// A missing key, a missing value and text that is no JSON object all come back as an empty object,
// so an empty result means that no capture is kept.
QJsonObject storedCapture() {
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    const QString text = k ? k->readString(kCapturedDesktopValue).value_or(QString()) : QString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

TEST_F(EnvTest, TheRealDesktopsOwnWallpaperIsKeptAndComesBackWithoutTheOldValuesFlashing) {
    const QJsonObject own{{"desktop", "gnome"}, {"values", QJsonObject{{"picture-uri", "file:///own.jpg"}}}};
    env.desktop().own = own;
    CaptureDesktopState();
    EXPECT_EQ(SavedDesktopState.desktop, own);
    EXPECT_EQ(storedCapture(), own);
    env.reloadRegistry();
    EXPECT_EQ(storedCapture(), own); // on disk, for a start after a crash

    ApplyClassicWallpaper("/x/wallpaper.bmp", "0");
    const int shownBefore = int(env.desktop().shown.size());
    RestoreDesktopState();
    // An unchanged count means that the classic values were written without a show, which would
    // have put an old picture up for a moment.
    EXPECT_EQ(int(env.desktop().shown.size()), shownBefore); // the registry values went back quietly
    ASSERT_EQ(env.desktop().restored.size(), 1);
    EXPECT_EQ(env.desktop().restored[0], own);
    // The test began without this value. It comes back as an empty string, not as an absent one,
    // for which the helper would return "<absent>".
    EXPECT_EQ(hkcu(kClassicDesktopKey, "Wallpaper"), QString());

    // Every pause restores the same capture again; the last restore lets it go, here and on disk.
    RestoreDesktopState();
    ASSERT_EQ(env.desktop().restored.size(), 2);
    EXPECT_EQ(env.desktop().restored[1], own);
    EXPECT_TRUE(env.desktop().discarded.isEmpty());
    DiscardDesktopCapture();
    ASSERT_EQ(env.desktop().discarded.size(), 1);
    EXPECT_EQ(env.desktop().discarded[0], own);
    env.reloadRegistry();
    EXPECT_TRUE(storedCapture().isEmpty());
}

TEST_F(EnvTest, AfterACrashTheStartFindsOurPictureAndRestoresTheKeptOne) {
    const QJsonObject own{{"desktop", "xfce"},
                          {"values", QJsonObject{{"/backdrop/x/last-image", "/own.png"}}}};
    env.desktop().own = own;
    CaptureDesktopState();
    // The run ends without its restore; the next start sees a picture of ours.
    const QJsonObject ours{{"desktop", "xfce"}, {"ours", true}, {"values", QJsonObject{}}};
    // The mark "ours" says that the picture now on the desktop was set by the program, so
    // capturing it would lose the user's own.
    env.desktop().own = ours;
    env.reloadRegistry();
    CaptureDesktopState();
    // The capture kept in the registry wins over the marked one, since both name the same desktop.
    EXPECT_EQ(SavedDesktopState.desktop, own);
    RestoreDesktopState();
    EXPECT_EQ(env.desktop().restored.back(), own);
    // Another desktop's capture is no use to this one: it keeps what it read.
    const QJsonObject oursOnSway{{"desktop", "sway"}, {"ours", true}};
    // The kept capture is for xfce and this one for sway, so the kept values would mean nothing
    // here.
    env.desktop().own = oursOnSway;
    CaptureDesktopState();
    EXPECT_EQ(SavedDesktopState.desktop, oursOnSway);
}

TEST_F(EnvTest, ADesktopThatCannotBeReachedIsReportedAndNeverASuccess) {
    auto refusing = std::make_unique<RefusingDesktop>();
    // The backend is moved away below; this pointer stays usable while it is the current backend.
    RefusingDesktop* d = refusing.get();
    d->refuseCapture = true;
    SetDesktopBackend(std::move(refusing));
    CaptureDesktopState(); // reported, not thrown: the program goes on
    EXPECT_TRUE(SavedDesktopState.desktop.isEmpty());
    ASSERT_EQ(env.messages().size(), 1);
    EXPECT_TRUE(env.messages()[0].contains("GNOME desktop's own wallpaper cannot be read"))
        << env.messages()[0].toStdString();
    try {
        // Registry values and picture can part ways here: the values are written although the show
        // fails, and the error still reaches the caller.
        ApplyClassicWallpaper("/x/wallpaper.bmp", "1");
        ADD_FAILURE() << "a picture that did not arrive was reported as set";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QString("The GNOME desktop cannot be reached: no session bus."));
    }
    // The values stay for the next change; nothing is lost.
    EXPECT_EQ(hkcu(kClassicDesktopKey, "Wallpaper"), QString("/x/wallpaper.bmp"));
    EXPECT_THROW(RestoreDesktopState(), Error);
}
