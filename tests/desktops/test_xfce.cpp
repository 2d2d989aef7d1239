// The XFCE backend against a real xfconfd on a private session bus (the test's wrapper starts
// dbus-run-session; xfconfd is activated on demand), every value read back with xfconf-query.
#include "core/picture.h"
#include "platform/desktops/xfcedesktop.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/desktoptools.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QSet>

using namespace dw;
using namespace dw::test;

namespace {

// Tests pick entries by index: 0 and 1 are two workspaces of the monitor "screen", 2 is the only
// workspace of HDMI-1. Changing the order changes what those tests check.
const QStringList kBackdrops = {"/backdrop/screen0/monitorscreen/workspace0",
                                "/backdrop/screen0/monitorscreen/workspace1",
                                "/backdrop/screen0/monitorHDMI-1/workspace0"};

// The result comes back unchecked, so a caller that depends on success has to look at exitCode
// itself.
ProcessResult Query(const QStringList& args) {
    return RunTool("xfconf-query", QStringList{"-c", "xfce4-desktop"} + args);
}
// The value as xfdesktop reads it; "<unset>" when the property does not exist.
QString Stored(const QString& property) {
    // A non-zero exit of the tool is taken as a missing property, and trimming drops the line
    // break printed after the value.
    const ProcessResult r = Query({"-p", property});
    return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed() : QString("<unset>");
}
// -n lets the tool create a property that does not exist yet, which is why the type has to be
// given. The helper returns void because ASSERT_EQ leaves a function without a value.
void SetStored(const QString& property, const QString& type, const QString& value) {
    ASSERT_EQ(Query({"-p", property, "-n", "-t", type, "-s", value}).exitCode, 0) << property.toStdString();
}

// Each test starts from the same three backdrops, all showing own.svg in style 5. The values live
// in xfconfd and not in the test's folder, so SetUp first resets everything under /backdrop;
// otherwise monitors added by one test would show up in the next.
class XfceTest : public EnvTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !ProgramExists("xfconf-query"))
            GTEST_SKIP() << "runs on a private session bus with xfconf installed (the test's wrapper)";
        // The channel as xfdesktop leaves it: two workspaces on one monitor, one on another.
        Query({"-p", "/backdrop", "-r", "-R"});
        for (const QString& b : kBackdrops) {
            SetStored(b + "/last-image", "string", "/usr/share/backgrounds/xfce/own.svg");
            SetStored(b + "/image-style", "int", "5");
        }
        // The screen size decides the expected styles: a 64x48 picture fills it and is stretched,
        // while a 16x12 one is centred or tiled.
        env.setScreen(64, 48);
    }
    // Four equal quarters make a picture of one colour. A second call with the same name
    // overwrites the first file, so pictures needed side by side must get different names.
    QString picture(QSize size, QColor colour, const QString& name = "p.bmp") {
        const QString path = env.path(name);
        WriteBitmap24(path, QuarteredPicture(size, colour, colour, colour, colour));
        return path;
    }
};

} // namespace

TEST_F(XfceTest, EveryMonitorAndWorkspaceGetsThePictureInItsDisplayType) {
    XfceDesktop d;
    // Picture size and tile flag lead to the stored image-style: 64x48 fills the screen and gives
    // 3 (stretched), 16x12 gives 1 (centred) with tile "0" and 2 (tiled) with tile "1".
    struct {
        QSize size;
        const char* tile;
        const char* style;
    } rows[] = {{{64, 48}, "0", "3"}, {{16, 12}, "0", "1"}, {{16, 12}, "1", "2"}};
    for (const auto& row : rows) {
        const QString pic = picture(row.size, Qt::red);
        d.show(DesktopState{false, false, {}, pic, row.tile});
        // The channel names a copy in the copies folder and not the picture itself. The name is
        // read once from the first backdrop, and the loop below then demands that same copy on all
        // three.
        const QString shown = Stored(kBackdrops[0] + "/last-image");
        EXPECT_TRUE(shown.startsWith(PictureDesktop::CopiesFolder() + '/')) << shown.toStdString();
        EXPECT_EQ(ReadWholeFile(shown), ReadWholeFile(pic));
        for (const QString& b : kBackdrops) {
            EXPECT_EQ(Stored(b + "/last-image"), shown) << b.toStdString();
            EXPECT_EQ(Stored(b + "/image-style"), QString(row.style)) << b.toStdString() << " " << row.style;
        }
    }
}

TEST_F(XfceTest, ARewrittenFileGetsANewName) {
    XfceDesktop d;
    QStringList shown;
    // The path stays wallpaper.bmp in each round and only its pixels change, so any difference in
    // the stored name comes from show().
    for (QColor colour : {Qt::red, Qt::green, Qt::blue}) {
        const QString pic = picture({64, 48}, colour, "wallpaper.bmp");
        d.show(DesktopState{false, false, {}, pic, "0"});
        shown << Stored(kBackdrops[2] + "/last-image");
        EXPECT_EQ(ReadWholeFile(shown.last()), ReadWholeFile(pic));
    }
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3);
    // After three shows the first copy has been removed, but the second is still there beside the
    // current third one.
    EXPECT_FALSE(QFile::exists(shown[0]));
    EXPECT_TRUE(QFile::exists(shown[1]));
}

TEST_F(XfceTest, CaptureAndRestoreBringEveryMonitorBack) {
    // The second workspace gets values unlike the others, so a restore that wrote one saved value
    // to every backdrop would fail here.
    SetStored(kBackdrops[1] + "/last-image", "string", "/home/user/Pictures/second workspace.jpg");
    SetStored(kBackdrops[1] + "/image-style", "int", "2");
    XfceDesktop d;
    const QJsonObject saved = d.capture();
    EXPECT_FALSE(saved.value("ours").toBool());
    d.show(DesktopState{false, false, {}, picture({64, 48}, Qt::red), "0"});
    // The same channel is reported as the user's before show() and as ours after it; "ours" tells
    // a later capture which of the two it is looking at.
    EXPECT_TRUE(d.capture().value("ours").toBool());
    d.restore(saved);
    EXPECT_EQ(Stored(kBackdrops[0] + "/last-image"), QString("/usr/share/backgrounds/xfce/own.svg"));
    EXPECT_EQ(Stored(kBackdrops[0] + "/image-style"), QString("5"));
    EXPECT_EQ(Stored(kBackdrops[1] + "/last-image"), QString("/home/user/Pictures/second workspace.jpg"));
    EXPECT_EQ(Stored(kBackdrops[1] + "/image-style"), QString("2"));
    // Restoring also empties the copies folder, since no backdrop names a copy any more.
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(XfceTest, AFreshChannelGetsAMonitorPerScreenAndLosesItAtRestore) {
    // This takes away the backdrops SetUp has just written, so the capture below sees a channel
    // without monitors.
    Query({"-p", "/backdrop", "-r", "-R"});
    XfceDesktop d;
    const QJsonObject saved = d.capture();
    d.show(DesktopState{false, false, {}, picture({16, 12}, Qt::red), "1"});
    const ProcessResult list = Query({"-l"});
    const QStringList props = QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts);
    // The name of the monitor that show() adds is not assumed: the test lists the channel and
    // takes the first last-image property it finds.
    const QStringList images = props.filter("/last-image");
    ASSERT_FALSE(images.isEmpty()) << list.out.toStdString();
    EXPECT_TRUE(Stored(images[0]).startsWith(PictureDesktop::CopiesFolder() + '/'))
        << images[0].toStdString();
    EXPECT_EQ(Stored(QString(images[0]).replace("/last-image", "/image-style")), QString("2"));
    d.restore(saved);
    // Restoring removes the added properties altogether; an empty value left behind would read as
    // "" and not as "<unset>".
    EXPECT_EQ(Stored(images[0]), QString("<unset>"));
    EXPECT_EQ(Stored(QString(images[0]).replace("/last-image", "/image-style")), QString("<unset>"));
}

TEST_F(XfceTest, AMissingPictureChangesNothing) {
    XfceDesktop d;
    // The picture is missing, so show() has to fail before it writes to the channel; the value
    // from SetUp proves that it did.
    EXPECT_THROW(d.show(DesktopState{false, false, {}, env.path("gone.bmp"), "0"}), Error);
    EXPECT_EQ(Stored(kBackdrops[0] + "/last-image"), QString("/usr/share/backgrounds/xfce/own.svg"));
}

// Run by the variant of this test whose session bus address leads nowhere.
TEST(XfceGone, WithoutASessionBusTheErrorNamesTheDesktop) {
    // This exact address is the sign of the variant without a bus. With any other address the test
    // skips, because a working bus would give no error.
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS") != "unix:path=/nonexistent/bus")
        GTEST_SKIP() << "runs in test_desktop_xfce_nobus";
    TestEnv env;
    const QString pic = env.path("p.bmp");
    WriteBitmap24(pic, QuarteredPicture({8, 8}, Qt::red, Qt::red, Qt::red, Qt::red));
    XfceDesktop d;
    try {
        d.show(DesktopState{false, false, {}, pic, "0"});
        ADD_FAILURE() << "reported as shown without a bus";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("The XFCE desktop cannot be reached: there is no session bus"))
            << e.text().toStdString();
    }
    EXPECT_THROW(d.capture(), Error);
    // A show() that fails at the bus must not leave its copy of the picture behind.
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(XfceTest, EachMonitorGetsItsOwnPictureOnEveryWorkspace) {
    XfceDesktop d;
    // Two names are needed because both files must exist when showScreens() runs.
    const QString wide = picture({64, 48}, Qt::red, "wide.bmp");
    const QString tall = picture({16, 12}, Qt::blue, "tall.bmp");
    // "screen" has two workspaces already; "DP-2" is new to the channel.
    d.showScreens(DesktopState{false, false, {}, wide, "0"},
                  {{"screen", QRect(0, 0, 64, 48), wide, "0"}, {"DP-2", QRect(64, 0, 48, 64), tall, "1"}});
    for (const QString& b : {kBackdrops[0], kBackdrops[1]}) {
        EXPECT_EQ(ReadWholeFile(Stored(b + "/last-image")), ReadWholeFile(wide)) << b.toStdString();
        EXPECT_EQ(Stored(b + "/image-style"), QString("3")) << b.toStdString(); // stretched, never spanning
    }
    // A monitor new to the channel gets its properties under workspace0. Its tile flag "1" gives
    // style 2, whatever the other screen uses.
    const QString dp2 = "/backdrop/screen0/monitorDP-2/workspace0";
    EXPECT_EQ(ReadWholeFile(Stored(dp2 + "/last-image")), ReadWholeFile(tall));
    EXPECT_EQ(Stored(dp2 + "/image-style"), QString("2"));
    // A monitor not among the screens keeps what it had.
    EXPECT_EQ(Stored(kBackdrops[2] + "/last-image"), QString("/usr/share/backgrounds/xfce/own.svg"));
}
