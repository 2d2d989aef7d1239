// The installed program on real desktops, DRIFTWALL_DESKTOP unset so that it finds the desktop
// from the session: the image-list timer changes the wallpaper, and the exit puts the user's back.
// Each test runs in the ctest entry whose wrapper starts its desktop, and skips in the others.
#include "core/options.h"
#include "core/picture.h"
#include "platform/desktops/kdedesktop.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/desktoptools.h"
#include "tests/support/headlesssway.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <tuple>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(220, 20, 30), kGreen(20, 200, 40), kBlue(30, 40, 210), kYellow(230, 220, 10),
    kCyan(20, 210, 220);
const QColor kColours[] = {kRed, kBlue, kCyan}; // the list's pictures

class AppOnDesktop : public EnvTest {
protected:
    // The installation, and an image list of three pictures changed every second in list order.
    void prepare(QSize screen) {
        const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
        if (stage.isEmpty() || !QFile::exists(stage + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        QDir(env.home()).removeRecursively();
        CopyTree(stage, env.home());
        ::chmod(QFile::encodeName(env.root()).constData(), 0755);
        pictures.clear();
        QByteArray list;
        for (int i = 0; i < 3; ++i) {
            pictures << env.home() + QString("/imgLists/p%1.bmp").arg(i);
            WriteBitmap24(pictures.last(),
                          QuarteredPicture(screen, kColours[i], kColours[i], kColours[i], kColours[i]));
            list += QFile::encodeName(pictures.last()) +
                    QString("?%1*%2\r\n").arg(screen.width()).arg(screen.height()).toUtf8();
        }
        env.write("Driftwall/imgLists/three.lst", list);
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeString("cIList", env.home() + "/imgLists/three.lst");
        k->writeString("cImg", pictures[0]);
        for (const auto& [name, value] :
             std::initializer_list<std::pair<const char*, quint32>>{{"firstrun", 1},
                                                                    {"ShowAboutWindow", 0},
                                                                    {"RunAtStartup", 0},
                                                                    {"Enabled", 1},
                                                                    {"state", 1},
                                                                    {"ilChType", 2},
                                                                    {"ilRandOrOrder", 0},
                                                                    {"ilSec", 1},
                                                                    {"ilMin", 0},
                                                                    {"ilShowType", 0},
                                                                    {"ilDisplType", 0}})
            k->writeDword(name, value);
        k->close();
    }

    // Starts the program in the session described by `session` (VAR=value), nothing forced.
    void start(const QStringList& session) {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DRIFTWALL_DESKTOP", "DRIFTWALL_SCREEN", "XDG_CURRENT_DESKTOP",
                                 "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "SWAYSOCK"})
            e.remove(name);
        e.insert("XDG_RUNTIME_DIR", runtime_.path());
        for (const QString& kv : session)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        program_.setProcessEnvironment(e);
        program_.setProcessChannelMode(QProcess::MergedChannels);
        program_.start(env.home() + "/driftwall", {});
        ASSERT_TRUE(program_.waitForStarted(10000));
    }

    // The program's own command line against the running copy, as a user's key binding runs it.
    ProgramRun command(const QString& option) {
        return RunProgram(env.home() + "/driftwall", {option}, program_.processEnvironment());
    }

    void stop() {
        ::kill(pid_t(program_.processId()), SIGTERM);
        ASSERT_TRUE(program_.waitForFinished(30000));
        EXPECT_EQ(program_.exitCode(), 0) << program_.readAll().toStdString();
        EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    }

    // The picture a desktop value names shows list picture `i` (stretched to the screen).
    bool names(const QString& file, int i) const {
        const QImage img(file);
        return !img.isNull() && SameColour(img.pixelColor(img.width() / 2, img.height() / 2), kColours[i]);
    }

    void TearDown() override {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(10000);
        }
    }

    QStringList pictures;
    QTemporaryDir runtime_;
    QProcess program_;
};

} // namespace

TEST_F(AppOnDesktop, PlainX11) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        !ProgramExists("feh") || !ProgramExists("import"))
        GTEST_SKIP() << "runs in test_desktop_app_x11 (Xvfb, feh, ImageMagick)";
    const QSize root = X11RootScreenshot().size();
    ASSERT_FALSE(root.isEmpty());
    prepare(root);
    // The user's own wallpaper, set before the program starts.
    const QString own = env.path("own.png");
    QuarteredPicture(root, kGreen, kYellow, kGreen, kYellow).save(own);
    ASSERT_EQ(RunTool("feh", {"--no-fehbg", "--bg-scale", own}).exitCode, 0);
    ASSERT_TRUE(X11RootShowsSoon({10, 10}, kGreen));

    start({});
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kBlue));
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kCyan));
    EXPECT_TRUE(RunTool("xprop", {"-root", "_XROOTPMAP_ID"}).out.contains("pixmap id"));
    stop();
    const QImage back = X11RootScreenshot();
    EXPECT_TRUE(SameColour(back.pixelColor(10, 10), kGreen)) << back.pixelColor(10, 10).name().toStdString();
    EXPECT_TRUE(SameColour(back.pixelColor(root.width() - 10, 10), kYellow));
}

namespace {

// What a user does with the running program between its start and its end.
enum class Sequence { StartQuit, PauseResumeQuit, PauseQuit, ListThemeList };
const char* SequenceName(Sequence s) {
    switch (s) {
    case Sequence::StartQuit:
        return "start_quit";
    case Sequence::PauseResumeQuit:
        return "pause_resume_quit";
    case Sequence::PauseQuit:
        return "pause_quit";
    case Sequence::ListThemeList:
        break;
    }
    return "list_theme_list_quit";
}

class AppOnX11Root : public AppOnDesktop,
                     public ::testing::WithParamInterface<std::tuple<UserRoot, Sequence>> {
protected:
    // The root shows one of the list's pictures.
    bool showsOurs() {
        return WaitUntil(
            [] {
                const QImage s = X11RootScreenshot();
                return !s.isNull() && std::any_of(std::begin(kColours), std::end(kColours), [&](QColor c) {
                    return SameColour(s.pixelColor(10, 10), c);
                });
            },
            20000);
    }
};

} // namespace

// Whatever the user had on the root, and whatever they do in between, the end brings it back:
// the same pixels, the same atoms, and no message.
TEST_P(AppOnX11Root, TheUsersRootComesBack) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "runs in test_desktop_app_x11 (Xvfb)";
    for (const char* tool : {"feh", "xwallpaper", "xsetroot", "xprop", "import"})
        if (!ProgramExists(tool))
            GTEST_SKIP() << tool << " is not installed";
    const auto [userRoot, sequence] = GetParam();
    const QSize root = X11RootScreenshot().size();
    ASSERT_FALSE(root.isEmpty());
    prepare(root);
    const QString own = env.path("own.png");
    QuarteredPicture(root, kGreen, kYellow, kYellow, kGreen).save(own);
    ASSERT_TRUE(SetUserRoot(userRoot, own, QColor(0x40, 0x60, 0x80)));
    const RootLook before = ReadRootLook();

    start({});
    ASSERT_TRUE(showsOurs());
    const auto backNow = [&](const char* when) {
        const QString diff = RootLookDifference(before, ReadRootLook());
        EXPECT_TRUE(diff.isEmpty()) << when << ": " << diff.toStdString();
    };
    switch (sequence) {
    case Sequence::StartQuit:
        break;
    case Sequence::PauseResumeQuit:
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(command("--pause").exitCode, 0);
            backNow("paused");
            EXPECT_EQ(command("--resume").exitCode, 0);
            EXPECT_TRUE(showsOurs());
        }
        break;
    case Sequence::PauseQuit:
        EXPECT_EQ(command("--pause").exitCode, 0);
        backNow("paused");
        break;
    case Sequence::ListThemeList:
        EXPECT_EQ(command("--themes").exitCode, 0);
        EXPECT_TRUE(command("--status").out.contains("mode: themes\ntheme: " + env.home() + "/advThemes/"));
        EXPECT_EQ(command("--lists").exitCode, 0);
        EXPECT_TRUE(showsOurs());
        break;
    }
    const ProgramRun quit = command("--quit");
    EXPECT_EQ(quit.exitCode, 0) << quit.out.toStdString() << quit.err.toStdString();
    ASSERT_TRUE(program_.waitForFinished(30000));
    EXPECT_EQ(program_.exitCode(), 0);
    backNow("after the end");
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(WallpapersAndSequences, AppOnX11Root,
                         ::testing::Combine(::testing::Values(UserRoot::Feh, UserRoot::Xwallpaper,
                                                              UserRoot::SolidColour, UserRoot::Nothing),
                                            ::testing::Values(Sequence::StartQuit, Sequence::PauseResumeQuit,
                                                              Sequence::PauseQuit, Sequence::ListThemeList)),
                         [](const auto& info) {
                             return std::string(UserRootName(std::get<0>(info.param))) + "_" +
                                    SequenceName(std::get<1>(info.param));
                         });

TEST_F(AppOnDesktop, PlainX11AfterACrash) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        !ProgramExists("feh") || !ProgramExists("import"))
        GTEST_SKIP() << "runs in test_desktop_app_x11 (Xvfb, feh, ImageMagick)";
    const QSize root = X11RootScreenshot().size();
    prepare(root);
    const QString own = env.path("own.png");
    QuarteredPicture(root, kYellow, kGreen, kYellow, kGreen).save(own);
    ASSERT_EQ(RunTool("feh", {"--no-fehbg", "--bg-scale", own}).exitCode, 0);
    ASSERT_TRUE(X11RootShowsSoon({10, 10}, kYellow));
    start({});
    ASSERT_TRUE(X11RootShowsSoon({10, 10}, kBlue));
    // Killed: no restore runs, and the root keeps our picture.
    program_.kill();
    ASSERT_TRUE(program_.waitForFinished(10000));
    ASSERT_TRUE(SameColour(X11RootScreenshot().pixelColor(10, 10), kBlue));
    // The next run finds our picture on the root and brings back the one the first run kept.
    start({});
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kCyan));
    stop();
    const QImage back = X11RootScreenshot();
    EXPECT_TRUE(SameColour(back.pixelColor(10, 10), kYellow)) << back.pixelColor(10, 10).name().toStdString();
    EXPECT_TRUE(SameColour(back.pixelColor(root.width() - 10, 10), kGreen));
}

TEST_F(AppOnDesktop, GnomeSettings) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || !ProgramExists("gsettings"))
        GTEST_SKIP() << "runs in test_desktop_app_gnome (GSettings keyfile backend)";
    prepare({64, 48});
    const QStringList gs{"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + env.path("config")};
    const auto get = [&](const char* key) {
        const ProcessResult r = RunTool("gsettings", {"get", "org.gnome.desktop.background", key}, 30000, gs);
        return QString::fromUtf8(r.out).trimmed().remove('\'');
    };
    const auto file = [&] {
        return QUrl(get("picture-uri")).toLocalFile();
    };
    const QString own = "file:///usr/share/backgrounds/gnome/own.jpg";
    ASSERT_EQ(
        RunTool("gsettings", {"set", "org.gnome.desktop.background", "picture-uri", own}, 30000, gs).exitCode,
        0);
    ASSERT_EQ(
        RunTool("gsettings", {"set", "org.gnome.desktop.background", "picture-options", "zoom"}, 30000, gs)
            .exitCode,
        0);

    start({"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "XDG_SESSION_TYPE=wayland", "GSETTINGS_BACKEND=keyfile"});
    EXPECT_TRUE(WaitUntil([&] { return names(file(), 1); }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return names(file(), 2); }, 20000));
    EXPECT_EQ(get("picture-options"), QString("stretched"));
    EXPECT_EQ(get("picture-uri-dark"), get("picture-uri"));
    // Every pause gives the user's own back; every resume takes ours again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(command("--pause").exitCode, 0);
        EXPECT_EQ(get("picture-uri"), own);
        EXPECT_EQ(get("picture-options"), QString("zoom"));
        EXPECT_EQ(command("--resume").exitCode, 0);
        EXPECT_TRUE(
            WaitUntil([&] { return names(file(), 0) || names(file(), 1) || names(file(), 2); }, 20000));
    }
    stop();
    EXPECT_EQ(get("picture-uri"), own);
    EXPECT_EQ(get("picture-options"), QString("zoom"));
}

// mate-screensaver's picture follows the desktop's and comes back at the exit; GNOME Shell's lock
// screen shows the desktop's own background, so its screensaver picture is left as it is.
TEST_F(AppOnDesktop, LockScreenOnGnomeSettings) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || !ProgramExists("gsettings"))
        GTEST_SKIP() << "runs in test_desktop_app_gnome (GSettings keyfile backend)";
    struct Row {
        const char* session;
        const char* schema;
        const char* key;
        const char* own;
        bool follows;
    } rows[] = {
        {"XDG_CURRENT_DESKTOP=MATE", "org.mate.screensaver", "picture-filename",
         "/usr/share/backgrounds/mate/locked.png", true},
        {"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "org.gnome.desktop.screensaver", "picture-uri",
         "file:///usr/share/backgrounds/gnome/locked.jpg", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.session);
        // Each desktop starts afresh, from the list's first picture.
        QDir(env.registry()).removeRecursively();
        env.reloadRegistry();
        prepare({64, 48});
        {
            auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
            k->writeDword("advLockScreen", 1);
            k->close();
        }
        const QStringList gs{"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + env.path("config")};
        if (RunTool("gsettings", {"list-keys", r.schema}, 30000, gs).exitCode != 0) {
            ADD_FAILURE() << r.schema << " is not installed (scripts/deps.sh --test)";
            continue;
        }
        const auto get = [&](const char* schema, const char* key) {
            const ProcessResult res = RunTool("gsettings", {"get", schema, key}, 30000, gs);
            return QString::fromUtf8(res.out).trimmed().remove('\'');
        };
        ASSERT_EQ(RunTool("gsettings", {"set", r.schema, r.key, r.own}, 30000, gs).exitCode, 0);
        const auto file = [](const QString& value) {
            return value.startsWith("file:") ? QUrl(value).toLocalFile() : value;
        };
        start({r.session, "XDG_SESSION_TYPE=wayland", "GSETTINGS_BACKEND=keyfile"});
        if (r.follows) {
            // The lock screen follows the desktop from picture to picture.
            EXPECT_TRUE(WaitUntil([&] { return names(file(get(r.schema, r.key)), 1); }, 20000))
                << get(r.schema, r.key).toStdString();
            EXPECT_TRUE(WaitUntil([&] { return names(file(get(r.schema, r.key)), 2); }, 20000))
                << get(r.schema, r.key).toStdString();
        } else {
            // The desktop's background, which this lock screen shows, changes while the lock
            // screen's own setting stays. A command is answered once the start-up, the lock
            // screen's included, is done, and --next once its picture is shown everywhere.
            EXPECT_TRUE(WaitUntil(
                [&] { return names(file(get("org.gnome.desktop.background", "picture-uri")), 1); }, 20000));
            ASSERT_EQ(command("--next").exitCode, 0);
            EXPECT_EQ(get(r.schema, r.key), r.own) << get(r.schema, r.key).toStdString();
            EXPECT_TRUE(QDir(env.path("config/driftwall/lockscreen")).entryList(QDir::Files).isEmpty());
        }
        stop();
        EXPECT_EQ(get(r.schema, r.key), r.own);
    }
}

TEST_F(AppOnDesktop, XfceSettings) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        !qEnvironmentVariableIsEmpty("DW_TEST_PLASMASHELL") || !ProgramExists("xfconf-query"))
        GTEST_SKIP() << "runs in test_desktop_app_xfce (a private xfconfd)";
    prepare({64, 48});
    const QString image = "/backdrop/screen0/monitorscreen/workspace0/last-image";
    const auto query = [](const QStringList& args) {
        return RunTool("xfconf-query", QStringList{"-c", "xfce4-desktop"} + args);
    };
    const auto get = [&](const QString& p) {
        return QString::fromUtf8(query({"-p", p}).out).trimmed();
    };
    query({"-p", "/backdrop", "-r", "-R"});
    ASSERT_EQ(
        query({"-p", image, "-n", "-t", "string", "-s", "/usr/share/backgrounds/xfce/own.svg"}).exitCode, 0);
    ASSERT_EQ(
        query({"-p", "/backdrop/screen0/monitorscreen/workspace0/image-style", "-n", "-t", "int", "-s", "5"})
            .exitCode,
        0);

    start({"XDG_CURRENT_DESKTOP=XFCE"});
    EXPECT_TRUE(WaitUntil([&] { return names(get(image), 1); }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return names(get(image), 2); }, 20000));
    EXPECT_EQ(get("/backdrop/screen0/monitorscreen/workspace0/image-style"), QString("3"));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(command("--pause").exitCode, 0);
        EXPECT_EQ(get(image), QString("/usr/share/backgrounds/xfce/own.svg"));
        EXPECT_EQ(command("--resume").exitCode, 0);
        EXPECT_TRUE(WaitUntil(
            [&] { return names(get(image), 0) || names(get(image), 1) || names(get(image), 2); }, 20000));
    }
    stop();
    EXPECT_EQ(get(image), QString("/usr/share/backgrounds/xfce/own.svg"));
    EXPECT_EQ(get("/backdrop/screen0/monitorscreen/workspace0/image-style"), QString("5"));
}

TEST_F(AppOnDesktop, KdePlasma) {
    if (qEnvironmentVariableIsEmpty("DW_TEST_PLASMASHELL"))
        GTEST_SKIP() << "runs in test_desktop_app_kde (a real plasmashell under Xvfb)";
    const QSize root = X11RootScreenshot().size();
    ASSERT_FALSE(root.isEmpty());
    prepare(root);
    const QString own = env.path("own.bmp");
    WriteBitmap24(own, QuarteredPicture(root, kGreen, kYellow, kGreen, kYellow));
    KdeDesktop kde;
    kde.evaluateScript(QString("var ds = desktops(); for (var i = 0; i < ds.length; ++i) {"
                               " ds[i].wallpaperPlugin = 'org.kde.image';"
                               " ds[i].currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
                               " ds[i].writeConfig('Image', '%1'); ds[i].writeConfig('FillMode', 2); }")
                           .arg(QUrl::fromLocalFile(own).toString()));
    ASSERT_TRUE(X11RootShowsSoon({10, 10}, kGreen));

    start({"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=x11"});
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kBlue));
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kCyan));
    EXPECT_EQ(command("--pause").exitCode, 0);
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kGreen));
    EXPECT_EQ(command("--resume").exitCode, 0);
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kRed) || X11RootShowsSoon({10, 10}, kBlue));
    stop();
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kGreen));
    EXPECT_TRUE(X11RootShowsSoon({root.width() - 10, 10}, kYellow));
    const QString image =
        kde.capture().value("containments").toArray().at(0).toObject().value("image").toString();
    EXPECT_EQ(image, QUrl::fromLocalFile(own).toString());
}

namespace {

// One headless sway for all the sway runs. The user's own background is a green picture of theirs
// for every output, and every window of the program goes to the scratchpad, so that what grim
// sees is the background. The program's copy has no layer player: on such a sway a theme reaches
// the desktop as a still, as `output * bg`, which is what has to be put back.
const QSize kSwayOutput(320, 240);
HeadlessSway* g_sway = nullptr;
QTemporaryDir* g_swayUser = nullptr;
QString g_swayPicture, g_swaySkip;

class AppOnSway : public AppOnDesktop, public ::testing::WithParamInterface<Sequence> {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariable("DW_TEST_SWAY") != "1")
            return;
        g_swayUser = new QTemporaryDir;
        ::chmod(QFile::encodeName(g_swayUser->path()).constData(), 0755);
        g_swayPicture = g_swayUser->path() + "/own.bmp";
        WriteBitmap24(g_swayPicture, QuarteredPicture(kSwayOutput, kGreen, kGreen, kGreen, kGreen));
        ::chmod(QFile::encodeName(g_swayPicture).constData(), 0644);
        g_sway = new HeadlessSway;
        g_swaySkip = g_sway->start(kSwayOutput, "output * bg " + g_swayPicture +
                                                    " fill\nfor_window [title=\".*\"] move scratchpad");
    }
    static void TearDownTestSuite() {
        delete g_sway;
        g_sway = nullptr;
        delete g_swayUser;
        g_swayUser = nullptr;
    }
    void SetUp() override {
        if (qEnvironmentVariable("DW_TEST_SWAY") != "1")
            GTEST_SKIP() << "runs in test_desktop_app_sway (a headless sway)";
        if (!g_swaySkip.isEmpty())
            GTEST_SKIP() << g_swaySkip.toStdString();
        prepare(kSwayOutput);
        QFile::remove(env.home() + "/driftwall-wayland");
    }
    void startOnSway(const QStringList& more = {}) {
        // sway's user reads the list's pictures and the copies made of them for it.
        RunTool("chmod", {"-R", "a+rX", env.root()});
        start(QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + g_sway->wayland(),
                          "SWAYSOCK=" + g_sway->socket(), "XDG_CURRENT_DESKTOP=sway", "DISPLAY="} +
              more);
    }
    static QColor shown() { return g_sway->screenshot().pixelColor(10, 10); }
    static bool ours(QColor c) {
        return std::any_of(std::begin(kColours), std::end(kColours),
                           [&](QColor k) { return SameColour(c, k); });
    }
    static bool showsOurs() {
        return WaitUntil([] { return ours(shown()); }, 20000);
    }
    // The user's background is back: on the screen, and as every output's setting, which names
    // their picture and no copy of ours.
    void backNow(const char* when) {
        EXPECT_TRUE(WaitUntil([] { return SameColour(shown(), kGreen); }, 10000))
            << when << ": " << shown().name().toStdString();
        const QStringList images = g_sway->backgroundImages();
        EXPECT_FALSE(images.isEmpty()) << when;
        for (const QString& image : images)
            EXPECT_EQ(image, g_swayPicture) << when;
    }
    void quit() {
        const ProgramRun q = command("--quit");
        EXPECT_EQ(q.exitCode, 0) << q.out.toStdString() << q.err.toStdString();
        ASSERT_TRUE(program_.waitForFinished(30000));
        EXPECT_EQ(program_.exitCode(), 0) << program_.readAll().toStdString();
        backNow("after the end");
    }
};

// The text of a language file's entry, as the user's language gives it.
QString LanguageText(const QString& file, const QString& section, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    bool in = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString l = line.trimmed();
        if (l.startsWith('['))
            in = l == '[' + section + ']';
        else if (in && l.startsWith(key + '='))
            return l.mid(key.size() + 1);
    }
    return {};
}

} // namespace

// The same sequences as on the X root, on sway: each one ends with the user's own background on
// every output, and no setting names a picture of ours that the end removed.
TEST_P(AppOnSway, TheUsersBackgroundComesBack) {
    startOnSway();
    ASSERT_TRUE(showsOurs()) << shown().name().toStdString();
    switch (GetParam()) {
    case Sequence::StartQuit:
        break;
    case Sequence::PauseResumeQuit:
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(command("--pause").exitCode, 0);
            backNow("paused");
            EXPECT_EQ(command("--resume").exitCode, 0);
            EXPECT_TRUE(showsOurs());
        }
        break;
    case Sequence::PauseQuit:
        EXPECT_EQ(command("--pause").exitCode, 0);
        backNow("paused");
        break;
    case Sequence::ListThemeList:
        EXPECT_EQ(command("--themes").exitCode, 0);
        // The theme's still is the background now.
        EXPECT_TRUE(WaitUntil(
            [&] {
                const QStringList images = g_sway->backgroundImages();
                const QColor now = shown();
                return !images.isEmpty() && !images.contains(g_swayPicture) && !ours(now) &&
                       !SameColour(now, kGreen);
            },
            30000))
            << command("--status").out.toStdString();
        EXPECT_TRUE(command("--status").out.contains("theme shown: still"));
        EXPECT_EQ(command("--lists").exitCode, 0);
        EXPECT_TRUE(showsOurs());
        break;
    }
    quit();
    // The one word: themes are shown as a still here.
    const QStringList told =
        GetParam() == Sequence::ListThemeList
            ? QStringList{"Driftwall v1.2\t" +
                          LanguageText(env.home() + "/Languages/english.lng", "WALLPAPER_HOST", "s0")}
            : QStringList{};
    EXPECT_EQ(env.messages().join('\n').toStdString(), told.join('\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Sequences, AppOnSway,
                         ::testing::Values(Sequence::StartQuit, Sequence::PauseResumeQuit,
                                           Sequence::PauseQuit, Sequence::ListThemeList),
                         [](const auto& info) { return std::string(SequenceName(info.param)); });

// A first start in theme mode, in German, on a sway where the program can only show a still: the
// notice says so in the user's language, read back through the accessibility bus, and while it is
// up the running copy answers its commands.
TEST_F(AppOnSway, TheStillNoticeHasItsTextAndBlocksNothing) {
    // The system's own, which has the accessibility bindings.
    const QString kPython = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(kPython))
        GTEST_SKIP() << "python3 is not installed";
    const QString german = env.home() + "/Languages/deutsch.lng";
    const QString expected = LanguageText(german, "WALLPAPER_HOST", "s0");
    ASSERT_FALSE(expected.isEmpty());
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("state", 0);
        k->writeString("LanguageFileName", german);
        k->close();
    }
    // A box that waited for an answer would show here, not in the log.
    startOnSway({"DRIFTWALL_MESSAGE_LOG=", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1"});
    const QString reader = QStringLiteral(DW_SOURCE_DIR "/tests/desktops/notices.py");
    QString said;
    const bool told = WaitUntil(
        [&] {
            const ProcessResult r = RunTool(kPython, {reader}, 30000);
            if (r.exitCode == 77)
                return true;
            said = QString::fromUtf8(r.out);
            return said.contains("Driftwall v1.2\t" + expected);
        },
        30000);
    if (said.isEmpty() && RunTool(kPython, {reader}).exitCode == 77)
        GTEST_SKIP() << "python3-pyatspi is not installed";
    EXPECT_TRUE(told) << said.toStdString();
    const ProgramRun status = command("--status");
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains("mode: themes\ntheme: " + env.home() + "/advThemes/"))
        << status.out.toStdString();
    EXPECT_TRUE(WaitUntil([] { return !g_sway->backgroundImages().contains(g_swayPicture); }, 30000));
    EXPECT_TRUE(QString::fromUtf8(RunTool(kPython, {reader}).out).contains(expected))
        << "the notice is still up";
    quit();
}
