/*
 * Checks the page commands for a single theme package: the text report about it, its move into the
 * Recycled folder and the question whether it lies there. Each test makes the data folders first
 * and then places packages under the home folder. The report comes from theme.cfg inside the
 * package; the other two go by path, and the move also by the date of a package already in its
 * way.
 */
#include "core/options.h"
#include "platform/errors.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/pagecommands.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace dw;
using namespace dw::test;

namespace {

// The second list is indexed by style number: index=2 shows as Bright.
const ThemeReportTexts kTexts{{"Name", "Author", "Style", "About", "File"},
                              {"Plain", "Dark", "Bright", "Calm", "Busy"}};

// ReadWrite opens the file without emptying it, and Qt sets a file time only on an open file.
void setWritten(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

TEST_F(EnvTest, TheReportHasFiveEntriesWithTheirDefaults) {
    EnsureDataFolders();
    const QString advThemes = env.home() + "/advThemes/";
    const struct {
        const char* file;
        QByteArray cfg;
        QString report;
    } cases[] = {
        {"full.vlq",
         "[Name]\r\nThemeName=Sea\r\n[Author]\r\nThemeAuthor=Ann\r\n[Style]\r\nindex=2\r\n"
         "[Description]\r\nDescription=Waves\r\n",
         "Name:  Sea\r\rAuthor:  Ann\r\rStyle:  Bright\r\rAbout:  Waves\r\rFile:  ../advThemes/full.vlq\r\r"},
        {"bare.vlq", "[Other]\r\nx=1\r\n",
         "Name:  No name\r\rAuthor:  Unknown\r\rStyle:  Plain\r\rAbout:  None\r\rFile:  "
         "../advThemes/bare.vlq\r\r"},
        // A style the program has no name for shows as the first one.
        {"odd.vlq", "[Style]\r\nindex=256\r\n",
         "Name:  No name\r\rAuthor:  Unknown\r\rStyle:  Plain\r\rAbout:  None\r\rFile:  "
         "../advThemes/odd.vlq\r\r"},
    };
    for (const auto& c : cases) {
        WriteZip(advThemes + c.file, {{"theme.cfg", c.cfg}, {"index.htm", "x"}});
        // Each entry ends in two carriage returns without a line feed.
        const auto report = ThemeReport(advThemes + c.file, kTexts);
        ASSERT_TRUE(report.has_value()) << c.file;
        EXPECT_EQ(*report, c.report) << c.file;
    }
    // Read in memory: no temporary file is left in (or made in) Recycled.
    EXPECT_TRUE(QDir(advThemes + "Recycled").isEmpty());

    WriteZip(advThemes + "empty.vlq", {{"theme.cfg", ""}, {"index.htm", "x"}});
    WriteZip(advThemes + "nested.vlq", {{"sub/theme.cfg", CurrentCfg("Deep")}});
    // Having no report is not an error: it stands for an empty theme.cfg or one that is not at the
    // top level. A file that is no ZIP archive throws instead.
    EXPECT_FALSE(ThemeReport(advThemes + "empty.vlq", kTexts).has_value());
    EXPECT_FALSE(ThemeReport(advThemes + "nested.vlq", kTexts).has_value());
    env.write(advThemes + "broken.vlq", "not a zip");
    EXPECT_THROW(ThemeReport(advThemes + "broken.vlq", kTexts), Error);
}

TEST_F(EnvTest, MovingIntoRecycledKeepsAnOlderPackageOfThatNameUnderItsDate) {
    EnsureDataFolders();
    const QString advThemes = env.home() + "/advThemes";
    const QString recycled = advThemes + "/Recycled";
    const QDateTime day = QDateTime(QDate(2026, 12, 24), QTime(7, 30, 0));

    env.write(advThemes + "/sea.vlq", "first");
    EXPECT_EQ(MoveThemeToRecycled(advThemes + "/sea.vlq"), recycled + "/sea.vlq");
    // The older package is renamed by its own modification time, so the date must be set before
    // the next move. Giving both older packages the same date forces a second clash.
    setWritten(recycled + "/sea.vlq", day);
    env.write(advThemes + "/sea.vlq", "second");
    EXPECT_EQ(MoveThemeToRecycled(advThemes + "/sea.vlq"), recycled + "/sea.vlq");
    setWritten(recycled + "/sea.vlq", day);
    env.write(advThemes + "/sea.vlq", "third");
    // Here the package in the way is "second". Its dated name is already taken by "first", so it
    // gets the ending ", 2" as well.
    MoveThemeToRecycled(advThemes + "/sea.vlq");

    EXPECT_FALSE(QFile::exists(advThemes + "/sea.vlq"));
    // Hyphens stand in for the colons of the time, which Windows does not allow in file names.
    const QString stamp = day.toString("yyyy-MM-dd HH-mm-ss");
    EXPECT_EQ(env.read(recycled + "/sea.vlq"), QByteArray("third"));
    EXPECT_EQ(env.read(recycled + "/sea (" + stamp + ").vlq"), QByteArray("first"));
    EXPECT_EQ(env.read(recycled + "/sea (" + stamp + ", 2).vlq"), QByteArray("second"));
    EXPECT_EQ(QDir(recycled).entryList(QDir::Files).size(), 3);

    EXPECT_THROW(MoveThemeToRecycled(advThemes + "/missing.vlq"), Error);
}

TEST_F(EnvTest, OnlyTheRecycledFolderItselfCountsAsRecycled) {
    EnsureDataFolders();
    env.write("Driftwall/advThemes/Recycled/a.vlq", "x");
    env.write("Downloads/Recycled themes/b.vlq", "x");
    env.write("Downloads/Recycled/c.vlq", "x");
    // Beside it and below it: folders whose names begin like it are not it.
    env.write("Driftwall/advThemes/Recycled old/d.vlq", "x");
    env.write("Driftwall/advThemes/Recycled/sub/e.vlq", "x");
    EXPECT_FALSE(IsInRecycledThemes(env.home() + "/advThemes/Recycled old/d.vlq"));
    EXPECT_FALSE(IsInRecycledThemes(env.home() + "/advThemes/Recycled/sub/e.vlq"));
    EXPECT_TRUE(IsInRecycledThemes(env.home() + "/advThemes/Recycled/a.vlq"));
    // The .. step has to be worked out before the folders are compared.
    EXPECT_TRUE(IsInRecycledThemes(env.home() + "/advThemes/../advThemes/Recycled/a.vlq"));
    // The name Recycled alone is not enough: the folder has to be the one in advThemes below the
    // home folder.
    EXPECT_FALSE(IsInRecycledThemes(env.path("Downloads/Recycled themes/b.vlq")));
    EXPECT_FALSE(IsInRecycledThemes(env.path("Downloads/Recycled/c.vlq")));
    EXPECT_FALSE(IsInRecycledThemes(env.home() + "/advThemes/a.vlq"));
}
