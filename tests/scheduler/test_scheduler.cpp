/*
 * Tests how the desktop moves from one theme or picture to the next: by timer tick, at program
 * start, by button and by remote command. The fixture puts theme packages and picture lists on
 * disk, enters them as rows in the models, and builds a scheduler on those models with a recording
 * display and two fake timers. Current items and settings are globals (cadvTheme, cImg, cIList,
 * Options), so a test sets them first and then calls the scheduler directly. Outcomes are read
 * from the same globals, the recorded desktop updates, the stored wallpaper value and the command
 * replies. Real QTimer objects appear only in the checks of QtChangeTimer.
 */
#include "core/desktop.h"
#include "core/lifecycle.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/htmlhost.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "scheduler/remotecontrol.h"
#include "scheduler/scheduler.h"
#include "tests/support/packages.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Keeps the last value passed to each setter. The numbers start at -1, so a test can tell "not
// called" from a real value such as page 0.
struct RecordingDisplay : SwitchDisplay {
    void setTrayIcon(int index) override { tray = index; }
    void setOnOffGlyph(const QString& r) override { onOff = r; }
    void setModeGlyph(const QString& r) override { mode = r; }
    void setCheckMarks(bool enabled) override { checkedOn = enabled; }
    void setModeStatus(int langText) override { status = langText; }
    void showPage(int p) override { page = p; }
    void repaintOnOff() override { ++repaints; }
    // Appends instead of overwriting, so a picture reported twice shows up twice. The second
    // argument is not recorded.
    void pictureSkipped(const QString& picture, const QString&) override { skipped << picture; }
    QStringList skipped;
    int tray = -1, status = -1, page = -1, repaints = 0;
    bool checkedOn = false;
    QString onOff, mode;
};

// Never fires by itself; tests call Timer3Timer or Timer4Timer where a tick is wanted.
struct FakeTimer : ChangeTimer {
    void setInterval(std::int64_t ms) override {
        // Counts a restart only for a different interval, so setting the same one again leaves the
        // count alone. The first call counts as well, unless it passes -1.
        if (ms != interval_)
            ++restarts;
        interval_ = ms;
    }
    std::int64_t interval() const override { return interval_; }
    // Returns what the test has put in, independent of the interval.
    std::int64_t remainingTime() const override { return remaining; }
    // Counted apart from restarts: this is an explicit request to begin the interval again, not a
    // new interval.
    void restart() override { ++countedAnew; }
    std::int64_t interval_ = -1;
    int restarts = 0;
    int remaining = -1;
    int countedAnew = 0;
};

// Returns the values it is given, in turn.
struct ScriptedRandom : RandomSource {
    explicit ScriptedRandom(QVector<int> v) : values(std::move(v)) {}
    void seedFromClock() override { ++seeds; }
    // The modulo keeps a scripted value inside the range asked for, so n must not be 0. Once the
    // script is used up each call gives 0, the first choice.
    int next(int n) override { return values.isEmpty() ? 0 : values.takeFirst() % n; }
    QVector<int> values;
    int seeds = 0;
};

// Owns the models, display, timers and scheduler of one test. SetUp leaves changing switched on, a
// known start wallpaper and an empty record of desktop updates.
class SchedulerTest : public EnvTest {
protected:
    void SetUp() override {
        ProgramDir = env.home();
        EnsureDataFolders();
        // RAgent is a global raw pointer that the fixture owns; TearDown deletes it and sets it to
        // null so that no later test sees a dangling one.
        RAgent = new TRAgent();
        // Both desktop capabilities are there, so themes can be shown.
        env.registerThemeCapabilities();
        // Has to come before the capture: this wallpaper is then part of the captured state, and
        // the off button is expected to bring it back.
        ApplyClassicWallpaper("/home/user/lake.jpg", "0");
        CaptureDesktopState();
        // Drops the updates caused by the setup itself, so tests can count from zero.
        env.desktop().shown.clear();
        Options.Enabled = true;
    }
    void TearDown() override {
        delete RAgent;
        RAgent = nullptr;
    }

    // Writes a package into the themes folder and adds its row. The path is the second sub-item,
    // and it is this path, not the caption, that cadvTheme holds.
    QString theme(const QString& file) {
        const QString path = env.home() + "/advThemes/" + file;
        test::WriteThemePackage(path, file);
        themes.addRow({file, {"1/1/2026", path}, 0});
        return path;
    }
    // A list of `n` pictures, really on disk, with its row and the pictures view filled.
    QStringList list(const QString& name, int n) {
        QStringList pics;
        QByteArray lines;
        for (int i = 0; i < n; ++i) {
            const QString pic = env.home() + "/pics/" + name + QString::number(i) + ".jpg";
            QDir().mkpath(env.home() + "/pics");
            // Each picture gets its own width, which must agree with the size written to the list.
            // Picture 2 is 122 by 90 and its line reads "<path>?122*90" with a CRLF end.
            QImage img(120 + i, 90, QImage::Format_RGB32);
            img.fill(QColor(40 * i % 255, 90, 160));
            img.save(pic, "JPG");
            pics << pic;
            lines += pic.toUtf8() + "?" + QByteArray::number(120 + i) + "*90\r\n";
        }
        const QString file = env.home() + "/imgLists/" + name + ".lst";
        env.write(file, lines);
        lists.addRow({name + ".lst", {QString::number(n), file}, 8});
        // Fills the view from the row just added, so after several calls the view holds the list
        // made last.
        FillPictureView(pictures, lists, lists.count() - 1);
        return pics;
    }
    QString wallpaperValue() {
        auto k = Registry::instance().openKey(RegRoot::CurrentUser, kClassicDesktopKey, false);
        return k ? k->readString("Wallpaper").value_or("<absent>") : "<none>";
    }

    // The models, display and timers must stay above s, because members are initialised in the
    // order of declaration and s is built from them.
    RowModel themes{3}, lists{3}, pictures{2};
    RecordingDisplay display;
    FakeTimer t3, t4;
    TChangeScheduler s{themes, lists, pictures, display, t3, t4};
};

} // namespace

// With one theme there is nothing to change to, so a tick neither updates the desktop nor unpacks
// anything into WorkDir. A list with one picture behaves differently, see
// OnePictureIsSetAgainAtEachTick.
TEST_F(SchedulerTest, OneThemeRowNeverChangesAnythingByTimer) {
    cadvTheme = theme("sea.vlq");
    // Change type 2 lets the timer change the item. Type 1 changes at program start, and with type
    // 0 the timer changes nothing.
    Options.advChType = 2;
    for (int i = 0; i < 3; ++i)
        s.Timer3Timer();
    EXPECT_TRUE(env.desktop().shown.isEmpty());
    EXPECT_EQ(cadvTheme, env.home() + "/advThemes/sea.vlq");
    EXPECT_TRUE(QDir(env.home() + "/advThemes/WorkDir").isEmpty());
}

TEST_F(SchedulerTest, ThemesRotateInListOrderAndWrap) {
    const QString a = theme("a.vlq"), b = theme("b.vlq"), c = theme("c.vlq");
    Options.advRandOrOrder = 0;
    Options.advChType = 2;
    // Starting at a, four ticks give b, c, a, b, so the wrap after the last row is passed once.
    cadvTheme = a;
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        s.Timer3Timer();
        seen << ExtractFileName(cadvTheme);
        // Guards the calls of back() below, which are undefined on an empty container.
        ASSERT_FALSE(env.desktop().shown.isEmpty());
        EXPECT_TRUE(env.desktop().shown.back().activeDesktop);
        EXPECT_TRUE(env.desktop().shown.back().htmlWallpaper.endsWith("/index.htm"));
    }
    EXPECT_EQ(seen, QStringList({"b.vlq", "c.vlq", "a.vlq", "b.vlq"}));

    // These cases call the choice alone, without a tick. All rows carry the date 1/1/2026, so in
    // the last case the search stops at row 0 and the next theme is b.
    struct Case {
        QString current, next;
    } cases[] = {{"", a},            // none yet: the first row
                 {c, a},             // the last row: back to the first
                 {b.toUpper(), c},   // found without regard to case
                 {"/gone/x.vlq", a}, // matches no row: restarts at row 0
                 {"1/1/2026", b}};   // a sub-item other than the path also counts
    for (const Case& k : cases) {
        cadvTheme = k.current;
        ChooseNextTheme(themes);
        EXPECT_EQ(cadvTheme, k.next) << k.current.toStdString();
    }
}

TEST_F(SchedulerTest, NoRowsOrAnEmptyListLeaveTheCurrentItem) {
    // Random order with no rows: there is no range to draw from, so the current theme has to stay.
    Options.advRandOrOrder = 1;
    cadvTheme = "/x/kept.vlq";
    ChooseNextTheme(themes);
    EXPECT_EQ(cadvTheme, QString("/x/kept.vlq"));
    cImg = "/x/kept.jpg";
    ChooseNextPicture(lists, pictures);
    EXPECT_EQ(cImg, QString("/x/kept.jpg"));
    // Now the list exists and has a row, but its file holds no lines; the picture still has to
    // stay.
    list("empty", 0);
    cIList = env.home() + "/imgLists/empty.lst";
    ChooseNextPicture(lists, pictures);
    EXPECT_EQ(cImg, QString("/x/kept.jpg"));
}

// Unlike a single theme, a single picture is applied again at every tick: two ticks give two
// desktop updates although cImg doesn't change.
TEST_F(SchedulerTest, OnePictureIsSetAgainAtEachTick) {
    const QStringList pics = list("one", 1);
    cIList = env.home() + "/imgLists/one.lst";
    cImg = pics[0];
    Options.state = ImageListMode;
    Options.ilChType = 2;
    Options.ilRandOrOrder = 0;
    s.Timer4Timer();
    s.Timer4Timer();
    EXPECT_EQ(cImg, pics[0]);
    ASSERT_EQ(env.desktop().shown.size(), 2);
    // The desktop is given the file named by WallpaperBitmap(), not the path of the picture; cImg
    // alone tells which picture it is.
    EXPECT_EQ(env.desktop().shown[1].wallpaper, WallpaperBitmap());
    EXPECT_EQ(wallpaperValue(), WallpaperBitmap());
}

TEST_F(SchedulerTest, PicturesGoInListOrderAndWrapAtTheLastLine) {
    const QStringList pics = list("three", 3);
    cIList = env.home() + "/imgLists/three.lst";
    Options.ilRandOrOrder = 0;
    struct Case {
        QString current, next;
    } cases[] = {{pics[0], pics[1]}, {pics[2], pics[0]}, {"/not/in/the/list.jpg", pics[1]}, {"", pics[1]}};
    for (const Case& c : cases) {
        cImg = c.current;
        ChooseNextPicture(lists, pictures);
        EXPECT_EQ(cImg, c.next) << c.current.toStdString();
    }
    // A cIList naming no row takes the first row.
    cIList = "/elsewhere/three-renamed.lst";
    cImg = pics[0];
    ChooseNextPicture(lists, pictures);
    EXPECT_EQ(cImg, pics[1]);
}

// The path is the part of a line before the question mark. Without one the choice yields an empty
// path instead of the whole line or the old picture. The list has a single line, so the step wraps
// back to it.
TEST_F(SchedulerTest, ALineWithoutAQuestionMarkGivesAnEmptyPicture) {
    env.write("Driftwall/imgLists/odd.lst", "no size here\r\n");
    lists.addRow({"odd.lst", {"1", env.home() + "/imgLists/odd.lst"}, 8});
    cIList = env.home() + "/imgLists/odd.lst";
    cImg = "/p/x.jpg";
    Options.ilRandOrOrder = 0;
    ChooseNextPicture(lists, pictures);
    EXPECT_EQ(cImg, QString());
}

TEST_F(SchedulerTest, AnUnreadableListIsReportedAndLeavesThePicture) {
    // The row claims three pictures, but its file was not written.
    lists.addRow({"gone.lst", {"3", env.home() + "/imgLists/gone.lst"}, 8});
    cIList = env.home() + "/imgLists/gone.lst";
    cImg = "/p/current.jpg";
    Options.state = ImageListMode;
    Options.ilChType = 2;
    // The error passes through the tick to the caller, and it comes before cImg or the desktop has
    // been touched.
    EXPECT_THROW(s.Timer4Timer(), Error);
    EXPECT_EQ(cImg, QString("/p/current.jpg"));
    EXPECT_TRUE(env.desktop().shown.isEmpty());
}

TEST_F(SchedulerTest, RandomChoiceUsesTheSourceAndReachesEveryRow) {
    theme("a.vlq");
    theme("b.vlq");
    theme("c.vlq");
    Options.advRandOrOrder = 1;
    // With three rows the values 2, 0, 1 select c, a, b directly as row numbers.
    auto scripted = std::make_unique<ScriptedRandom>(QVector<int>{2, 0, 1});
    // Ownership moves to the program with the next call. The raw pointer is good for reading the
    // seed count only until another source is set.
    ScriptedRandom* r = scripted.get();
    SetRandomSource(std::move(scripted));
    QStringList picked;
    for (int i = 0; i < 3; ++i) {
        ChooseNextTheme(themes);
        picked << ExtractFileName(cadvTheme);
    }
    EXPECT_EQ(picked, QStringList({"c.vlq", "a.vlq", "b.vlq"}));
    EXPECT_EQ(r->seeds, 3); // seeded from the clock before each choice

    SetRandomSource(nullptr); // the program's own clock-seeded source
    QSet<QString> seen;
    // With a fair choice the chance that a given row is missed in 300 draws is (2/3)^300, far too
    // small to make the test unreliable.
    for (int i = 0; i < 300; ++i) {
        ChooseNextTheme(themes);
        seen.insert(cadvTheme);
    }
    EXPECT_EQ(seen.size(), 3);

    const QStringList pics = list("many", 4);
    cIList = env.home() + "/imgLists/many.lst";
    Options.ilRandOrOrder = 1;
    // The script repeats 3, so the last two choices are the same picture: a random choice may pick
    // the current one again.
    SetRandomSource(std::make_unique<ScriptedRandom>(QVector<int>{2, 0, 3, 3}));
    cImg = pics[0];
    QStringList pickedPics;
    for (int i = 0; i < 4; ++i) {
        ChooseNextPicture(lists, pictures);
        pickedPics << cImg;
    }
    EXPECT_EQ(pickedPics, QStringList({pics[2], pics[0], pics[3], pics[3]})); // not the list order
    // The script is used up and would now return 0 each time, so the loop below needs the
    // program's own source to reach all four pictures.
    SetRandomSource(nullptr);
    QSet<QString> seenPics;
    for (int i = 0; i < 400; ++i) {
        ChooseNextPicture(lists, pictures);
        seenPics.insert(cImg);
    }
    EXPECT_EQ(seenPics, QSet<QString>(pics.begin(), pics.end()));
}

// There are two ways to switch off. The button brings back the wallpaper captured in SetUp, while
// the menu item leaves the wallpaper value empty. Display and Options.Enabled end up the same in
// both.
TEST_F(SchedulerTest, OffButtonRestoresTheStartWallpaperWhileTheOffItemLeavesNone) {
    const QStringList pics = list("one", 1);
    cImg = pics[0];
    Options.state = ImageListMode;
    s.tbbOnOffClick(); // off
    EXPECT_FALSE(Options.Enabled);
    EXPECT_EQ(display.tray, 0);
    EXPECT_EQ(display.onOff, QString("IDB_BITMAP20"));
    EXPECT_FALSE(display.checkedOn);
    EXPECT_EQ(wallpaperValue(), QString("/home/user/lake.jpg"));
    EXPECT_FALSE(ReadDesktopState().activeDesktop);

    s.tbbOnOffClick(); // on again: the current picture
    EXPECT_TRUE(Options.Enabled);
    EXPECT_EQ(display.tray, 1);
    EXPECT_EQ(display.onOff, QString("IDB_BITMAP19"));
    EXPECT_TRUE(display.checkedOn);
    EXPECT_EQ(wallpaperValue(), WallpaperBitmap());

    s.tbbONOFFPM2Click(); // the menu's off item
    EXPECT_FALSE(Options.Enabled);
    // The value must exist and be empty; a deleted value would read "<absent>".
    EXPECT_EQ(wallpaperValue(), QString(""));
    EXPECT_EQ(display.tray, 0);
    EXPECT_EQ(display.onOff, QString("IDB_BITMAP20"));
}

TEST_F(SchedulerTest, OnButtonInThemeModeShowsTheCurrentTheme) {
    cadvTheme = theme("sea.vlq");
    // Starts switched off, so the one click below switches on.
    Options.Enabled = false;
    Options.state = ThemeMode;
    s.tbbOnOffClick();
    ASSERT_FALSE(env.desktop().shown.isEmpty());
    EXPECT_TRUE(env.desktop().shown.back().activeDesktop);
    // The page shown comes from the unpacked copy below WorkDir, not from the package itself.
    EXPECT_TRUE(ReadDesktopState().htmlWallpaper.startsWith(env.home() + "/advThemes/WorkDir/"));
}

// While changing is off, the button updates the mode, its glyph and the status text, but neither
// the desktop nor the page shown. Two clicks lead back to the first mode.
TEST_F(SchedulerTest, ModeButtonWhileOffChangesOnlyTheMode) {
    cadvTheme = theme("sea.vlq");
    Options.Enabled = false;
    Options.state = ThemeMode;
    s.tbbChStateClick();
    EXPECT_EQ(Options.state, ImageListMode);
    EXPECT_EQ(display.mode, QString("IDB_BITMAP3"));
    EXPECT_EQ(display.status, 55);
    // Still the initial value, so showPage was not called.
    EXPECT_EQ(display.page, -1);
    EXPECT_TRUE(env.desktop().shown.isEmpty());
    s.tbbChStateClick();
    EXPECT_EQ(Options.state, ThemeMode);
    EXPECT_EQ(display.mode, QString("IDB_BITMAP2"));
    EXPECT_EQ(display.status, 54);
    EXPECT_TRUE(env.desktop().shown.isEmpty());
}

// While changing is on, each click also shows the current item of the new mode and opens its page,
// 0 for themes and 1 for image lists.
TEST_F(SchedulerTest, ModeButtonWhileOnShowsTheModesItemAndItsPage) {
    cadvTheme = theme("sea.vlq");
    const QStringList pics = list("one", 1);
    cImg = pics[0];
    Options.state = ImageListMode;
    s.tbbChStateClick(); // to themes
    EXPECT_EQ(display.page, 0);
    EXPECT_TRUE(ReadDesktopState().activeDesktop);
    s.tbbChStateClick(); // to image lists
    EXPECT_EQ(display.page, 1);
    // A picture needs Active Desktop switched off again, or the theme's page would stay in front
    // of it.
    EXPECT_FALSE(ReadDesktopState().activeDesktop);
    EXPECT_EQ(wallpaperValue(), WallpaperBitmap());
}

TEST_F(SchedulerTest, SwitchOnModesSetTheModeAndShowTheItem) {
    // cadvTheme is a global and may still hold a theme from an earlier test.
    cadvTheme.clear();
    Options.Enabled = false;
    Options.state = ImageListMode;
    // The call also switches changing on, in contrast to the mode button, which leaves
    // Options.Enabled alone.
    s.SwitchOnThemeMode(); // no current theme: the desktop stays as it is
    EXPECT_TRUE(Options.Enabled);
    EXPECT_EQ(Options.state, ThemeMode);
    EXPECT_EQ(display.mode, QString("IDB_BITMAP2"));
    EXPECT_TRUE(env.desktop().shown.isEmpty());
    const QStringList pics = list("one", 1);
    cImg = pics[0];
    s.SwitchOnImageListMode();
    EXPECT_EQ(Options.state, ImageListMode);
    EXPECT_EQ(display.mode, QString("IDB_BITMAP3"));
    EXPECT_EQ(wallpaperValue(), WallpaperBitmap());
}

// Walks through the start cases in sequence, each building on the state before it. No theme row
// exists until the second half, because the first case needs an empty theme list.
TEST_F(SchedulerTest, StartupChangeFollowsModeAndChangeType) {
    // Theme mode with no theme at all keeps the user's desktop as it is.
    const QStringList pics = list("three", 3);
    cIList = env.home() + "/imgLists/three.lst";
    cImg = pics[0];
    Options.state = ThemeMode;
    cadvTheme.clear();
    s.StartupChange();
    EXPECT_TRUE(env.desktop().shown.isEmpty());
    EXPECT_EQ(wallpaperValue(), QString("/home/user/lake.jpg"));
    EXPECT_TRUE(cadvTheme.isEmpty());

    Options.state = ImageListMode;
    Options.ilChType = 2;
    s.StartupChange();
    EXPECT_EQ(cImg, pics[0]); // type 2: nothing new at start
    EXPECT_FALSE(ReadDesktopState().activeDesktop);
    EXPECT_EQ(wallpaperValue(), WallpaperBitmap());
    // One change of the screen, straight to the picture: never an empty desktop before it.
    ASSERT_EQ(env.desktop().shown.size(), 1);
    EXPECT_EQ(env.desktop().shown[0].wallpaper, WallpaperBitmap());

    Options.ilChType = 1; // change at each start
    Options.ilRandOrOrder = 0;
    // Type 1 takes one step before showing, here from pics[0] to pics[1].
    s.StartupChange();
    EXPECT_EQ(cImg, pics[1]);

    // Theme mode without a current theme takes one of the themes there are.
    Options.state = ThemeMode;
    const QString a = theme("a.vlq"), b = theme("b.vlq");
    cadvTheme.clear();
    // Type 2 would keep the current theme at start. There is none, so the first row in list order
    // is taken.
    Options.advChType = 2;
    Options.advRandOrOrder = 0;
    s.StartupChange();
    EXPECT_EQ(cadvTheme, a);
    EXPECT_TRUE(ReadDesktopState().activeDesktop);

    cadvTheme = a;
    // With a current theme and type 1 the start moves on by one, from a to b.
    Options.advChType = 1;
    Options.advRandOrOrder = 0;
    s.StartupChange();
    EXPECT_EQ(cadvTheme, b);
    EXPECT_TRUE(ReadDesktopState().activeDesktop);

    Options.Enabled = false;
    // Clears the updates of the earlier cases, so an empty record proves that a start while
    // switched off does nothing.
    env.desktop().shown.clear();
    s.StartupChange();
    EXPECT_TRUE(env.desktop().shown.isEmpty());
}

TEST_F(SchedulerTest, ATimersBrokenPictureIsSkippedForTheNextAndToldOnce) {
    const QStringList pics = list("three", 3);
    cIList = env.home() + "/imgLists/three.lst";
    Options.state = ImageListMode;
    Options.ilChType = 2;
    Options.ilRandOrOrder = 0;
    // Replaces the contents but keeps the name, so the list still offers pics[1] and the failure
    // appears only when the picture is loaded.
    env.write(pics[1], "not a picture any more");
    // Both rounds begin at pics[0] and therefore meet the broken pics[1] again. Each moves on to
    // pics[2], but only the first round reports the skip.
    for (int round = 0; round < 2; ++round) {
        cImg = pics[0];
        s.Timer4Timer();
        EXPECT_EQ(cImg, pics[2]); // what the desktop shows, for --status too
        EXPECT_EQ(wallpaperValue(), WallpaperBitmap());
        EXPECT_EQ(display.skipped, QStringList{pics[1]}); // once, not at every tick
    }
    // Nothing in the list can be shown: the error goes on, and the current picture stays.
    for (const QString& p : pics)
        env.write(p, "broken");
    cImg = pics[0];
    EXPECT_THROW(s.Timer4Timer(), Error);
    // The tick tried the other pictures on its way, so cImg must be back at its starting value
    // after the failure.
    EXPECT_EQ(cImg, pics[0]);
}

// The first half checks how minutes and seconds become milliseconds, the second how QtChangeTimer
// treats a running QTimer.
TEST_F(SchedulerTest, TimerIntervalsRestartOnlyWhenTheyChange) {
    struct Case {
        std::int32_t advMin;
        std::uint8_t advSec;
        std::int32_t ilMin;
        std::uint8_t ilSec;
        // Milliseconds expected for t3 and t4, (minutes * 60 + seconds) * 1000. So 2:05 is 125 s
        // or 125000, and 0:00 gives 0, which means no timer.
        int themes, pictures;
    } cases[] = {{2, 5, 0, 0, 125000, 0},
                 {0, 30, 3, 0, 30000, 180000},
                 {1, 0, 1, 15, 60000, 75000},
                 {0, 0, 0, 1, 0, 1000},
                 {10, 59, 0, 59, 659000, 59000}};
    for (const Case& c : cases) {
        Options.advMin = c.advMin;
        Options.AdvSec = c.advSec;
        Options.ilMin = c.ilMin;
        Options.ilSec = c.ilSec;
        s.SetTimerIntervals();
        EXPECT_EQ(t3.interval(), c.themes) << c.advMin << ":" << int(c.advSec);
        EXPECT_EQ(t4.interval(), c.pictures) << c.ilMin << ":" << int(c.ilSec);
    }
    // Taken after the last case, so the repeated call sees the same options and must not count
    // another restart.
    const int restarts = t3.restarts;
    s.SetTimerIntervals();
    EXPECT_EQ(t3.restarts, restarts);

    QTimer qt;
    // A coarse timer may be off by 5 percent, 250 ms of 5000, which is more than the 100 ms of
    // room in the check below.
    qt.setTimerType(Qt::PreciseTimer);
    QtChangeTimer timer(&qt);
    timer.setInterval(5000);
    ASSERT_TRUE(qt.isActive());
    QTest::qWait(400);
    timer.setInterval(5000); // the same interval: the count goes on
    // After a wait of 400 ms about 4600 ms are left. A restarted count would be near 5000 and
    // exceed the limit.
    EXPECT_LE(qt.remainingTime(), 4700);
    timer.setInterval(7000); // a new one: the count starts anew
    EXPECT_GT(qt.remainingTime(), 6500);
    EXPECT_EQ(qt.interval(), 7000);
    // A plain QTimer with interval 0 fires whenever the event loop is idle, so the wrapper has to
    // stop it instead.
    timer.setInterval(0); // never fires
    EXPECT_FALSE(qt.isActive());
}

TEST_F(SchedulerTest, NextCommandChangesAsTheModesTimerWouldAndCountsItsIntervalAnew) {
    // An empty window provides no texts and no pause reason; the replies are then the built-in
    // English ones.
    TRemoteControl control(s, {});
    const QStringList pics = list("three", 3);
    cIList = env.home() + "/imgLists/three.lst";
    cImg = pics[0];
    Options.state = ImageListMode;
    Options.ilRandOrOrder = 0;
    Options.ilChType = 0; // the command changes even when the timer never would
    CommandReply r = control.run(Command::Next);
    EXPECT_EQ(r.exitCode, 0) << r.text.toStdString();
    EXPECT_EQ(cImg, pics[1]);
    EXPECT_EQ(r.text, "picture: " + pics[1] + '\n');
    ASSERT_FALSE(env.desktop().shown.isEmpty());
    EXPECT_EQ(env.desktop().shown.back().wallpaper, WallpaperBitmap());
    // Only the timer of the active mode begins again, so the new picture stays for a whole
    // interval. The theme timer is untouched.
    EXPECT_EQ(t4.countedAnew, 1);
    EXPECT_EQ(t3.countedAnew, 0);

    // Theme mode: the next theme, in order or at random as set.
    const QString a = theme("a.vlq"), b = theme("b.vlq");
    Options.state = ThemeMode;
    Options.advRandOrOrder = 0;
    cadvTheme = a;
    r = control.run(Command::Next);
    EXPECT_EQ(r.exitCode, 0) << r.text.toStdString();
    EXPECT_EQ(cadvTheme, b);
    EXPECT_TRUE(env.desktop().shown.back().htmlWallpaper.endsWith("/index.htm"));
    EXPECT_EQ(t3.countedAnew, 1);

    // Off: nothing changes, and the caller learns it.
    Options.Enabled = false;
    // Remembered because earlier commands have already recorded updates; the refused one must add
    // none.
    const int shown = env.desktop().shown.size();
    r = control.run(Command::Next);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(cadvTheme, b);
    EXPECT_EQ(env.desktop().shown.size(), shown);
}

// Both models are empty. In either mode the command answers with exit code 1 and a text, and
// leaves the desktop alone.
TEST_F(SchedulerTest, NextCommandWithNothingToChangeToFails) {
    TRemoteControl control(s, {});
    for (std::uint8_t mode : {ThemeMode, ImageListMode}) {
        Options.state = mode;
        const CommandReply r = control.run(Command::Next);
        EXPECT_EQ(r.exitCode, 1) << int(mode);
        EXPECT_FALSE(r.text.isEmpty());
    }
    EXPECT_TRUE(env.desktop().shown.isEmpty());
}

TEST_F(SchedulerTest, StatusTellsTheNextChangeOnlyWhenATimerWillMakeOne) {
    TRemoteControl control(s, {});
    const QString a = theme("a.vlq");
    const QString b = theme("b.vlq");
    // Both timers have time left and the values differ, so an answer taken from the wrong timer is
    // noticed. 61400 ms is told as 61 s and 1400 ms as 1 s.
    t3.remaining = 61400;
    t4.remaining = 1400;
    // A time is expected only when changing is on, the current mode's own change type is 2 and,
    // for themes, there is more than one row. The other mode's type is often set to 2 as a decoy,
    // as in the second case.
    struct Case {
        bool enabled;
        std::uint8_t state, advChType, ilChType;
        const char* next;
        bool oneTheme = false; // a timer with one theme has nothing to change to
    } cases[] = {
        {true, ThemeMode, 2, 0, "61 s"},          {true, ThemeMode, 1, 2, "none"},
        {false, ThemeMode, 2, 2, "none"},         {true, ImageListMode, 0, 2, "1 s"},
        {true, ImageListMode, 2, 1, "none"},      {true, ThemeMode, 2, 0, "none", true},
        {true, ImageListMode, 0, 2, "1 s", true},
    };
    for (const Case& c : cases) {
        // The rows are rebuilt for each case, so a case with one theme doesn't affect the next.
        themes.clear();
        if (!c.oneTheme)
            themes.addRow({"a.vlq", {"1/1/2026", a}, 0});
        themes.addRow({"b.vlq", {"1/1/2026", b}, 0});
        cadvTheme = b;
        Options.Enabled = c.enabled;
        Options.state = c.state;
        Options.advChType = c.advChType;
        Options.ilChType = c.ilChType;
        const QString t = control.statusText();
        EXPECT_TRUE(t.contains(QString("\nnext change in: %1\n").arg(c.next))) << t.toStdString();
        EXPECT_TRUE(t.startsWith(c.enabled ? "changing: on\n" : "changing: off\n")) << t.toStdString();
        if (c.state == ThemeMode) {
            EXPECT_TRUE(t.contains("\ntheme: " + b + "\n")) << t.toStdString();
        }
    }
    // Exit code 2 marks a word that is no command, as opposed to 1 for a known command that could
    // change nothing.
    EXPECT_EQ(control.runWord("reboot").exitCode, 2);
    EXPECT_EQ(control.runWord("").exitCode, 2);
}

TEST_F(SchedulerTest, StatusSaysWhatTheDesktopReallyShowsOfTheTheme) {
    // A stand-in for the wallpaper host (the real one needs the web engine and a desktop).
    struct StandInHost : HtmlWallpaperHost {
        QString shown;
        void showPage(const QString&) override {}
        void hidePage() override {}
        QString shownText() const override { return shown; }
    } host;
    // The program keeps a plain pointer to this local object, so it must be reset before the test
    // ends.
    SetHtmlWallpaperHost(&host);
    TRemoteControl control(s, {});
    Options.state = ThemeMode;
    cadvTheme = theme("a.vlq");
    host.shown = "the classic wallpaper (the theme's page stopped)";
    // The line follows directly after the theme's line and repeats the host's text unchanged.
    EXPECT_TRUE(control.statusText().contains("\ntheme: " + cadvTheme + "\nshown: " + host.shown + "\n"))
        << control.statusText().toStdString();
    // An empty text from the host leaves out the whole line, not just its value.
    host.shown.clear();
    EXPECT_FALSE(control.statusText().contains("shown:"));
    SetHtmlWallpaperHost(nullptr);
}

TEST_F(SchedulerTest, CommandAnswersComeInTheCurrentLanguage) {
    TRemoteControl::Window window;
    // Translates a single text and returns an empty string for the others, as a language file
    // without those keys would.
    window.text = [](int slot) {
        return slot == TRemoteControl::TextChangingOff ? QString("Wechsel aus.") : QString();
    };
    TRemoteControl control(s, window);
    Options.state = ImageListMode;
    // SetUp left changing on, so the first Pause really switches it off. The second finds it off
    // already and needs a different text, which has no translation here.
    EXPECT_EQ(control.run(Command::Pause).text, "Wechsel aus.\n");
    // A text the language file lacks is said in English.
    EXPECT_EQ(control.run(Command::Pause).text, "Changing is off already.\n");
    EXPECT_EQ(control.run(Command::Next).text,
              "Changing is off; nothing was changed (--resume switches it on).\n");
}

TEST_F(SchedulerTest, IntervalsBeyondTheQtTimerRangeNeitherOverflowNorFireEarly) {
    // 40000 minutes and 59 seconds make 2 400 059 000 ms, while an int ends at 2 147 483 647. The
    // calculation and ChangeTimer therefore use 64 bits.
    Options.advMin = 40000; // 2 400 000 000 ms: past INT_MAX
    Options.AdvSec = 59;
    Options.ilMin = -3; // a stored negative value never fires
    Options.ilSec = 0;
    s.SetTimerIntervals();
    EXPECT_EQ(t3.interval(), 2'400'059'000);
    // Only the sign matters: QtChangeTimer stops for a negative interval, as the end of this test
    // shows.
    EXPECT_LT(t4.interval(), 0);

    QTimer qt;
    QtChangeTimer timer(&qt);
    timer.setInterval(2'400'059'000);
    ASSERT_TRUE(qt.isActive());
    // QTimer can't hold the whole interval, so it runs in steps of 1 200 029 500 ms.
    EXPECT_EQ(std::int64_t(qt.interval()) * 2, 2'400'059'000); // two equal steps
    // tick() returns true only when the last step of an interval is done, and then begins counting
    // the steps of the next one. A caller that ignored the result would change the desktop at the
    // half-way point.
    EXPECT_FALSE(timer.tick());                                // half way
    EXPECT_TRUE(timer.tick());
    EXPECT_FALSE(timer.tick()); // and so on for the next interval
    EXPECT_TRUE(timer.tick());
    // Replaces the split interval and its step count, so the very next tick is a complete
    // interval.
    timer.setInterval(5000); // an ordinary interval ends at every tick
    EXPECT_EQ(qt.interval(), 5000);
    EXPECT_TRUE(timer.tick());
    timer.setInterval(-60000);
    EXPECT_FALSE(qt.isActive());
}

TEST_F(SchedulerTest, StatusSaysWhyTheThemeIsPaused) {
    QString why;
    TRemoteControl::Window window;
    // Captures why by reference, so the text set in each case is what the next status call sees.
    window.paused = [&] {
        return why;
    };
    TRemoteControl control(s, window);
    cadvTheme = theme("a.vlq");
    // The line appears only in theme mode and only with a reason. Several reasons arrive as one
    // text and are passed on as they are.
    struct Case {
        std::uint8_t state;
        const char* why;
        bool line;
    } cases[] = {
        {ThemeMode, "on battery", true},
        {ThemeMode, "on battery, power saver", true},
        {ThemeMode, "", false},
        {ImageListMode, "on battery", false}, // no theme on show
    };
    for (const Case& c : cases) {
        Options.state = c.state;
        why = c.why;
        const QString t = control.statusText();
        EXPECT_EQ(t.contains("\npaused: " + why + "\n"), c.line) << t.toStdString();
        // Also rejects a pause line with other wording, which the exact match above would overlook
        // when no line is expected.
        EXPECT_EQ(t.contains("paused:"), c.line) << t.toStdString();
    }
}
