// A picture for each screen: the pick order (a table of lists and screens, no display), and the
// scheduler with the wallpaper setter on two or three screens given by the screens seam.
#include "core/desktop.h"
#include "core/options.h"
#include "core/picture.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/wallpaper.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "scheduler/remotecontrol.h"
#include "scheduler/scheduler.h"
#include "scheduler/screenpick.h"
#include "tests/support/desktoptools.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QImage>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Returns the values it is given, in turn.
struct ScriptedRandom : RandomSource {
    explicit ScriptedRandom(QVector<int> v) : values(std::move(v)) {}
    void seedFromClock() override {}
    // Draws are taken from the front and reduced modulo n, so a scripted 5 with n = 3 gives 2.
    // Once the script is used up, further draws give 0.
    int next(int n) override { return values.isEmpty() ? 0 : values.takeFirst() % n; }
    QVector<int> values;
};

// Landscape, portrait and square sizes, and a default-constructed QSize, which is (-1, -1) and
// serves as the unknown size.
const QSize L(400, 300), P(300, 400), S(300, 300), U;

// Pictures are given by their index in `pictures`. `previous` holds what each screen showed, -1
// for nothing yet; `keep` marks the screens that must not change and may be empty; `expected` has
// one index per screen, or none for an empty list.
struct PickCase {
    const char* name;
    QVector<QSize> pictures;
    QVector<bool> portrait; // the screens, primary first
    QVector<int> previous;
    QVector<bool> keep;
    bool random;
    QVector<int> randoms;
    QVector<int> expected;
};

// In the first case the primary goes from 0 to 1 and the second screen takes 2, not 1 again. With
// two pictures shown as {0, 1}, going on after 1 would wrap to {0, 1} and change nothing, so {1,
// 0} is demanded. The turned screen had picture 2 and must get 1, not the 3 that follows its old
// place. In the first random case the draws 1 and 0 pick the second of the landscape pictures 0,
// 2, 4 and the first of the portrait pictures 1, 3.
const PickCase kPickCases[] = {
    {"two landscape screens go on two at a time",
     {L, L, L, L},
     {false, false},
     {0, -1},
     {},
     false,
     {},
     {1, 2}},
    {"and wrap at the end of the list", {L, L, L, L}, {false, false}, {1, 2}, {}, false, {}, {3, 0}},
    {"a portrait screen takes the next portrait picture",
     {L, P, L, L, P},
     {false, true},
     {0, -1},
     {},
     false,
     {},
     {2, 1}},
    {"each shape goes on from its own screen", {L, P, L, L, P}, {false, true}, {2, 1}, {}, false, {}, {3, 4}},
    {"each shape wraps on its own", {L, P, L, L, P}, {false, true}, {3, 4}, {}, false, {}, {0, 1}},
    {"no portrait picture: the next one of any shape",
     {L, L, L, L},
     {false, true},
     {0, -1},
     {},
     false,
     {},
     {1, 2}},
    {"square and unknown sizes suit both shapes", {S, U}, {false, true}, {-1, -1}, {}, false, {}, {0, 1}},
    {"as many pictures as screens: they change places",
     {L, L},
     {false, false},
     {0, 1},
     {},
     false,
     {},
     {1, 0}},
    {"fewer pictures than screens: they are shown twice",
     {L},
     {false, false},
     {0, -1},
     {},
     false,
     {},
     {0, 0}},
    {"a new screen gets the next picture, the others keep theirs",
     {L, L, L, L},
     {false, false, false},
     {1, 2, -1},
     {true, true, false},
     false,
     {},
     {1, 2, 3}},
    {"a turned screen gets a picture of its new shape",
     {L, P, L, P},
     {false, true},
     {0, 2},
     {true, false},
     false,
     {},
     {0, 1}},
    {"random: a picture of each screen's shape",
     {L, P, L, P, L},
     {false, true},
     {0, -1},
     {},
     true,
     {1, 0},
     {2, 1}},
    {"random: not one another screen shows", {L, L}, {false, false}, {-1, -1}, {}, true, {0, 0}, {0, 1}},
    {"an empty list gives nothing", {}, {false, true}, {0, 0}, {}, false, {}, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PickCase; without it a failing case would be printed as raw bytes.
void PrintTo(const PickCase& c, std::ostream* os) {
    *os << c.name;
}

class PickOrder : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickOrder, GivesEachScreenItsPicture) {
    const PickCase& c = GetParam();
    ScriptedRandom rnd(c.randoms);
    EXPECT_EQ(PickScreenPictures(c.pictures, c.portrait, c.previous, c.keep, c.random, rnd), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PickOrder, ::testing::ValuesIn(kPickCases),
                         [](const ::testing::TestParamInfo<PickCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so "random: not one" becomes "random_not_one". Two names
                             // that differ only in punctuation would clash.
                             QString n = QString::fromUtf8(info.param.name);
                             n.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
                             return n.toStdString();
                         });

// Picture i is filled with colour i. The colours differ by far more than SameColour's default
// slack of 8, so a match tells which picture a screen shows.
const QColor kColours[] = {QColor(220, 20, 30), QColor(30, 40, 210), QColor(20, 200, 40),
                           QColor(230, 220, 10)};

// The tests drive the scheduler by hand: they call Timer4Timer or ScreensChanged, then read cImg
// for the primary screen's picture, cScreenImgs for the other screens' by name, and the desktop's
// record of what it was given.
class EachScreen : public EnvTest {
protected:
    void SetUp() override {
        ProgramDir = env.home();
        EnsureDataFolders();
        qunsetenv(env::Screen); // the screens come from the seam
        Options.Enabled = true;
        Options.state = ImageListMode;
        Options.ilChType = 2;
        Options.ilRandOrOrder = 0;
        Options.ilShowType = 0;
        Options.ilDisplType = 0; // stretch
        Options.ilEachScreen = 1;
        // The lambda reads the member at each call, so a test that edits `screens` changes what
        // the code under test sees next, without setting the provider again.
        SetScreenAreasProvider([this] { return screens; });
        // landscape, portrait, landscape, portrait: one colour each
        QByteArray lines;
        for (int i = 0; i < 4; ++i) {
            const QSize size = i % 2 ? QSize(90, 160) : QSize(160, 90);
            pics << env.home() + QString("/pics/p%1.bmp").arg(i);
            QDir().mkpath(env.home() + "/pics");
            QImage img(size, QImage::Format_RGB32);
            img.fill(kColours[i]);
            WriteBitmap24(pics.last(), img);
            lines += pics.last().toUtf8() + "?" + QByteArray::number(size.width()) + "*" +
                     QByteArray::number(size.height()) + "\r\n";
        }
        env.write("Driftwall/imgLists/mixed.lst", lines);
        lists.addRow({"mixed.lst", {"4", env.home() + "/imgLists/mixed.lst"}, 8});
        cIList = env.home() + "/imgLists/mixed.lst";
        // Starting on picture 0 fixes the numbers the tests expect: the first change takes the
        // next landscape picture, 2, and the first portrait one, 1.
        cImg = pics[0];
    }

    // The colour of the composed wallpaper in the middle of screen k.
    QColor composedAt(int k) {
        const QImage img(WallpaperBitmap());
        QRect all;
        for (const ScreenArea& s : screens)
            all = all.united(s.rect);
        EXPECT_EQ(img.size(), all.size());
        // Screen rectangles are in desktop coordinates; taking off the top left corner of their
        // bounding box turns them into pixels of the composed image.
        return img.pixelColor(screens[k].rect.center() - all.topLeft());
    }

    // The unequal heights leave a strip below DP-1, x 0 to 399 and y 300 to 399, that belongs to
    // no screen but is part of the composed picture.
    QVector<ScreenArea> screens{{"DP-1", QRect(0, 0, 400, 300), true},
                                {"DP-2", QRect(400, 0, 300, 400), false}};
    QStringList pics;
    RowModel themes{3}, lists{3}, pictures{2};
    struct : SwitchDisplay {
        void setTrayIcon(int) override {}
        void setOnOffGlyph(const QString&) override {}
        void setModeGlyph(const QString&) override {}
        void setCheckMarks(bool) override {}
        void setModeStatus(int) override {}
        void showPage(int) override {}
        void repaintOnOff() override {}
    } display;
    struct : ChangeTimer {
        void setInterval(std::int64_t) override {}
        std::int64_t interval() const override { return 0; }
    } t3, t4;
    // Declared last because members are built in order of declaration and destroyed in reverse:
    // the models, display and timers passed in exist before the scheduler and outlast it.
    TChangeScheduler s{themes, lists, pictures, display, t3, t4};
};

} // namespace

TEST_F(EachScreen, EveryChangeFitsEachScreensOwnPictureToThatScreen) {
    s.Timer4Timer();
    EXPECT_EQ(cImg, pics[2]);
    EXPECT_EQ(cScreenImgs.value("DP-2"), pics[1]);
    ASSERT_EQ(env.desktop().shownScreens.size(), 1);
    const QVector<ScreenWallpaper> shown = env.desktop().shownScreens[0];
    ASSERT_EQ(shown.size(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(shown[k].screen, screens[k].name);
        EXPECT_EQ(shown[k].rect, screens[k].rect);
        EXPECT_EQ(QImage(shown[k].wallpaper).size(), screens[k].rect.size()); // stretched to its screen
    }
    EXPECT_TRUE(test::SameColour(QImage(shown[0].wallpaper).pixelColor(10, 10), kColours[2]));
    EXPECT_TRUE(test::SameColour(QImage(shown[1].wallpaper).pixelColor(10, 10), kColours[1]));
    // One picture of the whole desktop for a desktop that takes only one, each screen's in place.
    EXPECT_EQ(env.desktop().shown[0].wallpaper, WallpaperBitmap());
    EXPECT_TRUE(test::SameColour(composedAt(0), kColours[2]));
    EXPECT_TRUE(test::SameColour(composedAt(1), kColours[1]));
    EXPECT_EQ(QImage(WallpaperBitmap()).pixelColor(200, 350), QColor(Qt::black)); // below the landscape one

    // Each shape moves on separately: the landscape pictures wrap from 2 to 0 while the portrait
    // ones go from 1 to 3.
    s.Timer4Timer();
    EXPECT_EQ(cImg, pics[0]);
    EXPECT_EQ(cScreenImgs.value("DP-2"), pics[3]);
    EXPECT_TRUE(test::SameColour(composedAt(1), kColours[3]));
}

TEST_F(EachScreen, SmallPicturesKeepTheirSizeOnTheirOwnScreen) {
    Options.ilDisplType = 1; // centre
    s.Timer4Timer();
    const QVector<ScreenWallpaper> shown = env.desktop().shownScreens.value(0);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(QImage(shown[1].wallpaper).size(), QSize(90, 160));
    EXPECT_EQ(shown[1].tile, "0");
    // DP-2 covers x 400 to 699 and y 0 to 399, so the centred picture lies at about x 505 to 594
    // and y 120 to 279. That takes in the middle of the screen but not the point (405, 5).
    EXPECT_TRUE(test::SameColour(composedAt(1), kColours[1]));
    // Centred on its own screen: the screen's corner is black.
    EXPECT_EQ(QImage(WallpaperBitmap()).pixelColor(405, 5), QColor(Qt::black));
}

TEST_F(EachScreen, AScreenThatComesGetsAPictureAndTheOthersKeepTheirs) {
    s.Timer4Timer();
    const QString primary = cImg, second = cScreenImgs.value("DP-2");
    screens.push_back({"HDMI-1", QRect(700, 0, 400, 300), false});
    s.ScreensChanged();
    EXPECT_EQ(cImg, primary);
    EXPECT_EQ(cScreenImgs.value("DP-2"), second);
    EXPECT_EQ(cScreenImgs.value("HDMI-1"), pics[0]); // the next landscape one after the primary's
    ASSERT_EQ(env.desktop().shownScreens.size(), 2);
    EXPECT_EQ(env.desktop().shownScreens[1].size(), 3);
    EXPECT_TRUE(test::SameColour(composedAt(2), kColours[0]));

    // A screen that turns to portrait gets a portrait picture.
    screens[2].rect = QRect(700, 0, 300, 400);
    // DP-2 already shows portrait picture 1, so the turned screen has to get the other one, 3.
    s.ScreensChanged();
    EXPECT_EQ(cScreenImgs.value("HDMI-1"), pics[3]);
    EXPECT_EQ(QImage(ScreenBitmap(2)).size(), QSize(300, 400));
}

TEST_F(EachScreen, OffOrOneScreenIsOnePictureForTheWholeDesktop) {
    struct Case {
        const char* name;
        std::uint8_t option;
        int screens;
    } cases[] = {{"option off", 0, 2}, {"one screen", 1, 1}};
    // The case with two screens has to run first: resize then only cuts the list, while in the
    // other order it would append a default-constructed ScreenArea.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options.ilEachScreen = c.option;
        screens.resize(c.screens);
        cImg = pics[0];
        cScreenImgs.clear();
        env.desktop().shownScreens.clear();
        s.Timer4Timer();
        EXPECT_EQ(cImg, pics[1]); // the next line, whatever its shape
        EXPECT_TRUE(cScreenImgs.isEmpty());
        ASSERT_EQ(env.desktop().shownScreens.size(), 1);
        EXPECT_TRUE(env.desktop().shownScreens[0].isEmpty());
        EXPECT_FALSE(Registry::instance().keyExists(RegRoot::CurrentUser, kScreenWallpapersKey));
    }
}

TEST_F(EachScreen, AScreensPictureThatIsGoneGivesWayToThePrimarysOne) {
    cScreenImgs.insert("DP-2", env.path("gone.bmp"));
    SetWallpaperFromPicture(cImg);
    const QVector<ScreenWallpaper> shown = env.desktop().shownScreens.value(0);
    // The missing file does not drop the screen: both entries are there, and DP-2 shows picture 0,
    // the primary's.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(test::SameColour(QImage(shown[1].wallpaper).pixelColor(10, 10), kColours[0]));
    // The primary's own picture gone is the caller's error, and nothing reaches the desktop.
    env.desktop().shownScreens.clear();
    EXPECT_THROW(SetWallpaperFromPicture(env.path("gone.bmp")), Error);
    EXPECT_TRUE(env.desktop().shownScreens.isEmpty());
}

TEST_F(EachScreen, TheScreensPicturesOutliveARestartAndTheStatusListsThem) {
    s.Timer4Timer();
    const QMap<QString, QString> before = cScreenImgs;
    // Saving comes before the reset, so that the values compared below are those LoadOptions read
    // back and not ones left over in memory.
    SaveOptions();
    ResetOptions();
    env.reloadRegistry();
    LoadOptions();
    EXPECT_EQ(Options.ilEachScreen, 1);
    EXPECT_EQ(cScreenImgs, before);
    // The desktop too keeps each screen's own, so a refresh shows them again.
    EXPECT_EQ(ReadScreenWallpapers().size(), 2);

    TRemoteControl remote(s, {});
    const QString status = remote.statusText();
    EXPECT_TRUE(status.contains("screen DP-1 (400x300, primary): " + cImg)) << status.toStdString();
    EXPECT_TRUE(status.contains("screen DP-2 (300x400): " + before.value("DP-2"))) << status.toStdString();
    Options.ilEachScreen = 0;
    EXPECT_FALSE(remote.statusText().contains("screen DP-")) << remote.statusText().toStdString();
}

TEST_F(EachScreen, WithTheOptionOffTheOnePictureIsFittedToTheScreensAgain) {
    Options.ilEachScreen = 0;
    for (const QSize desktop : {QSize(700, 400), QSize(1100, 400)}) {
        SetScreenSizeProvider([desktop] { return desktop; });
        s.ScreensChanged();
        EXPECT_EQ(QImage(WallpaperBitmap()).size(), desktop);
    }
    EXPECT_EQ(env.desktop().shown.size(), 2);
    // Changing switched off: the desktop is the user's own and stays as it is.
    Options.Enabled = false;
    s.ScreensChanged();
    EXPECT_EQ(env.desktop().shown.size(), 2);
    // The provider was set by this test and not by the fixture, so the test takes it back itself.
    SetScreenSizeProvider(nullptr);
}
