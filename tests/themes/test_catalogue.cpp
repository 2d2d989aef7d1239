/*
 * Covers the list of installed themes: reading theme.cfg from a package, installing packages,
 * scanning folders into a RowModel, choosing icons, and sorting by the column headers.
 * CatalogueTest works on real archives in a temporary home; an add puts a file into advThemes and
 * a row into the model, while a scan builds the rows anew. SortTest uses made-up rows and looks at
 * the order, the header images and the stored sort type. The globals cadvTheme and
 * Options.lvadvSortType are shared with the tested code: the first picks the selected row, the
 * second carries the sort from one start to the next.
 */
#include "core/desktop.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/advThemesUnit.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

using namespace dw;
using namespace dw::test;

namespace {

// Built with the system locale, as the date column is, so that the expectations hold whatever date
// format the machine uses.
QString shortDate(int y, int m, int d) {
    return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat);
}

// Gives an empty theme folder with both capabilities registered, so that a row's icon shows the
// style of its theme unless a test takes a capability away.
class CatalogueTest : public EnvTest {
protected:
    void SetUp() override {
        for (const char* sub : {"advThemes/Recycled", "advThemes/WorkDir"})
            QDir().mkpath(env.home() + '/' + sub);
        env.registerThemeCapabilities();
    }
    QString themes() const { return env.home() + "/advThemes"; }
    QString installed(const QString& name) const { return themes() + '/' + name; }
    void package(const QString& path, const QByteArray& cfg, const QByteArray& movie = "movie") {
        // theme.cfg goes in first and the movie second; a test that reads the movie back relies on
        // it being member 1.
        WriteZip(path, {{"theme.cfg", cfg}, {"m.swf", movie}});
    }
    QStringList paths() const {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out << model.subItem(i, 1);
        return out;
    }
    QStringList captions() const {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out << model.caption(i);
        return out;
    }
    RowModel model{3};
};

} // namespace

TEST_F(CatalogueTest, ThemeInfoFromTheCfgAtTheRoot) {
    // A [Style] section with at least one key makes a package the current form; without one, or
    // with an empty one, it is the older form and reports 255. An index is cut to its low 8 bits,
    // so 256 becomes 0, and an index that names no style, such as 7, becomes 0 too. That includes
    // a written 255, which therefore cannot pass for the older form.
    const struct {
        const char* label;
        QVector<Member> members;
        bool ok;
        int style;
        const char* name;
    } cases[] = {
        {"current form", {{"theme.cfg", CurrentCfg("Sea", "index=2")}}, true, 2, "Sea"},
        {"no name", {{"theme.cfg", "[Style]\r\nindex=1\r\n"}}, true, 1, "No name"},
        {"Style with other keys", {{"theme.cfg", CurrentCfg("A", "colour=red")}}, true, 0, "A"},
        {"Style empty: older form",
         {{"theme.cfg", "[Name]\r\nThemeName=Old\r\n[Style]\r\n[Files]\r\nx=1\r\n"}},
         true,
         255,
         "Old"},
        {"no Style: older form", {{"theme.cfg", "[Name]\r\nThemeName=Old\r\n"}}, true, 255, "Old"},
        {"index 256: low 8 bits", {{"theme.cfg", CurrentCfg("A", "index=256")}}, true, 0, "A"},
        {"index 255 is no older form", {{"theme.cfg", CurrentCfg("A", "index=255")}}, true, 0, "A"},
        {"index naming no style", {{"theme.cfg", CurrentCfg("A", "index=7")}}, true, 0, "A"},
        {"name in capitals", {{"THEME.CFG", CurrentCfg("Caps", "index=3")}}, true, 3, "Caps"},
        {"empty theme.cfg", {{"theme.cfg", ""}, {"m.swf", "x"}}, false, 0, ""},
        {"no theme.cfg", {{"m.swf", "x"}}, false, 0, ""},
        {"theme.cfg only in a folder", {{"sub/theme.cfg", CurrentCfg("A")}}, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = env.path("p.vlq");
        WriteZip(path, c.members);
        TThemeInfo info;
        // A package without a usable theme.cfg gives false and not an exception; its name and
        // style are then not looked at.
        ASSERT_EQ(ReadThemeInfo(path, info), c.ok);
        if (c.ok) {
            EXPECT_EQ(info.Style, c.style);
            EXPECT_EQ(info.Name, QString(c.name));
        }
    }
    // No temporary file is left behind, and a theme.cfg too large to be one is refused.
    EXPECT_TRUE(QDir(themes() + "/Recycled").isEmpty());
    // 3 MiB of blanks. The size alone is the reason for the refusal, and it comes as an Error,
    // unlike the plain false for an empty file.
    WriteZip(env.path("huge.vlq"), {{"theme.cfg", QByteArray(3 << 20, ' ')}});
    TThemeInfo info;
    EXPECT_THROW(ReadThemeInfo(env.path("huge.vlq"), info), Error);
}

TEST_F(CatalogueTest, AddingInstallsUnderTheVlqName) {
    package(env.path("Downloads/sea.zip"), CurrentCfg("Sea", "index=3"));
    package(env.path("Downloads/CAPS.VLQ"), CurrentCfg("Caps"));
    package(env.path("Downloads/bare"), CurrentCfg("Bare"));
    // Three spellings of the extension: .zip is replaced by .vlq, .VLQ is kept as it is, and a
    // name without one gets .vlq added.
    for (const char* f : {"sea.zip", "CAPS.VLQ", "bare"})
        ASSERT_TRUE(AddThemePackage(model, env.path(QString("Downloads/") + f))) << f;
    EXPECT_EQ(paths(), QStringList({installed("sea.vlq"), installed("CAPS.VLQ"), installed("bare.vlq")}));
    EXPECT_EQ(captions(), QStringList({"Sea", "Caps", "Bare"}));
    EXPECT_EQ(model.row(0).icon, 3);
    // The download stays where it was; installing copies it.
    EXPECT_TRUE(QFileInfo::exists(env.path("Downloads/sea.zip")));
    EXPECT_FALSE(QFileInfo::exists(installed("sea.zip")));
    EXPECT_FALSE(QFileInfo::exists(installed("bare")));
    EXPECT_EQ(model.subItem(0, 0), ThemeDateText(installed("sea.vlq")));

    // A package of the same name replaces the installed one, whatever its extension was.
    package(env.path("Downloads/new/sea.zip"), CurrentCfg("Sea 2"), "new movie");
    ASSERT_TRUE(AddThemePackage(model, env.path("Downloads/new/sea.zip")));
    // The add appended a fourth row although row 0 already has the same path: rows are not merged
    // here, only the file is replaced.
    EXPECT_EQ(model.subItem(3, 1), installed("sea.vlq"));
    EXPECT_EQ(ReadZip(installed("sea.vlq"))[1].second, QByteArray("new movie"));

    // No theme: no row and nothing installed.
    WriteZip(env.path("Downloads/none.vlq"), {{"m.swf", "x"}});
    EXPECT_FALSE(AddThemePackage(model, env.path("Downloads/none.vlq")));
    EXPECT_FALSE(QFileInfo::exists(installed("none.vlq")));
    // Three first installs and one replacement make four rows; the refused package added none.
    EXPECT_EQ(model.count(), 4);
}

TEST_F(CatalogueTest, AnOlderPackageIsConvertedBeforeItIsInstalled) {
    const QString source = env.path("Downloads/old.vlq");
    // No [Style] section, so this is the older form. extra.txt is there to show that the
    // conversion keeps only what the theme needs.
    WriteZip(source, {{"theme.cfg", "[Name]\r\nThemeName=Old\r\n[Files]\r\nFlashMovie=m.swf\r\n"},
                      {"m.swf", "movie"},
                      {"extra.txt", "dropped"}});
    ASSERT_TRUE(AddThemePackage(model, source));
    // After the conversion the theme counts as the current form with style 0, so the icon is not
    // derived from 255.
    EXPECT_EQ(model.row(0).icon, 0);
    EXPECT_EQ(ZipNames(installed("old.vlq")), QStringList({"theme.cfg", "velliq.htm", "m.swf"}));
    // The conversion rewrites the user's own file and the result is then copied, which is why
    // source and installed package are identical. A caller who wants to keep the original has to
    // copy it beforehand.
    EXPECT_EQ(env.read(source), env.read(installed("old.vlq")));
}

TEST_F(CatalogueTest, AHostilePackageReplacesNothingInstalled) {
    package(installed("sea.vlq"), CurrentCfg("Installed"));
    const QByteArray before = env.read(installed("sea.vlq"));
    const QString hostile = env.path("Downloads/sea.vlq");
    // Being of the older form, the package would have to be unpacked for its conversion, and one
    // member's path climbs out of the unpacking folder towards a file named like the installed
    // package.
    WriteZip(hostile, {{"theme.cfg", "[Name]\r\nThemeName=Old\r\n"}, {"../../../../../sea.vlq", "evil"}});
    const QByteArray hostileBefore = env.read(hostile);
    EXPECT_THROW(AddThemePackage(model, hostile), Error);
    EXPECT_EQ(env.read(installed("sea.vlq")), before);
    // The conversion normally writes back to the source, so a refusal has to come before that
    // step.
    EXPECT_EQ(env.read(hostile), hostileBefore);
    EXPECT_EQ(model.count(), 0);
    EXPECT_TRUE(QDir(themes() + "/WorkDir").isEmpty());
}

TEST_F(CatalogueTest, AnImportKeepsThePackagesDate) {
    const QDateTime made(QDate(2003, 4, 5), QTime(12, 0), QTimeZone::utc());
    // setFileTime needs an open file. An ASSERT in a lambda leaves only the lambda, so a failure
    // here is recorded but the test goes on.
    auto dated = [&](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(made, QFileDevice::FileModificationTime));
    };
    package(env.path("Downloads/current.zip"), CurrentCfg("Current"));
    dated(env.path("Downloads/current.zip"));
    WriteZip(env.path("Downloads/old.vlq"), {{"theme.cfg", "[Name]\r\nThemeName=Old\r\n"}, {"m.swf", "m"}});
    dated(env.path("Downloads/old.vlq"));
    package(installed("extra/sub.vlq"), CurrentCfg("Sub"));
    dated(installed("extra/sub.vlq"));

    // Three routes have to keep the date: a plain copy, a conversion that writes a new archive,
    // and the copy a scan makes of a package in a subfolder. The two adds are followed by a scan
    // that starts the list again, hence three rows and not five.
    ASSERT_TRUE(AddThemePackage(model, env.path("Downloads/current.zip")));
    ASSERT_TRUE(AddThemePackage(model, env.path("Downloads/old.vlq")));
    ScanThemeFolder(model, themes());
    ASSERT_EQ(model.count(), 3);
    for (int i = 0; i < model.count(); ++i)
        EXPECT_EQ(model.subItem(i, 0), shortDate(2003, 4, 5)) << model.caption(i).toStdString();
}

TEST_F(CatalogueTest, APackageThatCanNeverBeShownIsListedAndSaysWhy) {
    // theme.cfg and 10000 further members make 10001, one more than the limit named in the
    // message.
    QVector<Member> many{{"theme.cfg", CurrentCfg("Many")}};
    for (int i = 0; i < 10000; ++i)
        many.push_back({"f" + QByteArray::number(i), "", Member::File, true});
    WriteZip(installed("many.vlq"), many);
    WriteZip(installed("slip.vlq"), {{"theme.cfg", CurrentCfg("Slip")}, {"../../evil.htm", "x"}});
    package(installed("fine.vlq"), CurrentCfg("Fine", "index=2"));

    ScanThemeFolder(model, themes());
    ASSERT_EQ(captions(), QStringList({"Fine", "Many", "Slip"}));
    EXPECT_EQ(model.row(0).icon, 2);
    // Both capabilities are registered here, so this icon comes from the package itself. It is the
    // same one a missing capability gives, and ThemePackageProblem is what tells the two cases
    // apart.
    EXPECT_EQ(model.row(1).icon, ThemeIconMissingCapability);
    EXPECT_EQ(model.row(2).icon, ThemeIconMissingCapability);
    EXPECT_TRUE(ThemePackageProblem(installed("fine.vlq")).isEmpty());
    EXPECT_TRUE(ThemePackageProblem(installed("many.vlq")).contains("10001 members, more than the 10000 allowed"));
    EXPECT_TRUE(ThemePackageProblem(installed("slip.vlq")).contains("points outside"));
}

TEST_F(CatalogueTest, AThemeCfgMarkedAsAFolderIsRefusedEverywhere) {
    // Read as a file by a reader that trusts the name, unpacked as a folder by one that trusts
    // the attributes: converting it would have lost the theme.cfg.
    const QString source = env.path("Downloads/odd.vlq");
    // The name has no slash at its end; only the last value, 0x10, the directory bit of the DOS
    // attributes, marks the entry as a folder.
    WriteZip(source, {{"theme.cfg", "[Name]\r\nThemeName=Odd\r\n", Member::File, false, false, 0, 0x10},
                      {"m.swf", "movie"}});
    const QByteArray before = env.read(source);
    TThemeInfo info;
    // Reading, adding and converting are tried one by one, because each can be reached on its own
    // and all of them have to agree on the refusal before the source is touched.
    EXPECT_THROW(ReadThemeInfo(source, info), Error);
    EXPECT_THROW(AddThemePackage(model, source), Error);
    EXPECT_THROW(ConvertOldPackage(source), Error);
    EXPECT_EQ(env.read(source), before);
    EXPECT_EQ(model.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(installed("odd.vlq")));
}

TEST_F(CatalogueTest, IconsShowTheStyleOnlyWithBothCapabilities) {
    for (int s = 0; s < 5; ++s)
        package(installed(QString("s%1.vlq").arg(s)), CurrentCfg("S", "index=" + QByteArray::number(s)));
    ScanThemeFolder(model, themes());
    // First the normal case: theme number i has style i, and its icon has the same number.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model.row(i).icon, i);

    for (const QString& missing : {CLSID_ActiveDesktop, CLSID_ShockwaveFlash}) {
        env.removeComponent(missing);
        ScanThemeFolder(model, themes());
        ASSERT_EQ(model.count(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(model.row(i).icon, ThemeIconMissingCapability) << missing.toStdString() << i;
        // Put back before the next round, so that exactly one of the two components is missing
        // each time.
        env.registerComponent(missing);
    }
}

TEST_F(CatalogueTest, TheStartUpScanListsTheWholeTreeOnce) {
    package(installed("extra/a.vlq"), CurrentCfg("A"));
    package(installed("recycled/r.vlq"), CurrentCfg("R"));
    package(installed("Recycled/gone.vlq"), CurrentCfg("Gone"));
    package(installed(".hidden/h.vlq"), CurrentCfg("H"));
    package(installed("b.VLQ"), CurrentCfg("B"));
    // Of the files above, Recycled/gone.vlq, the hidden folder and this text file have to stay out
    // of the list. "recycled" in small letters is an ordinary folder, so the test needs a file
    // system that tells the two spellings apart.
    env.write(installed("notes.txt"), "not a package");
    // The path of the current theme; the scan selects and focuses the row that has it.
    cadvTheme = installed("b.VLQ");

    // The slash at the end must not show up doubled in the listed paths.
    ScanThemeFolder(model, themes() + '/');
    EXPECT_EQ(paths(), QStringList({installed("a.vlq"), installed("b.VLQ"), installed("r.vlq")}));
    // A package from a subfolder is copied to the top level and the original stays. The tree then
    // holds a.vlq twice, yet the list shows it once, also after the later scan.
    EXPECT_TRUE(QFileInfo::exists(installed("extra/a.vlq")));
    EXPECT_EQ(model.selectedRows(), QVector<int>({1}));
    EXPECT_EQ(model.focused(), 1);

    // A second row with the current path is not selected as well.
    ASSERT_TRUE(AddThemePackage(model, installed("b.VLQ")));
    EXPECT_EQ(model.selectedRows(), QVector<int>({1}));

    // A package that cannot be read does not hide the others; its error comes afterwards.
    env.write(installed("broken.vlq"), "this is no archive");
    // The scan reports the broken package only after it has filled the list, so a caller who
    // catches the Error still has a usable model. The text names the file and the reason.
    try {
        ScanThemeFolder(model, themes());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(installed("broken.vlq"))) << e.what();
        EXPECT_TRUE(e.text().contains("Not a zip archive")) << e.what();
    }
    EXPECT_EQ(paths(), QStringList({installed("a.vlq"), installed("b.VLQ"), installed("r.vlq")}));
}

TEST_F(CatalogueTest, ADroppedFolderInstallsItsTreeAndListsItsOwnLevel) {
    package(env.path("drop/top.vlq"), CurrentCfg("Top"));
    package(env.path("drop/sub/inner.vlq"), CurrentCfg("Inner"));
    // With a folder other than the theme folder, inner.vlq is installed from the subfolder but
    // gets no row; it is only the dropped folder's own level that is listed.
    ScanThemeFolder(model, env.path("drop"));
    EXPECT_EQ(paths(), QStringList({installed("top.vlq")}));
    EXPECT_TRUE(QFileInfo::exists(installed("inner.vlq")));
}

TEST_F(CatalogueTest, RecycledThemesExistLooksForPackagesOnly) {
    EXPECT_FALSE(RecycledThemesExist());
    // Temporary files share this folder, so a file with another extension must not count as a
    // recycled theme.
    env.write(themes() + "/Recycled/123.tmp", "");
    EXPECT_FALSE(RecycledThemesExist());
    // The file is empty and still counts: the extension decides, in any case, and the content is
    // not examined.
    env.write(themes() + "/Recycled/old.VLQ", "");
    EXPECT_TRUE(RecycledThemesExist());
}

TEST_F(CatalogueTest, DateTextIsTheUtcDateOfTheLastWrite) {
    const QString p = env.path("dated.vlq");
    env.write("dated.vlq", "x");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Half past eleven at night in UTC is already 6 April in zones to the east, so a conversion to
    // local time would give the wrong day there.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2003, 4, 5), QTime(23, 30), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(ThemeDateText(p), shortDate(2003, 4, 5));
    // A file that is not there gives "?" instead of an error; CompareDateTexts knows this text.
    EXPECT_EQ(ThemeDateText(env.path("missing.vlq")), QString("?"));
}

TEST(ThemeDates, CompareDateTexts) {
    // The dates are chosen so that comparing the texts themselves can fail: in a month-first
    // format 11/12/10 comes before 2/3/01 as text, although it is the later date.
    const QString early = shortDate(2001, 2, 3), late = shortDate(2010, 11, 12);
    EXPECT_EQ(CompareDateTexts(early, late), -1);
    EXPECT_EQ(CompareDateTexts(late, early), 1);
    // Equal dates give 1 and not 0, whichever way round they are passed, so the result cannot be
    // used to recognise a tie. A "?" counts as later than a real date.
    EXPECT_EQ(CompareDateTexts(early, early), 1);
    EXPECT_EQ(CompareDateTexts(late, "?"), -1);
    EXPECT_EQ(CompareDateTexts("?", early), 1);
    EXPECT_EQ(CompareDateTexts("?", "?"), 1);
}

namespace {

class SortTest : public EnvTest {
protected:
    void SetUp() override {
        // Captions, dates and paths each put the rows in a different order, so a sort by the wrong
        // column shows. beta and eps share d2, and Alpha has no known date.
        const QString d1 = shortDate(2001, 1, 1), d2 = shortDate(2002, 6, 30), d3 = shortDate(2003, 12, 31);
        model.setRows({{"beta", {d2, "/t/c.vlq"}, 0},
                       {"Alpha", {"?", "/t/a.vlq"}, 0},
                       {"gamma", {d1, "/t/b.vlq"}, 0},
                       {"delta", {d3, "/t/e.vlq"}, 0},
                       {"eps", {d2, "/t/d.vlq"}, 0}});
    }
    QStringList captions() const {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out << model.caption(i);
        return out;
    }
    QVector<int> images() const {
        // One header image per column: 6 for ascending, 7 for descending, -1 for a column that is
        // not sorted.
        return {model.sortState().image(0), model.sortState().image(1), model.sortState().image(2)};
    }
    RowModel model{3};
};

} // namespace

TEST_F(SortTest, HeaderClicksSortAndStoreTheSortType) {
    // The clicks run on one model and build on each other. The stored type is twice the column,
    // plus 1 when descending: a second click on column 1 gives 2 * 1 + 1 = 3. A click on another
    // column starts ascending again.
    const struct {
        int column;
        int sortType;
        QVector<int> images;
        QStringList order;
    } clicks[] = {
        {0, 0, {6, -1, -1}, {"Alpha", "beta", "delta", "eps", "gamma"}},
        {0, 1, {7, -1, -1}, {"gamma", "eps", "delta", "beta", "Alpha"}},
        {1, 2, {-1, 6, -1}, {"gamma", "eps", "beta", "delta", "Alpha"}},
        {1, 3, {-1, 7, -1}, {"Alpha", "delta", "eps", "beta", "gamma"}},
        {2, 4, {-1, -1, 6}, {"Alpha", "gamma", "beta", "eps", "delta"}},
    };
    for (const auto& c : clicks) {
        lvAdvancColumnClick(model, c.column);
        EXPECT_EQ(Options.lvadvSortType, c.sortType);
        EXPECT_EQ(images(), c.images);
        // "beta" and "eps" share a date, and rows of one date keep no defined order.
        auto byDate = [&](QStringList l) {
            // Gives the two rows of equal date the same name in both lists, so that either order
            // of them passes; for the other columns the lists are compared as they are.
            if (c.column == 1)
                l.replaceInStrings("eps", "beta");
            return l;
        };
        EXPECT_EQ(byDate(captions()), byDate(c.order)) << c.column << " " << c.sortType;
    }
}

TEST_F(SortTest, TheSavedSortIsRestoredAtStart) {
    // 3 stands for column 1, descending. Restoring has to leave the stored value alone; if it
    // acted like a header click, it would flip the direction at each start.
    Options.lvadvSortType = 3;
    RestoreThemeSort(model);
    EXPECT_EQ(Options.lvadvSortType, 3);
    EXPECT_EQ(images(), QVector<int>({-1, 7, -1}));
    EXPECT_EQ(captions().first(), QString("Alpha"));
    EXPECT_EQ(captions().last(), QString("gamma"));
    // The click after the restore turns the order round to 2, which shows that the model took over
    // the direction as well as the order of the rows.
    lvAdvancColumnClick(model, 1);
    EXPECT_EQ(Options.lvadvSortType, 2);

    // Three columns with two directions use 0 to 5, so 6 is the first value outside. Such a value
    // falls back to 0, by caption ascending, and the stored option is corrected too.
    for (int outside : {6, 9, -1}) {
        // A new model for each value, because the one above already carries a sort state from the
        // click.
        RowModel fresh(3);
        fresh.setRows(model.rows());
        Options.lvadvSortType = outside;
        RestoreThemeSort(fresh);
        EXPECT_EQ(Options.lvadvSortType, 0) << outside;
        EXPECT_EQ(fresh.caption(0), QString("Alpha")) << outside;
    }
}
