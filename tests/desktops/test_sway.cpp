// The sway backend against a real headless sway (run as nobody when we are root: sway refuses
// root), what reaches the screen seen with grim.
#include "core/picture.h"
#include "platform/desktops/swaydesktop.h"
#include "platform/errors.h"
#include "tests/support/desktoptools.h"
#include "tests/support/headlesssway.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(220, 20, 30), kGreen(20, 200, 40), kBlue(30, 40, 210), kYellow(230, 220, 10);
const QSize kOutput(320, 240);

HeadlessSway* g_sway = nullptr;
HeadlessSway* g_bare = nullptr;  // a compositor that draws no background of its own
HeadlessSway* g_two = nullptr;   // two outputs: HEADLESS-1 landscape, HEADLESS-2 portrait to its right
HeadlessSway* g_fresh = nullptr; // one whose wildcard output was never given a background

// Starts a headless sway for the whole run; a reason to skip when it cannot run here.
QString StartSway(HeadlessSway*& into, const QString& extraConfig = {}, int outputs = 1) {
    for (const char* p : {"grim", "swaybg"})
        if (!ProgramExists(p))
            return QString("%1 is not installed").arg(p);
    into = new HeadlessSway;
    return into->start(kOutput, extraConfig, outputs);
}

class SwayEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        for (HeadlessSway** s : {&g_sway, &g_bare, &g_two, &g_fresh}) {
            delete *s;
            *s = nullptr;
        }
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SwayEnvironment);

QImage Screenshot(const HeadlessSway* on = nullptr, const QString& output = {}) {
    return (on ? on : g_sway)->screenshot(output);
}

// The screen shows `colour` at `pt` soon (swaybg draws after sway answered).
bool ShowsSoon(QPoint pt, QColor colour, const HeadlessSway* on = nullptr) {
    return WaitUntil(
        [&] {
            const QImage s = Screenshot(on);
            return !s.isNull() && SameColour(s.pixelColor(pt), colour);
        },
        20000);
}

class SwayTest : public EnvTest {
protected:
    void SetUp() override {
        static const QString skip = StartSway(g_sway);
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        // The compositor's user must read the pictures we hand it.
        ::chmod(QFile::encodeName(env.root()).constData(), 0755);
        qputenv("SWAYSOCK", g_sway->socket().toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        env.setScreen(kOutput.width(), kOutput.height());
    }
    void TearDown() override { qunsetenv("SWAYSOCK"); }

    QString picture(const QString& name, const QImage& img) {
        const QString path = env.path(name);
        WriteBitmap24(path, img);
        ::chmod(QFile::encodeName(path).constData(), 0644);
        return path;
    }
    static QImage plain(QSize size, QColor c) { return QuarteredPicture(size, c, c, c, c); }
};

struct StyleCase {
    const char* name;
    QSize picture;
    const char* tile;
    std::vector<std::pair<QPoint, QColor>> expect;
};
class SwayStyles : public SwayTest, public ::testing::WithParamInterface<StyleCase> {};

} // namespace

TEST_P(SwayStyles, TheOutputShowsThePictureInItsDisplayType) {
    const StyleCase& c = GetParam();
    SwayDesktop d;
    d.show(DesktopState{false,
                        false,
                        {},
                        picture("p.bmp", QuarteredPicture(c.picture, kRed, kGreen, kBlue, kYellow)),
                        c.tile});
    for (const auto& [pt, colour] : c.expect)
        EXPECT_TRUE(ShowsSoon(pt, colour)) << c.name << " at " << pt.x() << "," << pt.y() << ": "
                                           << Screenshot().pixelColor(pt).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    DisplayTypes, SwayStyles,
    ::testing::Values(
        StyleCase{"stretch",
                  kOutput,
                  "0",
                  {{{5, 5}, kRed}, {{314, 5}, kGreen}, {{5, 234}, kBlue}, {{314, 234}, kYellow}}},
        StyleCase{"centre", {40, 30}, "0", {{{145, 110}, kRed}, {{175, 130}, kYellow}, {{5, 5}, Qt::black}}},
        StyleCase{"tile",
                  {40, 30},
                  "1",
                  {{{5, 5}, kRed}, {{45, 5}, kRed}, {{35, 25}, kYellow}, {{315, 235}, kYellow}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwayTest, TheRewrittenFileShowsItsNewPicture) {
    SwayDesktop d;
    const QString pic = picture("wallpaper.bmp", plain(kOutput, kRed));
    d.show(DesktopState{false, false, {}, pic, "0"});
    ASSERT_TRUE(ShowsSoon({10, 10}, kRed));
    picture("wallpaper.bmp", plain(kOutput, kBlue));
    d.show(DesktopState{false, false, {}, pic, "0"});
    EXPECT_TRUE(ShowsSoon({10, 10}, kBlue));
}

struct UserBackground {
    const char* name;
    const char* command; // %1: the user's picture
    QColor shows;
    bool freshCompositor = false; // the suite's compositor has had "output *" set long ago
};

class SwayUserBackgrounds : public SwayTest, public ::testing::WithParamInterface<UserBackground> {};

// However many pictures and restores come between, each restore brings the user's background
// back, and afterwards no output's setting names a picture that is gone.
TEST_P(SwayUserBackgrounds, EveryRestoreBringsItBackAndLeavesNoDeletedPicture) {
    const UserBackground& c = GetParam();
    const HeadlessSway* on = g_sway;
    if (c.freshCompositor) {
        static const QString skip = StartSway(g_fresh);
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        on = g_fresh;
        qputenv("SWAYSOCK", g_fresh->socket().toUtf8());
    }
    const QString own = picture("own.bmp", plain(kOutput, kGreen));
    SwayDesktop d;
    const QString command = QString::fromLatin1(c.command);
    d.runCommand(command.contains("%1") ? command.arg(SwayQuotedPath(own)) : command);
    ASSERT_TRUE(ShowsSoon({10, 10}, c.shows, on));
    const QJsonObject saved = d.capture();
    EXPECT_FALSE(saved.value("ours").toBool());
    for (const QColor& ours : {kRed, kBlue}) {
        d.show(DesktopState{false, false, {}, picture("p.bmp", plain(kOutput, ours)), "0"});
        ASSERT_TRUE(ShowsSoon({10, 10}, ours, on));
        EXPECT_TRUE(d.capture().value("ours").toBool());
        d.restore(saved);
        EXPECT_TRUE(ShowsSoon({10, 10}, c.shows, on));
    }
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());
    // What this sway runs swaybg with is its setting of every output, the wildcard among them; a
    // swaybg it has just replaced may still be on its way out.
    QStringList images;
    WaitUntil(
        [&] {
            images = on->backgroundImages();
            return (!images.isEmpty() || c.shows != kGreen) &&
                   std::all_of(images.begin(), images.end(),
                               [](const QString& i) { return QFile::exists(i); });
        },
        20000);
    EXPECT_TRUE(!images.isEmpty() || c.shows != kGreen) << "no swaybg";
    for (const QString& image : images)
        EXPECT_TRUE(QFile::exists(image)) << "swaybg shows " << image.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, SwayUserBackgrounds,
    ::testing::Values(UserBackground{"every_output", "output * bg %1 fill", kGreen},
                      UserBackground{"one_output", "output HEADLESS-1 bg %1 fill", kGreen, true},
                      UserBackground{"colour", "output * bg #406080 solid_color", QColor(0x40, 0x60, 0x80)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwayTest, BlanksQuotesAndDollarsInThePathReachSwayWhole) {
    // The copies live below XDG_CONFIG_HOME: a folder name that sway's parser and wordexp would
    // otherwise split, expand or run.
    const QString odd = env.path("it's a $HOME; exec touch " + env.path("ran") + ", `id`");
    QDir().mkpath(odd);
    ::chmod(QFile::encodeName(odd).constData(), 0755);
    qputenv("XDG_CONFIG_HOME", odd.toUtf8());
    SwayDesktop d;
    d.show(DesktopState{false, false, {}, picture("p.bmp", plain(kOutput, kYellow)), "0"});
    EXPECT_TRUE(ShowsSoon({10, 10}, kYellow));
    EXPECT_FALSE(QFile::exists(env.path("ran")));
    EXPECT_TRUE(SwayQuotedPath("/a\"b").isEmpty());
    EXPECT_TRUE(SwayQuotedPath("/a\\b").isEmpty());
    EXPECT_TRUE(SwayQuotedPath("/a\nb").isEmpty());
}

TEST_F(SwayTest, OurOwnSwaybgWithoutTheSocketIsReplacedAndEndsAtRestore) {
    // Another wlroots compositor: no sway socket and no background of its own, only the display.
    static const QString skip = StartSway(g_bare, "swaybg_command -");
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    qunsetenv("SWAYSOCK");
    qputenv("WAYLAND_DISPLAY", g_bare->wayland().toUtf8());
    const QColor before = Screenshot(g_bare).pixelColor(10, 10);
    SwayDesktop d;
    const QJsonObject saved = d.capture();
    d.show(DesktopState{false, false, {}, picture("p.bmp", plain(kOutput, kRed)), "0"});
    EXPECT_TRUE(ShowsSoon({10, 10}, kRed, g_bare));
    d.show(DesktopState{false, false, {}, picture("q.bmp", plain({40, 30}, kBlue)), "1"});
    EXPECT_TRUE(ShowsSoon({300, 200}, kBlue, g_bare));
    EXPECT_TRUE(ShowsSoon({10, 10}, kBlue, g_bare));
    d.restore(saved);
    EXPECT_TRUE(ShowsSoon({10, 10}, before, g_bare));
    qunsetenv("WAYLAND_DISPLAY");
}

TEST_F(SwayTest, AGoneSocketOrMissingPictureIsAnErrorAndNoCrash) {
    SwayDesktop d;
    EXPECT_THROW(d.show(DesktopState{false, false, {}, env.path("gone.bmp"), "0"}), Error);
    const QString pic = picture("p.bmp", plain({8, 8}, kRed));
    for (const QString& sock : {env.path("no-such.sock"), QString()}) {
        qputenv("SWAYSOCK", sock.toUtf8());
        qunsetenv("WAYLAND_DISPLAY"); // an empty socket: our own swaybg, with no display for it
        try {
            d.show(DesktopState{false, false, {}, pic, "0"});
            ADD_FAILURE() << "reported as shown";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().startsWith("The sway desktop cannot be reached: "))
                << e.text().toStdString();
        }
    }
    qputenv("SWAYSOCK", env.path("no-such.sock").toUtf8());
    EXPECT_THROW(d.capture(), Error);
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());
}

// The half of the next test that runs as nobody: prints what capture() finds.
TEST(SwayCaptureAsNobody, PrintsTheCapture) {
    if (qEnvironmentVariableIsEmpty("DW_SWAY_CAPTURE_CHILD"))
        GTEST_SKIP() << "run by AnotherUsersSwaybgIsNotTakenForTheUsersOwn, as nobody";
    ASSERT_NE(::getuid(), 0u);
    SwayDesktop d;
    const QJsonObject captured = d.capture();
    std::printf("capture: %s\n", QJsonDocument(captured).toJson(QJsonDocument::Compact).constData());
}

// An ordinary user may read every user's command lines but not their environments: a swaybg of
// another user (root's, here) must not be taken for the one this user's sway runs.
TEST_F(SwayTest, AnotherUsersSwaybgIsNotTakenForTheUsersOwn) {
    if (::getuid() != 0)
        GTEST_SKIP() << "a process of another user needs root here";
    for (const char* p : {"setpriv", "perl", "bash"})
        if (!ProgramExists(p))
            GTEST_SKIP() << p << " is not installed";
    // The sway runs as nobody: so will its user's capture, and its own swaybg is nobody's.
    const QString own = picture("own.bmp", plain(kOutput, kGreen));
    SwayDesktop d;
    d.runCommand(QString("output * bg %1 fill").arg(SwayQuotedPath(own)));
    ASSERT_TRUE(ShowsSoon({10, 10}, kGreen));
    const QString foreign = env.path("foreign.bmp");
    QProcess other;
    other.start("bash", {"-c", "exec -a swaybg perl -e 'sleep 600' -- -o '*' -i " + foreign + " -m fill"});
    ASSERT_TRUE(other.waitForStarted(10000));
    QFile cmdline(QString("/proc/%1/cmdline").arg(other.processId()));
    ASSERT_TRUE(WaitUntil(
        [&] {
            cmdline.close();
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("swaybg\0");
        },
        10000));

    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DW_SWAY_CAPTURE_CHILD", "1");
    e.insert("SWAYSOCK", g_sway->socket());
    e.insert("XDG_CONFIG_HOME", env.path("nobody-config"));
    const ProgramRun r = RunProgram("setpriv",
                                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                     QCoreApplication::applicationFilePath(),
                                     "--gtest_filter=SwayCaptureAsNobody.PrintsTheCapture"},
                                    e);
    other.kill();
    other.waitForFinished(5000);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const qsizetype at = r.out.indexOf("capture: ");
    ASSERT_GE(at, 0) << r.out.toStdString();
    const QString captured = r.out.mid(at + 9).section('\n', 0, 0);
    EXPECT_TRUE(captured.contains(own)) << captured.toStdString();
    EXPECT_FALSE(captured.contains(foreign)) << captured.toStdString();
}

TEST_F(SwayTest, EachOutputShowsItsOwnPicture) {
    static const QString skip =
        StartSway(g_two, "output HEADLESS-2 mode 240x320 position 320 0\noutput HEADLESS-1 position 0 0", 2);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    qputenv("SWAYSOCK", g_two->socket().toUtf8());
    const QString wide = picture("wide.bmp", QuarteredPicture(kOutput, kRed, kGreen, kRed, kGreen));
    const QString tall = picture("tall.bmp", QuarteredPicture({240, 320}, kBlue, kYellow, kBlue, kYellow));
    const QString small = picture("small.bmp", plain({40, 30}, kGreen));
    const auto shows = [&](const QString& output, QSize size, QPoint pt, QColor colour) {
        return WaitUntil(
            [&] {
                const QImage s = Screenshot(g_two, output);
                return s.size() == size && SameColour(s.pixelColor(pt), colour);
            },
            10000);
    };
    SwayDesktop d;
    const QVector<ScreenWallpaper> screens{{"HEADLESS-1", QRect(0, 0, 320, 240), wide, "0"},
                                           {"HEADLESS-2", QRect(320, 0, 240, 320), tall, "0"}};
    // The composed picture is what a desktop without pictures per screen would show; sway never.
    d.showScreens(DesktopState{false, false, {}, small, "0"}, screens);
    EXPECT_TRUE(shows("HEADLESS-1", {320, 240}, {5, 5}, kRed));
    EXPECT_TRUE(shows("HEADLESS-1", {320, 240}, {314, 234}, kGreen));
    EXPECT_TRUE(shows("HEADLESS-2", {240, 320}, {5, 5}, kBlue));
    EXPECT_TRUE(shows("HEADLESS-2", {240, 320}, {234, 314}, kYellow));
    // The next change, centred on the portrait output; the copies of older changes go.
    d.showScreens(DesktopState{false, false, {}, small, "0"},
                  {screens[0], {"HEADLESS-2", QRect(320, 0, 240, 320), small, "0"}});
    EXPECT_TRUE(shows("HEADLESS-2", {240, 320}, {120, 160}, kGreen));
    EXPECT_TRUE(shows("HEADLESS-2", {240, 320}, {5, 5}, Qt::black));
    d.showScreens(DesktopState{false, false, {}, small, "0"}, screens);
    EXPECT_TRUE(shows("HEADLESS-2", {240, 320}, {5, 5}, kBlue));
    EXPECT_EQ(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).size(), 4); // two changes of two
    // A name sway's parser would split is refused, not passed on.
    EXPECT_THROW(d.showScreens(DesktopState{false, false, {}, small, "0"},
                               {{"HEADLESS-1; exec id", QRect(0, 0, 320, 240), wide, "0"}}),
                 Error);
}
