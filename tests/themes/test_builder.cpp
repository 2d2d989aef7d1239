/*
 * Checks how BuildTheme turns a ThemeBuild into a .vlq package: the bytes of its members, what a
 * stop or a failure leaves on disk, and which names and media are refused. The fixture prepares
 * one valid build, sea; its tests alter that, run the build, then read the archive back or list
 * the folders. The expected members stand first as literals compared byte for byte, so a change to
 * the generated page, script or style sheet has to be made here too. Helpers that need no disk,
 * such as the cfg text, the colour text and the frame position, are tested without the fixture.
 */
#include "core/options.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "tests/support/packages.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/advThemesUnit.h"
#include "themes/builder.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace dw;
using namespace dw::test;

namespace {

// Spliced into the expected start page by seaStartPage, which is compared as a whole, so the
// version suffix after the # counts as well.
const QByteArray kCodebase =
    "https://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=5,0,0,0";
const QByteArray kPlugin = "https://www.macromedia.com/go/getflashplayer";
// The explicit length 8 keeps the three zero bytes; without it the QByteArray would end at the
// first of them and the header would be five bytes long.
const QByteArray kMovie = QByteArray("FWS\x06\x1e\x00\x00\x00", 8) + "some frames";

// Must equal the css.css member exactly. Lines end in a bare CR and only the last one in CR LF,
// and the uneven blanks before and after the values count too, so tidying this literal breaks the
// comparison.
const QByteArray kStyleSheet = "body{\r"
                               "\tbackground-color: #800000;\r"
                               "\tbackground-position: center;\r"
                               "\tbackground-repeat: no-repeat;\r"
                               "\tborder: 0px;\r"
                               "        margin-top :0px;\r"
                               "        margin-left :0px;\r"
                               "       margin-right:0px;\r"
                               "        margin-bottom:0px;\r"
                               "}\r"
                               "img{\r"
                               "position: absolute;\tleft: 0;\r"
                               "\tright: 0;\r"
                               "}\r"
                               "object{\r"
                               "position: absolute;\tborder: 0px;\r"
                               "\r"
                               "        margin-top :0px;\r"
                               "        margin-left :0px;  \r"
                               "        margin-right:0px;     \r"
                               "        margin-bottom:0px;       \r"
                               "}\r\n";

// Must equal the resol.js member exactly, trailing blanks included. WriteWH and WriteLT, defined
// in it, are what the inline script of the start page calls with percentages.
const QByteArray kScript = "var height=0;\r\n"
                           "              var width=0;\r\n"
                           "              if (self.screen)\r\n"
                           "              {width = screen.width;\r\n"
                           "              height = screen.height;\r\n"
                           "              }else\r\n"
                           "              if (self.java)\r\n"
                           "              {                \r\n"
                           "                var jkit = java.awt.Toolkit.getDefaultToolkit();\r\n"
                           "                var scrsize = jkit.getScreenSize();\r\n"
                           "                width = scrsize.width;\r\n"
                           "                height = scrsize.height; }\r\n"
                           "                function WriteWH(PW, PH){\r\n"
                           "                var w = PW/100*width;\r\n"
                           "                var h = PH/100*height;  \r\n"
                           "                document.writeln(\"WIDTH=\",w,\" HEIGHT=\",h);\r\n"
                           "                return true;\r\n"
                           "                }\r\n"
                           "                function WriteLT(PL, PT){\r\n"
                           "                var l = PL/100*width;\r\n"
                           "                var t = PT/100*height;  \r\n"
                           "                document.writeln(\" style='left:\",l,\";top:\",t,\";' \");\r\n"
                           "                return true;\r\n"
                           "                }\r\n";

// The start page of a Sea theme on a 1024 x 768 desktop, movie 50 % x 50 % at quality high.
QByteArray seaStartPage(const QByteArray& imgLine, const QByteArray& lt) {
    // imgLine is either empty or a complete line with its own CR LF, because it is inserted with
    // nothing added around it. lt is the "left,top" pair of whole percentages handed to WriteLT.
    // The embed tag carries pixels instead: 50 % of 1024 is 512 and 50 % of 768 is 384.
    return "<html>\r\n"
           "<head>\r\n"
           "<SCRIPT language=JavaScript src=\"resol.js\"> </SCRIPT>\r\n"
           "<style>\r\n"
           "@import url(\"css.css\");\r\n"
           "body{background-color:#800000;}\r\n"
           "</style>\r\n"
           "</head>\r\n"
           "<body>\r\n" +
           imgLine +
           "<script language=\"JavaScript\">\r\n"
           "<!--\r\n"
           "document.writeln('<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
           kCodebase +
           "\"');\r\n"
           "WriteLT(" +
           lt +
           ")\r\n"
           "WriteWH(50,50)\r\n"
           "document.writeln('>');\r\n"
           "//-->\r\n"
           "</script>\r\n"
           "<param name=movie value=\"fish.swf\">\r\n"
           "<param name=quality value=high>\r\n"
           "<param name=menu value=false>\r\n"
           "<param name=bgcolor value=#800000>\r\n"
           "<embed src=\"fish.swf\" quality=high menu=false\r\n"
           "bgcolor=#800000 \r\n"
           "pluginspage=\"" +
           kPlugin +
           "\" type=\"application/x-shockwave-flash\" width=\"512\" height=\"384\"></embed></object>\r\n"
           "</body>\r\n"
           "</html>\r\n";
}

// Holds a build that succeeds as it stands, so that a test which expects a refusal or a failure
// has to spoil just the one thing it is about.
class BuilderTest : public EnvTest {
protected:
    void SetUp() override {
        // The folders for packages and for staging have to exist first: some tests write an old
        // package, or list the staging folder, before or without a successful build.
        EnsureDataFolders();
        env.write("m/fish.swf", kMovie);
        sea.movie = env.path("m/fish.swf");
        sea.name = "Sea";
        sea.colour = ThemeColourText(128, 0, 0);
        // Appears as "high" in the expected start page. Size and position are not set here, so the
        // 50,50 and 0,0 of that page are what a build gives when nobody chose them.
        sea.quality = 4;
    }
    QString package(const QString& name = "Sea") const { return env.home() + "/advThemes/" + name + ".vlq"; }
    QStringList workDir() const {
        // Without NoDotAndDotDot the list would hold "." and ".." and the isEmpty() checks for a
        // cleared staging folder could not succeed.
        return QDir(ThemeWorkDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    ThemeBuild sea;
};

} // namespace

// What the user types is text: it reads back as typed (a description by its first line) and never
// becomes a section or a key of theme.cfg.
TEST(ThemeCfgText, TypedTextReadsBackAndNeverBecomesStructure) {
    // Each row gives the three typed texts and then what IniFile has to read back. In name and
    // author a line break turns into one blank, and CR LF counts as one break: "Ann\r\n[Files]"
    // reads as "Ann [Files]". A description may run over several lines, but only its first is read
    // back.
    const struct {
        const char* row;
        QString name, author, description;
        QString readName, readAuthor, readDescription;
    } rows[] = {
        {"plain", "Sea", "Ann", "Waves", "Sea", "Ann", "Waves"},
        {"a section and a key in the description", "Sea", "Ann",
         "Waves\n[Files]\nstartup=\\evil.htm\n [Name]", "Sea", "Ann", "Waves"},
        {"a section after a break in the author", "Sea", "Ann\r\n[Files]\r\nstartup=evil.htm", "", "Sea",
         "Ann [Files] startup=evil.htm", ""},
        {"a break in the name", "Sea\n[Style]\nindex=3", "Ann", "", "Sea [Style] index=3", "Ann", ""},
        {"blanks and quotes at the ends", "  Sea  ", "\"Ann\"", "'Waves' ", "  Sea  ", "\"Ann\"", "'Waves' "},
        {"a description that starts with a section", "Sea", "Ann", "[Files]\nstartup=x", "Sea", "Ann",
         "[Files]"},
    };
    for (const auto& r : rows) {
        ThemeBuild b;
        b.name = r.name;
        b.author = r.author;
        b.description = r.description;
        // Parsing the text again, instead of comparing strings, shows what a reader of theme.cfg
        // would really make of it.
        const IniFile ini = IniFile::fromBytes(ThemeCfgText(b));
        EXPECT_EQ(ini.readString("Name", "ThemeName"), r.readName) << r.row;
        EXPECT_EQ(ini.readString("Author", "ThemeAuthor"), r.readAuthor) << r.row;
        EXPECT_EQ(ini.readString("Description", "Description"), r.readDescription) << r.row;
        // These two keys are the ones the rows try to override, with startup= and index=3. Finding
        // the built-in values proves that the typed lines opened no section and set no key.
        EXPECT_EQ(ini.readString("Files", "startup"), QString("\\index.htm")) << r.row;
        EXPECT_EQ(ini.readString("Style", "index"), QString("0")) << r.row;
    }
}

TEST_F(BuilderTest, SeaWithoutAPictureHoldsFiveExactMembers) {
    sea.author = "Ann";
    // The second line of the description is there to show up in the theme.cfg member, where the LF
    // becomes CR LF.
    sea.description = "Waves\nand fish";
    ASSERT_EQ(BuildTheme(sea), BuildResult::Built);

    const auto members = ReadZip(package());
    QStringList names;
    for (const auto& m : members)
        names << m.first;
    // An ASSERT, because the checks below index members by position and would run past the end of
    // a shorter list. The order of the members is part of what is checked.
    ASSERT_EQ(names, QStringList({"index.htm", "theme.cfg", "fish.swf", "resol.js", "css.css"}));
    EXPECT_EQ(members[0].second, seaStartPage("", "0,0"));
    // The text ends right after index.htm, with no line break; a CR LF added there would fail the
    // comparison.
    EXPECT_EQ(members[1].second,
              QByteArray("[Name]\r\nThemeName=Sea\r\n[Author]\r\nThemeAuthor=Ann\r\n[Style]\r\n"
                         "index=0\r\n[Description]\r\nDescription=Waves\r\nand fish\r\n"
                         "[Files]\r\nstartup=\\index.htm"));
    EXPECT_EQ(members[2].second, kMovie);
    EXPECT_EQ(members[3].second, kScript);
    EXPECT_EQ(members[4].second, kStyleSheet);

    // The package is a theme the catalogue lists, and the staging folder is gone.
    TThemeInfo info;
    // Reading the package with the catalogue's own reader ties both sides together: what is built
    // here has to count as the current form, with style 0, and not as an older package.
    ASSERT_TRUE(ReadThemeInfo(package(), info));
    EXPECT_EQ(info.Name, QString("Sea"));
    EXPECT_EQ(info.Style, 0);
    EXPECT_TRUE(workDir().isEmpty()) << workDir().join(' ').toStdString();
}

TEST_F(BuilderTest, APictureAddsTheSixthMemberAndTheImgLine) {
    // The content is no valid image on purpose. It has to arrive unchanged as the fourth member,
    // so a build that decoded or re-encoded pictures would fail here.
    env.write("p/beach.jpg", "not decoded here");
    sea.picture = env.path("p/beach.jpg");
    // 69.0 keeps the division in floating point; 69 / 137 in integers would be 0. The result is
    // about 50.36, and the page expected below holds "0,50", so the fraction is not written out.
    sea.topPercent = 69.0 / 137 * 100; // the frame half-way down the preview area
    ASSERT_EQ(BuildTheme(sea), BuildResult::Built);
    const auto members = ReadZip(package());
    QStringList names;
    for (const auto& m : members)
        names << m.first;
    EXPECT_EQ(names, QStringList({"index.htm", "theme.cfg", "fish.swf", "beach.jpg", "resol.js", "css.css"}));
    EXPECT_EQ(members[0].second, seaStartPage("<img src=\"beach.jpg\" width=100% height=100%>\r\n", "0,50"));
    EXPECT_EQ(members[3].second, QByteArray("not decoded here"));
}

TEST_F(BuilderTest, ReplacingAnInstalledPackageWritesAWholeNewArchiveWithItsMode) {
    WriteZip(package(),
             {{"theme.cfg", CurrentCfg("Old sea")}, {"index.htm", "old"}, {"old.swf", "old movie"}});
    QFile::setPermissions(package(), QFile::ReadOwner | QFile::WriteOwner);
    // Read back rather than repeated from the line above, since permissions() may also report the
    // flags of the current user, which setPermissions() was not given.
    const QFile::Permissions mode = QFile::permissions(package());
    ASSERT_EQ(BuildTheme(sea), BuildResult::Built);
    // old.swf is missing from the list: the new archive takes the place of the old one and does
    // not merge with it.
    EXPECT_EQ(ZipNames(package()),
              QStringList({"index.htm", "theme.cfg", "fish.swf", "resol.js", "css.css"}));
    EXPECT_EQ(QFile::permissions(package()), mode);
    // Hidden files are listed too, so a temporary file left beside the package shows up even if
    // its name starts with a dot.
    EXPECT_EQ(QDir(env.home() + "/advThemes").entryList(QDir::Files | QDir::Hidden),
              QStringList({"Sea.vlq"}));
}

// A build told to stop, wherever it is: the package of that name stays as it was and nothing of
// the build is left; the compression itself stops, not only the write after it.
TEST_F(BuilderTest, AStopAtAnyStepLeavesTheOldPackageAndNoFileOfTheBuild) {
    QByteArray movie = kMovie;
    // The movie is made 4 MiB so that the compression reports several steps and can be stopped
    // between them; the few bytes of kMovie would be packed at once.
    movie.resize(4 << 20);
    // Starts at 8 to keep the header. resize() leaves the added bytes undefined, so the loop sets
    // them all, to values that are the same on every run and compress badly.
    for (qsizetype i = 8; i < movie.size(); ++i)
        movie[i] = char((i * 2654435761u) >> 13);
    env.write("m/fish.swf", movie);

    std::vector<double> steps;
    // A run without a stop comes first. It shows that progress rises from at most 0.05 to exactly
    // 1.0 in more than three steps, which the thresholds in the table below rely on, and it leaves
    // the members that the last build is compared with.
    BuildMonitor watch;
    watch.progress = [&](double done) {
        steps.push_back(done);
    };
    ASSERT_EQ(BuildTheme(sea, watch), BuildResult::Built);
    ASSERT_GT(steps.size(), 3u);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_LE(steps.front(), 0.05);
    EXPECT_EQ(steps.back(), 1.0);
    const auto built = ReadZip(package());
    ASSERT_EQ(built.size(), 5);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 4 MiB arrays on a failure.
    EXPECT_TRUE(built[2].second == movie);

    // A small package of the same name now stands in for the installed one; its raw bytes are kept
    // to prove that a stopped build did not even rewrite it.
    WriteZip(package(), {{"theme.cfg", CurrentCfg("Old sea")}, {"index.htm", "old"}, {"old.swf", "x"}});
    const QByteArray old = env.read("Driftwall/advThemes/Sea.vlq");
    const struct {
        const char* row;
        // Decides from the progress value when the stop is requested. With steps of 0.02, 0.28 and
        // 0.34, say, the first row would stop at 0.02 and the second at 0.34. The last row stops
        // at 1.0, so the build has to ask once more after its final step and before it replaces
        // the package.
        std::function<bool(double)> stopAt;
    } rows[] = {
        {"once the files are staged",
         [](double done) {
             return done > 0;
         }},
        {"in the middle of the compression",
         [](double done) {
             return done > 0.3;
         }},
        {"when the archive is whole",
         [](double done) {
             return done >= 1;
         }},
    };
    for (const auto& r : rows) {
        steps.clear();
        bool stopped = false;
        BuildMonitor monitor;
        // progress and stop share the flag: progress sets it once the threshold is passed, and
        // stop hands it to the build. The check at the top fails if the build reports another step
        // after that. The flag stays set, whatever later values are.
        monitor.progress = [&](double done) {
            EXPECT_FALSE(stopped) << r.row << ": a step after the stop, " << done;
            steps.push_back(done);
            stopped = stopped || r.stopAt(done);
        };
        monitor.stop = [&] {
            return stopped;
        };
        EXPECT_EQ(BuildTheme(sea, monitor), BuildResult::Stopped) << r.row;
        // Makes sure that the threshold was reached, so that the Stopped result comes from this
        // request and not from something else.
        EXPECT_TRUE(stopped) << r.row;
        EXPECT_TRUE(env.read("Driftwall/advThemes/Sea.vlq") == old) << r.row;
        EXPECT_EQ(QDir(env.home() + "/advThemes").entryList(QDir::Files | QDir::Hidden),
                  QStringList({"Sea.vlq"}))
            << r.row;
        EXPECT_TRUE(workDir().isEmpty()) << r.row << ": " << workDir().join(' ').toStdString();
    }
    // Built without a monitor, it is the same package.
    ASSERT_EQ(BuildTheme(sea), BuildResult::Built);
    EXPECT_TRUE(ReadZip(package()) == built);
}

TEST_F(BuilderTest, NamesThatAreNoPlainFileNameAreRefusedBeforeAnythingIsWritten) {
    // The length limit counts UTF-8 bytes including ".vlq": 251 + 4 = 255 still fits, 252 + 4 =
    // 256 does not, and 126 Cyrillic letters make 252 bytes as well. Two dots are refused as a
    // whole name or as a path step, but not inside a name such as "a..b".
    const struct {
        QString name;
        ThemeNameProblem problem;
    } cases[] = {
        {"", ThemeNameProblem::Empty},
        {" \t ", ThemeNameProblem::Empty},
        {"../../x", ThemeNameProblem::NotAFileName},
        {"..", ThemeNameProblem::NotAFileName},
        {"a/b", ThemeNameProblem::NotAFileName},
        {"/etc/x", ThemeNameProblem::NotAFileName},
        {".hidden", ThemeNameProblem::NotAFileName},
        {"bell\x07", ThemeNameProblem::NotAFileName},
        {"two\nlines", ThemeNameProblem::NotAFileName},
        {QString("nul") + QChar(0) + "x", ThemeNameProblem::NotAFileName},
        {QString("del") + QChar(0x7f), ThemeNameProblem::NotAFileName},
        {QString(252, 'x'), ThemeNameProblem::TooLong},
        {QString(126, QChar(0x43e)), ThemeNameProblem::TooLong}, // two bytes each in UTF-8
        {QString(251, 'x'), ThemeNameProblem::None},
        {"Sea", ThemeNameProblem::None},
        {"Sea shore 2", ThemeNameProblem::None},
        {"a..b", ThemeNameProblem::None},
        {"Море", ThemeNameProblem::None},
    };
    // Taken over the whole root and not just the package folder, so that a file written through
    // "../../x" would be noticed too.
    const QStringList before = TreeSnapshot(env.root());
    for (const auto& c : cases) {
        EXPECT_EQ(CheckThemeName(c.name), c.problem) << c.name.toStdString();
        // An accepted name is not built here, since that would add a package and spoil the
        // snapshot for the rows after it.
        if (c.problem == ThemeNameProblem::None)
            continue;
        sea.name = c.name;
        EXPECT_THROW(BuildTheme(sea), Error) << c.name.toStdString();
        EXPECT_EQ(TreeSnapshot(env.root()), before) << c.name.toStdString();
    }
}

TEST_F(BuilderTest, AMissingMovieOrPictureStopsBeforePacking) {
    // Missing media are reported through the result, while a bad name or clashing media throw an
    // Error. Callers have to handle both ways.
    ThemeBuild noMovie = sea;
    noMovie.movie = env.path("m/none.swf");
    EXPECT_EQ(BuildTheme(noMovie), BuildResult::MovieMissing);
    noMovie.movie = env.path("m"); // a folder is no movie
    EXPECT_EQ(BuildTheme(noMovie), BuildResult::MovieMissing);
    ThemeBuild noPicture = sea;
    noPicture.picture = env.path("p/none.jpg");
    EXPECT_EQ(BuildTheme(noPicture), BuildResult::PictureMissing);
    EXPECT_FALSE(QFileInfo::exists(package()));
    EXPECT_TRUE(workDir().isEmpty());
}

TEST_F(BuilderTest, MediaMayNotTakeTheNameOfAnotherMember) {
    // Names are compared without regard to case, against the generated members and against each
    // other: Theme.CFG clashes with theme.cfg, and FISH.SWF with fish.swf. The same base name with
    // another extension is no clash. Most of these files do not exist, so the names alone decide.
    const struct {
        const char* movie;
        const char* picture;
        bool clash;
    } cases[] = {
        {"m/fish.swf", "", false},           {"m/fish.swf", "p/fish.jpg", false}, {"m/css.css", "", true},
        {"m/fish.swf", "p/Theme.CFG", true}, {"m/fish.swf", "p/FISH.SWF", true},  {"m/index.htm", "", true}};
    for (const auto& c : cases) {
        ThemeBuild b = sea;
        b.movie = env.path(c.movie);
        // An empty picture means that the theme has none, so it stays an empty QString and is not
        // turned into a path.
        b.picture = *c.picture ? env.path(c.picture) : QString();
        EXPECT_EQ(ThemeMediaNamesClash(b), c.clash) << c.movie << " " << c.picture;
    }
    ThemeBuild b = sea;
    // This picture has to exist, or the build could end with PictureMissing and the clash would go
    // untested.
    env.write("p/FISH.SWF", "picture");
    b.picture = env.path("p/FISH.SWF");
    EXPECT_THROW(BuildTheme(b), Error);
    EXPECT_FALSE(QFileInfo::exists(package()));
}

TEST_F(BuilderTest, APackageThatCannotBeWrittenLeavesNoHalfPackage) {
    // A folder of that name lets the build run up to its last step and makes only the placing of
    // the finished package fail.
    QDir().mkpath(package()); // a folder in the package's place
    EXPECT_THROW(BuildTheme(sea), Error);
    EXPECT_TRUE(QFileInfo(package()).isDir());
    // QDir::Files leaves out the folder itself, so the expected list is empty; an entry would be a
    // leftover of the build.
    EXPECT_EQ(QDir(env.home() + "/advThemes").entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(workDir().isEmpty());
}

TEST(Builder, ColourTextIsHashAndSixUpperCaseDigits) {
    // 128 is 0x80. The zero parts check the padding to two digits, and 0xab to 0xef the capital
    // letters.
    EXPECT_EQ(ThemeColourText(128, 0, 0), QString("#800000"));
    EXPECT_EQ(ThemeColourText(0xab, 0xcd, 0xef), QString("#ABCDEF"));
    EXPECT_EQ(ThemeColourText(0, 0, 0), QString("#000000"));
}

TEST(FrameEdge, AFrameDraggedToTheFarEdgeEndsAtTheScreensEdge) {
    struct Case {
        int edge, area, screen, percent, onScreen;
        double leftPercent;
    };
    // An ordinary edge is scaled and rounded: 55 * 1920 / 221 is 477.8, so 478. An edge at the far
    // end takes the screen size less the movie: 1024 - 512 = 512 for 69 of 137. A movie of 100 %
    // has no room to move, so edge 3 gives 0; a negative edge and an area of 0 give 0 as well.
    const Case cases[] = {
        // A half-wide frame is 110 of 221 preview pixels, so its far edge sits at 111: 964 on a 1920
        // screen would put the 960-wide movie 4 pixels past the edge.
        {111, 221, 1920, 50, 960, 50.0},
        {0, 221, 1920, 50, 0, 0.0},
        {55, 221, 1920, 50, 478, 100.0 * 55 / 221},
        {69, 137, 1024, 50, 512, 50.0},
        {0, 221, 1920, 100, 0, 0.0},
        {3, 221, 1920, 100, 0, 0.0},
        {-2, 221, 1920, 10, 0, 0.0},
        {10, 0, 1920, 10, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dw::FrameEdgeOnScreen(c.edge, c.area, c.screen, c.percent), c.onScreen)
            << c.edge << "/" << c.area;
        EXPECT_DOUBLE_EQ(dw::FrameEdgePercent(c.edge, c.area, c.percent), c.leftPercent)
            << c.edge << "/" << c.area;
    }
}
