/*
 * Pins down, byte for byte, the page markup and number texts made for a theme, and what converting
 * an old package leaves on disk. The helpers rebuild the expected markup from literals, a head
 * plus a tail, and the tests compare it with the output for a theme built by theme(). The
 * conversion tests write a package, run ConvertOldPackage on it in place and read the same path
 * back. Sizes depend on the screen of the env fixture, so a test that sets a screen does so before
 * it asks for markup.
 */
#include "core/options.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/advThemesUnit.h"
#include "themes/serving.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTimer>

#include <atomic>

using namespace dw;
using namespace dw::test;

namespace {

const QByteArray kCodebase =
    "https://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=5,0,0,0";
const QByteArray kPlugin = "https://www.macromedia.com/go/getflashplayer";

QByteArray fixedHead(const QByteArray& w, const QByteArray& h) {
    return "<object \r\n"
           "classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\"\r\n"
           "codebase=\"" +
           kCodebase +
           "\"\r\n"
           "WIDTH=\"" +
           w + "\" HEIGHT=\"" + h + "\">\r\n";
}

// The colour appears twice, as a param and in the embed tag, or in neither place when it is empty.
// Even the space before a line end counts, since the comparison is exact.
QByteArray tail(const QByteArray& movie, const QByteArray& q, const QByteArray& colour, const QByteArray& w,
                const QByteArray& h) {
    QByteArray out = "<param name=movie value=\"" + movie + "\">\r\n<param name=quality value=" + q +
                     ">\r\n<param name=menu value=false>\r\n";
    if (!colour.isEmpty())
        out += "<param name=bgcolor value=" + colour + ">\r\n";
    out += "<embed src=\"" + movie + "\" quality=" + q + " menu=false\r\n";
    if (!colour.isEmpty())
        out += "bgcolor=" + colour + " \r\n";
    out += "pluginspage=\"" + kPlugin + "\" type=\"application/x-shockwave-flash\" width=\"" + w +
           "\" height=\"" + h + "\"></embed></object>\r\n";
    return out;
}

tTheme theme(const QString& name, long double w, long double h, int quality, const QString& colour) {
    tTheme t;
    t.Name = name;
    t.Flash.WidthPercent = w;
    t.Flash.HeightPercent = h;
    t.Flash.Quality = quality;
    t.Flash.BgColor = colour;
    return t;
}

QByteArray markup(const tTheme& t, const QString& movie = "fish.swf", double left = 0, double top = 0) {
    QByteArray out;
    WriteMovieMarkup(out, t, movie, left, top);
    return out;
}

} // namespace

TEST_F(EnvTest, FixedSizeMarkupIsExactToTheByte) {
    // The expected sizes are those of a 1024 x 768 screen, of which 50 percent is 512 x 384. Black
    // is written as no colour at all: "000000" yields the same bytes as an empty colour.
    const QByteArray plain = fixedHead("512", "384") + tail("fish.swf", "high", "", "512", "384");
    EXPECT_EQ(markup(theme("Sea", 50, 50, 4, "")), plain);
    EXPECT_EQ(markup(theme("Sea", 50, 50, 4, "000000")), plain);
    EXPECT_EQ(markup(theme("Sea", 50, 50, 4, "FF8000")),
              fixedHead("512", "384") + tail("fish.swf", "high", "FF8000", "512", "384"));
    // Halves go to the even neighbour: 1025 * 50 % = 512.5, 771 * 50 % = 385.5.
    env.setScreen(1025, 771);
    EXPECT_EQ(markup(theme("Sea", 50, 50, 0, "")),
              fixedHead("512", "386") + tail("fish.swf", "low", "", "512", "386"));
    // A desktop wider than 9999 pixels still gets whole pixel numbers.
    env.setScreen(11520, 2160);
    // Pixel sizes must not pass through FormatGeneral, which would turn 11520 into 1.152E4.
    EXPECT_TRUE(markup(theme("Sea", 100, 100, 5, "")).contains("WIDTH=\"11520\" HEIGHT=\"2160\">\r\n"));
}

TEST_F(EnvTest, ScriptSizedMarkupIsExactToTheByte) {
    // The position 12.5, 50.5 is rounded half to even, to 12 and 50, and the size stays in
    // percent, with 33.333 shortened to 33.33. The embed tag in the tail still gets pixels: 33.333
    // percent of 768 is 255.997, so 256.
    const QByteArray head =
        "<script language=\"JavaScript\">\r\n"
        "<!--\r\n"
        "document.writeln('<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
        kCodebase +
        "\"');\r\n"
        "WriteLT(12,50)\r\n"
        "WriteWH(50,33.33)\r\n"
        "document.writeln('>');\r\n"
        "//-->\r\n"
        "</script>\r\n";
    EXPECT_EQ(markup(theme("js", 50, 33.333L, 2, "#800000"), "m.swf", 12.5, 50.5),
              head + tail("m.swf", "autohigh", "#800000", "512", "256"));
}

TEST_F(EnvTest, FlashLocationsAreSettings) {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
    key->writeString("FlashDownloadLocation", "http://mirror.example/swflash.cab");
    key->writeString("FlashPluginPage", "http://mirror.example/player");
    key->close();
    // The setting replaces only the address: the version suffix is still appended to the download
    // location, while the plugin page is used as it stands.
    const QByteArray out = markup(theme("Sea", 100, 100, 2, ""));
    EXPECT_TRUE(out.contains("codebase=\"http://mirror.example/swflash.cab#version=5,0,0,0\"\r\n"));
    EXPECT_TRUE(out.contains("pluginspage=\"http://mirror.example/player\" type="));
}

TEST(PackageFormat, NumbersAndQualityWords) {
    // FormatGeneral keeps four significant digits and drops trailing zeros: 12346 becomes 1.235E4
    // and 99.996 rounds up to 100. From 10000 up it switches to an exponent, and so it does for
    // 0.000001, while 0.00001234 is still written out.
    const struct {
        long double v;
        const char* text;
    } general[] = {{1024, "1024"},
                   {50, "50"},
                   {100, "100"},
                   {9999, "9999"},
                   {33.333L, "33.33"},
                   {0.5, "0.5"},
                   {-50, "-50"},
                   {12346, "1.235E4"},
                   {10000, "1E4"},
                   {0.00001234L, "0.00001234"},
                   {0.000001L, "1E-6"},
                   {99.996L, "100"},
                   {0, "0"}};
    for (const auto& c : general)
        EXPECT_EQ(FormatGeneral(c.v), QByteArray(c.text)) << double(c.v);

    const struct {
        long double v;
        qint64 r;
    } rounding[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {512.5, 512}, {513.5, 514}, {2.4999, 2}};
    for (const auto& c : rounding)
        EXPECT_EQ(RoundHalfEven(c.v), c.r) << double(c.v);

    // The position in this list is the Quality number stored in theme.cfg, so the order is part of
    // the file format. Numbers outside 0 to 5 fall back to autohigh, the word for 2.
    const char* words[] = {"low", "autolow", "autohigh", "medium", "high", "best"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QualityName(i), QString(words[i]));
    for (int i : {-1, 6, 1000})
        EXPECT_EQ(QualityName(i), QString("autohigh")) << i;

    // Only the low byte of the index counts, and a result above 4 falls back to 0: 258 is 256 + 2
    // and gives 2, 256 gives 0, and -1 becomes 255 and so 0.
    const struct {
        qint64 index;
        int style;
    } styles[] = {{0, 0}, {4, 4}, {5, 0}, {255, 0}, {256, 0}, {258, 2}, {-1, 0}};
    for (const auto& c : styles)
        EXPECT_EQ(ThemeStyleFromIndex(c.index), c.style) << c.index;
}

TEST_F(EnvTest, ConvertedStartPageIsExactToTheByte) {
    const QByteArray expected = "<html>\r\n<head>\r\n<style>\r\n@import url(\"style.css\");\r\n"
                                "body{background-color:#102030;}\r\n</style>\r\n</head>\r\n<body>\r\n" +
                                fixedHead("1024", "768") + tail("fish.swf", "best", "102030", "1024", "768") +
                                "</body>\r\n</html>\r\n";
    // The colour gets a # in the style block, where CSS needs it, but goes bare into the movie
    // tags, just as the theme holds it.
    EXPECT_EQ(ConvertedStartPage(theme("Sea", 100, 100, 5, "102030"), "style.css", "102030", "fish.swf"),
              expected);
}

namespace {

// Adds the two folders below the home folder that the conversion tests count on. The unpacked copy
// goes into WorkDir, which must hold no folder once a conversion is over.
class ConvertTest : public EnvTest {
protected:
    void SetUp() override {
        for (const char* sub : {"advThemes/Recycled", "advThemes/WorkDir"})
            QDir().mkpath(env.home() + '/' + sub);
    }
    QString workDir() const { return env.home() + "/advThemes/WorkDir"; }
};

const QByteArray kOldCfg = "[Name]\r\nThemeName=Sea\r\n[Author]\r\nThemeAuthor=Ann\r\n[Style]\r\n"
                           "[Description]\r\nDescription=Waves\r\n"
                           "[FlashFile]\r\nDefaultWidth(in percents)=50\r\nDefaultHeight(in percents)=50\r\n"
                           "Quality=4\r\nbgcolor=FF0000\r\n"
                           "[Files]\r\nFlashMovie=fish.swf\r\ncss=styles\\sea.css\r\n";

} // namespace

// Only what theme.cfg names is carried over, so readme.txt and sub/other.htm vanish. Members lose
// their folders: styles/sea.css is stored as sea.css. In the page, a space ends the escape \5c, so
// that a hex digit after it could not be taken for part of the code.
TEST_F(ConvertTest, AnOldPackageBecomesFourFlatMembers) {
    const QString pkg = env.path("Downloads/sea.vlq");
    const QByteArray movie = RandomBytes(50000);
    WriteZip(pkg, {{"theme.cfg", kOldCfg},
                   {"fish.swf", movie},
                   {"styles/sea.css", "body{}"},
                   {"readme.txt", "not carried over"},
                   {"sub/other.htm", "nor this"}});
    ASSERT_TRUE(ConvertOldPackage(pkg));

    const auto members = ReadZip(pkg);
    // This has to stop the test on a wrong count or order, because members is indexed by position
    // below.
    ASSERT_EQ(ZipNames(pkg), QStringList({"theme.cfg", "velliq.htm", "sea.css", "fish.swf"}));
    EXPECT_EQ(members[0].second,
              "[Name]\r\nThemeName=Sea\r\n[Author]\r\nThemeAuthor=Ann\r\n[Style]\r\nindex=0\r\n"
              "[Description]\r\nDescription=Waves\r\n"
              "[FlashFile]\r\nDefaultWidth(in percents)=50\r\nDefaultHeight(in percents)=50\r\n"
              "Quality=4\r\nbgcolor=FF0000\r\n"
              "[Files]\r\nFlashMovie=fish.swf\r\ncss=styles\\sea.css\r\nstartup=\\velliq.htm\r\n");
    // The backslash stays one in the URL (a CSS string would drop it bare), which reads it as "/".
    EXPECT_EQ(members[1].second, "<html>\r\n<head>\r\n<style>\r\n@import url(\"styles\\5c sea.css\");\r\n"
                                 "body{background-color:#FF0000;}\r\n</style>\r\n</head>\r\n<body>\r\n" +
                                     fixedHead("512", "384") +
                                     tail("fish.swf", "high", "FF0000", "512", "384") +
                                     "</body>\r\n</html>\r\n");
    EXPECT_EQ(members[2].second, QByteArray("body{}"));
    EXPECT_EQ(members[3].second, movie);
    TThemeInfo info;
    ASSERT_TRUE(ReadThemeInfo(pkg, info));
    EXPECT_EQ(info.Style, 0);
    EXPECT_EQ(info.Name, QString("Sea"));
}

TEST_F(ConvertTest, DefaultsWhenTheOldFileSaysLittle) {
    const QString pkg = env.path("bare.vlq");
    WriteZip(pkg, {{"theme.cfg", "[Name]\r\nThemeName=js\r\n"}});
    ASSERT_TRUE(ConvertOldPackage(pkg));
    // Missing movie and style sheet names both become the word NoneFile in the page, yet no member
    // is made for them.
    EXPECT_EQ(ZipNames(pkg), QStringList({"theme.cfg", "velliq.htm"}));
    const QByteArray page = ReadZip(pkg)[1].second;
    // The name "js" selects the script head; no FlashFile section: whole screen, autohigh, black.
    EXPECT_TRUE(page.contains("body{background-color:#000000;}\r\n"));
    EXPECT_TRUE(page.contains("@import url(\"NoneFile\");\r\n"));
    EXPECT_TRUE(page.contains("WriteLT(0,0)\r\nWriteWH(100,100)\r\n"));
    // The colour is empty here although the body is black, because black is left out of the movie
    // tags.
    EXPECT_TRUE(page.endsWith(tail("NoneFile", "autohigh", "", "1024", "768") + "</body>\r\n</html>\r\n"));
}

TEST_F(ConvertTest, FilesNamedOutsideThePackageAreNotTaken) {
    // From a folder directly in WorkDir, four steps up lead through WorkDir, advThemes and the
    // home folder to the test root, where this file lies. The conversion still succeeds; it just
    // leaves the named files out.
    env.write("secret.txt", "private");
    const QString pkg = env.path("p.vlq");
    WriteZip(pkg,
             {{"theme.cfg", "[Files]\r\nFlashMovie=..\\..\\..\\..\\secret.txt\r\ncss=/etc/hostname\r\n"}});
    ASSERT_TRUE(ConvertOldPackage(pkg));
    EXPECT_EQ(ZipNames(pkg), QStringList({"theme.cfg", "velliq.htm"}));
}

TEST_F(ConvertTest, NamesFromTheOldFileAreFoundInAnyLetterCase) {
    const QString pkg = env.path("case.vlq");
    const QByteArray movie = RandomBytes(3000);
    WriteZip(pkg, {{"Theme.Cfg", "[Name]\r\nThemeName=Fish\r\n[Files]\r\nFlashMovie=Fish.SWF\r\ncss=Styles\\Sea.CSS\r\n"},
                   {"fish.swf", movie},
                   {"styles/sea.css", "body{}"}});
    ASSERT_TRUE(ConvertOldPackage(pkg));
    const auto members = ReadZip(pkg);
    // The new package takes the spelling of the old members, fish.swf and not Fish.SWF, while
    // theme.cfg gets its name in small letters whatever it was before.
    ASSERT_EQ(ZipNames(pkg), QStringList({"theme.cfg", "velliq.htm", "sea.css", "fish.swf"}));
    EXPECT_TRUE(members[0].second.contains("ThemeName=Fish"));
    EXPECT_EQ(members[3].second, movie);
}

TEST_F(ConvertTest, EventsAreServedWhileAPackageIsConverted) {
    const QString pkg = env.path("old.vlq");
    WriteZip(pkg, {{"theme.cfg", kOldCfg}, {"fish.swf", RandomBytes(100000)}});
    QSemaphore timerRan;
    std::atomic<int> served{0};
    // The hook blocks until the timer has fired, which needs the main thread to run its event loop
    // meanwhile. A conversion that kept the main thread busy would wait out the ten seconds and
    // not be counted. The time limit keeps such a failure from hanging the test.
    SetServingHook([&] {
        if (timerRan.tryAcquire(1, 10000))
            ++served;
    });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { timerRan.release(); });
    timer.start(0);
    const bool converted = ConvertOldPackage(pkg);
    // Both lambdas refer to locals of this test, so the timer is stopped and the hook taken out
    // before those locals go.
    timer.stop();
    SetServingHook(nullptr);
    EXPECT_TRUE(converted);
    // Both the unpacking and the writing of the new package waited for an event of the main thread.
    EXPECT_EQ(served, 2);
}

TEST_F(ConvertTest, TheOldPackageSurvivesEveryFailure) {
    // A file name so long that no temporary file can be made beside it.
    const QString longName = env.path(QString(250, 'a') + ".vlq");
    WriteZip(longName, {{"theme.cfg", kOldCfg}, {"fish.swf", "movie"}});
    const QByteArray before = env.read(longName);
    // The name has 254 characters and common file systems allow 255 bytes, so a longer temporary
    // name beside it cannot be created. This failure is reported as false, not thrown.
    EXPECT_FALSE(ConvertOldPackage(longName));
    EXPECT_EQ(env.read(longName), before);

    const QString hostile = env.path("hostile.vlq");
    WriteZip(hostile, {{"theme.cfg", kOldCfg}, {"../../../../evil.txt", "x"}});
    const QByteArray hostileBefore = env.read(hostile);
    // A package that cannot be unpacked raises an Error, while one that unpacks but has no
    // theme.cfg returns false, so callers have to handle both.
    EXPECT_THROW(ConvertOldPackage(hostile), Error);
    EXPECT_EQ(env.read(hostile), hostileBefore);

    const QString noCfg = env.path("nocfg.vlq");
    WriteZip(noCfg, {{"fish.swf", "movie"}});
    const QByteArray noCfgBefore = env.read(noCfg);
    EXPECT_FALSE(ConvertOldPackage(noCfg));
    EXPECT_EQ(env.read(noCfg), noCfgBefore);

    const QString notZip = env.path("text.vlq");
    env.write("text.vlq", "plain text");
    EXPECT_THROW(ConvertOldPackage(notZip), Error);
    EXPECT_EQ(env.read(notZip), QByteArray("plain text"));

    // A conversion's unpacked copy is gone as soon as it is done, failed or not.
    EXPECT_TRUE(QDir(workDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
