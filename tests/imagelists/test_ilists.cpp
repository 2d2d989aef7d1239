/*
 * Checks how image lists, text files with one picture per line, are split, imported, scanned,
 * extended and sorted. Most tests write a list under the test's own data folder, let AddListFile
 * or ScanListFolder turn it into a row of listsView, and then compare the row and the file's
 * bytes. FillPictureView and AddPictureToList find their file through the path in such a row, so a
 * list needs a row before either is called. Failing calls are checked twice: for the text of the
 * error and for rows and files left as they were.
 */
#include "core/options.h"
#include "imagelists/ilists.h"
#include "platform/errors.h"
#include "tests/imagelists/fixtures.h"
#include "tests/support/testenv.h"

#include <QDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

// Only Error is caught; any other exception goes on and fails the test. The placeholder text lets
// a caller search the result for an expected message and fail when nothing was thrown.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.text();
    }
    return "<no error>";
}

class ListsTest : public EnvTest {
protected:
    void SetUp() override {
        EnsureDataFolders();
        QDir().mkpath(env.path("pics"));
    }

    // This is the folder that env.write and env.read call Driftwall/imgLists, as an absolute path
    // like the ones stored in the rows.
    QString lists(const QString& rel = {}) const {
        return env.home() + "/imgLists" + (rel.isEmpty() ? "" : "/" + rel);
    }
    QStringList captions(const RowModel& m) const {
        QStringList out;
        for (const ListRow& r : m.rows())
            out << r.caption;
        return out;
    }

    // A row here has the list's file name as caption, then the line count as text, then the full
    // path. A row of picturesView has the picture's path as caption and its size as the only
    // checked sub-item.
    RowModel listsView{kListsColumns};
    RowModel picturesView{kPicturesColumns};
};

} // namespace

TEST(ListLines, PathAndSizeSplitAtTheFirstQuestionMark) {
    // Only the first mark separates: "/p/a.jpg?1*2?3" gives the size "1*2?3". Without a mark the
    // whole line counts as size and the path is empty.
    struct Case {
        QByteArray line;
        QString path, size;
    } cases[] = {
        {"/p/sea.jpg?1024*768", "/p/sea.jpg", "1024*768"},
        {"/p/no-mark.jpg", "", "/p/no-mark.jpg"},
        {"/p/a.jpg?1*2?3", "/p/a.jpg", "1*2?3"},
        {"", "", ""},
        {"?", "", ""},
        {"/p/a.jpg?", "/p/a.jpg", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinePath(c.line), c.path) << c.line.toStdString();
        EXPECT_EQ(LineSize(c.line), c.size) << c.line.toStdString();
    }
}

TEST(ListLines, SplitAtCrLfLfOrCr) {
    using L = QVector<QByteArray>;
    // CR followed by LF is one break, while LF followed by CR is two. So "a\r\r\nb" has a lone CR
    // and then a CRLF, which leaves one empty line between a and b. A break at the very end starts
    // no further line.
    struct Case {
        QByteArray data;
        L lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n\r", {"", ""}},
        {"\r\n", {""}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitListLines(c.data), c.lines) << c.data.toStdString();
    // Joining ends each line with CRLF, the last one included, so splitting the result gives the
    // same three lines again.
    EXPECT_EQ(JoinListLines({"a", "", "b"}), QByteArray("a\r\n\r\nb\r\n"));
}

TEST_F(ListsTest, RowsComeFromTheLinesWithTheirIcons) {
    // LF breaks, an empty line, a line without '?', bytes that are not UTF-8, other extensions.
    env.write("Driftwall/imgLists/mixed.lst",
              "/p/a.JPG?10*20\n\n/p/no-mark.bmp\n/p/b.bmp?3*4\n/p/c.jpeg?5*6\n"
              "/p/d.png?7*8\n/p/\xe9t\xe9.jpg?1*1");
    AddListFile(listsView, lists("mixed.lst"));
    ASSERT_EQ(listsView.count(), 1);
    const ListRow& row = listsView.row(0);
    EXPECT_EQ(row.caption, QString("mixed.lst"));
    // The count takes in each line of the file, also the empty one and the one without a mark:
    // seven in all.
    EXPECT_EQ(row.subItems, QStringList({"7", lists("mixed.lst")}));
    EXPECT_EQ(row.icon, kListIcon);

    FillPictureView(picturesView, listsView, 0);
    ASSERT_EQ(picturesView.count(), 7);
    // "/p/no-mark.bmp" gets no icon although it ends in .bmp: without a mark its path is empty,
    // and the text lands in the size column.
    struct Expect {
        QString caption, size;
        int icon;
    } expected[] = {
        {"/p/a.JPG", "10*20", kJpegIcon}, {"", "", -1},
        {"", "/p/no-mark.bmp", -1},       {"/p/b.bmp", "3*4", kBitmapIcon},
        {"/p/c.jpeg", "5*6", kJpegIcon},  {"/p/d.png", "7*8", -1},
    };
    // The seventh line, with the bytes that are not UTF-8, is covered only by the row count above.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(picturesView.caption(i), expected[i].caption) << i;
        EXPECT_EQ(picturesView.subItem(i, 0), expected[i].size) << i;
        EXPECT_EQ(picturesView.row(i).icon, expected[i].icon) << i;
    }
    // A depth of 0 means that the updates begun on the view were all ended again. It is checked
    // once more after the error below, where an exception could skip the closing step.
    EXPECT_EQ(picturesView.updateDepth(), 0);

    // Row -1 stands for no list, and filling from it empties the view without an error.
    FillPictureView(picturesView, listsView, -1);
    EXPECT_EQ(picturesView.count(), 0);

    // A list that has gone: the view stays empty and the error reaches the caller.
    QFile::remove(lists("mixed.lst"));
    // Without this old row the view would be empty already, and the check after the error could
    // not show that it was cleared.
    picturesView.addRow({"stale", {"1*1"}, -1});
    EXPECT_THROW(FillPictureView(picturesView, listsView, 0), Error);
    EXPECT_EQ(picturesView.count(), 0);
    EXPECT_EQ(picturesView.updateDepth(), 0);
}

TEST_F(ListsTest, AddListFileCopiesIntoImgListsAndNamesTheCopyLst) {
    env.write("elsewhere/SUMMER.LST", "/p/a.jpg?1*1\r\n/p/b.jpg?2*2\r\n");
    env.write("Driftwall/imgLists/here.lst", "");
    // A list from another folder is copied, and the row names the copy. The one that already lies
    // in imgLists is added where it is, as its path in the second row shows.
    AddListFile(listsView, env.path("elsewhere/SUMMER.LST"));
    AddListFile(listsView, lists("here.lst"));

    ASSERT_EQ(listsView.count(), 2);
    EXPECT_EQ(listsView.caption(0), QString("SUMMER.lst"));
    EXPECT_EQ(listsView.row(0).subItems, QStringList({"2", lists("SUMMER.lst")}));
    EXPECT_EQ(env.read("Driftwall/imgLists/SUMMER.lst"), env.read("elsewhere/SUMMER.LST"));
    // The copy's extension is put in lower case, so the original spelling must not turn up beside
    // it.
    EXPECT_FALSE(QFileInfo::exists(lists("SUMMER.LST")));
    EXPECT_TRUE(QFileInfo::exists(env.path("elsewhere/SUMMER.LST"))); // the source stays
    EXPECT_EQ(listsView.row(1).subItems, QStringList({"0", lists("here.lst")}));
    EXPECT_FALSE(listsView.hasSelection());

    // A list that cannot be read gets no row; the error names it.
    try {
        AddListFile(listsView, env.path("elsewhere/gone.lst"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("gone.lst")) << e.text().toStdString();
    }
    EXPECT_EQ(listsView.count(), 2);
}

TEST_F(ListsTest, AddListFileReplacesAListWhoseNameDiffersInCaseOnly) {
    // The three sources differ from x.lst in both name and extension, in the name only, and in the
    // extension only.
    for (const char* source : {"elsewhere/X.LST", "elsewhere/X.lst", "elsewhere/x.Lst"}) {
        SCOPED_TRACE(source);
        // Each round begins with a new folder and view; the file left by the round before would
        // hide a failed import.
        QDir(lists()).removeRecursively();
        EnsureDataFolders();
        listsView.clear();
        env.write("Driftwall/imgLists/x.lst", "/p/old1.jpg?1*1\r\n/p/old2.jpg?1*1\r\n/p/old3.jpg?1*1\r\n");
        // The scan gives x.lst its row with three lines. The import has to bring that row down to
        // 1 and not add a second one.
        ScanListFolder(listsView, lists());
        env.write(source, "/p/new.jpg?2*2\r\n");
        AddListFile(listsView, env.path(source));
        // The file keeps the spelling it had, x.lst, whatever the letter case of the imported one.
        EXPECT_EQ(QDir(lists()).entryList({"*.lst", "*.LST", "*.Lst"}, QDir::Files), QStringList({"x.lst"}));
        EXPECT_EQ(env.read("Driftwall/imgLists/x.lst"), QByteArray("/p/new.jpg?2*2\r\n"));
        ASSERT_EQ(listsView.count(), 1);
        EXPECT_EQ(listsView.row(0).subItems, QStringList({"1", lists("x.lst")}));
    }

    // A read-only list is not replaced: the import says so and both the file and its row stay.
    ::chmod(QFile::encodeName(lists("x.lst")).constData(), 0444);
    env.write("elsewhere/X.LST", "/p/lost.jpg?2*2\r\n");
    try {
        AddListFile(listsView, env.path("elsewhere/X.LST"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("read-only")) << e.text().toStdString();
    }
    // The bytes are still those of the last successful import, so the refusal came before anything
    // was written.
    EXPECT_EQ(env.read("Driftwall/imgLists/x.lst"), QByteArray("/p/new.jpg?2*2\r\n"));
    EXPECT_EQ(listsView.count(), 1);
}

TEST_F(ListsTest, AddListFileSelectsTheCurrentListOnlyWhenNothingIsSelected) {
    env.write("Driftwall/imgLists/a.lst", "");
    env.write("Driftwall/imgLists/b.lst", "");
    // cIList holds the path of the current list. Adding a.lst selects nothing because its path
    // differs; adding b.lst matches and selects row 1.
    cIList = lists("b.lst");
    AddListFile(listsView, lists("a.lst"));
    AddListFile(listsView, lists("b.lst"));
    EXPECT_EQ(listsView.selectedRows(), QVector<int>({1}));
    EXPECT_EQ(listsView.focused(), 1);
    AddListFile(listsView, lists("b.lst")); // something is selected now
    EXPECT_EQ(listsView.selectedRows(), QVector<int>({1}));
}

TEST_F(ListsTest, ScanFindsListsDepthFirstAndShowsEachOnce) {
    env.write("Driftwall/imgLists/top.lst", "x?1*1\r\n");
    env.write("Driftwall/imgLists/sub/deep/d.lst", "x?1*1\r\n");
    // Two lines and a capital extension: the row is expected as s.lst with a count of 2.
    env.write("Driftwall/imgLists/sub/s.LST", "x?1*1\r\nx?1*1\r\n");
    env.write("Driftwall/imgLists/recycled/r.lst", "");         // another letter case: scanned
    env.write("Driftwall/imgLists/Recycled/gone.lst", "");      // skipped
    env.write("Driftwall/imgLists/sub/Recycled/gone2.lst", ""); // skipped at any depth
    env.write("Driftwall/imgLists/.hidden/h.lst", "");
    // The folder loses its write permission below, after this file is in it, and the scan is
    // expected to pass it over. The permission comes back after the scan, since entries cannot be
    // removed from a folder without it.
    env.write("Driftwall/imgLists/readonly/ro.lst", "");
    env.write("Driftwall/imgLists/notes.txt", "");
    ::chmod(QFile::encodeName(lists("readonly")).constData(), 0555);
    QDir().mkpath(lists("folder.lst")); // a folder is no list

    // The slash at the end is deliberate: the paths in the rows must come out the same with it.
    ScanListFolder(listsView, lists() + "/");
    ::chmod(QFile::encodeName(lists("readonly")).constData(), 0755);

    // Subfolders come before the files beside them: recycled gives r.lst, then sub gives first
    // deep's d.lst and then its own s.lst, and top.lst comes last.
    EXPECT_EQ(captions(listsView), QStringList({"r.lst", "d.lst", "s.lst", "top.lst"}));
    for (int i = 0; i < listsView.count(); ++i)
        EXPECT_EQ(listsView.subItem(i, 1), lists(listsView.caption(i)));
    EXPECT_EQ(listsView.subItem(2, 0), QString("2"));
    // A list found in a subfolder has its copy directly in imgLists, where its row points. The
    // skipped ones must not have been copied there.
    EXPECT_TRUE(QFileInfo::exists(lists("d.lst")));
    EXPECT_FALSE(QFileInfo::exists(lists("gone.lst")));
    EXPECT_FALSE(QFileInfo::exists(lists("gone2.lst")));
    EXPECT_FALSE(QFileInfo::exists(lists("h.lst")));
    EXPECT_FALSE(QFileInfo::exists(lists("ro.lst")));
}

TEST_F(ListsTest, ScanReadsRegularListsOnlyAndReportsTheOthersAtTheEnd) {
    env.write("Driftwall/imgLists/a.lst", "x?1*1\r\n");
    env.write("Driftwall/imgLists/z.lst", "x?1*1\r\nx?1*1\r\n");
    env.write("Driftwall/imgLists/big.lst", "x?1*1\r\n");
    // The file grows to one byte over the limit without that much data being written.
    ASSERT_EQ(::truncate(QFile::encodeName(lists("big.lst")).constData(), kMaxListBytes + 1), 0);
    // /dev/zero has no end, so reading it until the end of the file would never finish.
    ASSERT_TRUE(QFile::link("/dev/zero", lists("b-zero.lst")));
    // Opening a pipe for reading normally waits for a writer, and there is none here. A scan that
    // opened it like a file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lists("c-fifo.lst")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(lists("gone"), lists("d-dangling.lst")));
    // A link is no reason to refuse a list: this one leads to a regular file and is read.
    ASSERT_TRUE(QFile::link(lists("z.lst"), lists("e-linked.lst")));

    try {
        ScanListFolder(listsView, lists());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        const QStringList lines = e.text().split('\n');
        // The scan goes on past the lists it cannot read and throws once at the end. The first
        // failure is reported in full, the other three only by number and name.
        ASSERT_EQ(lines.size(), 2) << e.text().toStdString();
        EXPECT_TRUE(lines[0].contains("b-zero.lst") && lines[0].contains("not a regular file"))
            << e.text().toStdString();
        EXPECT_EQ(lines[1], QString("3 more image lists could not be read either: big.lst, c-fifo.lst, "
                                    "d-dangling.lst."));
    }
    EXPECT_EQ(captions(listsView), QStringList({"a.lst", "e-linked.lst", "z.lst"}));
    // e-linked.lst has the two lines of z.lst, the file it points to.
    EXPECT_EQ(listsView.subItem(1, 0), QString("2"));

    // Each way in refuses them with what they are.
    const struct {
        const char* name;
        const char* error;
    } cases[] = {{"big.lst", "an image list may hold at most 64 MiB"},
                 {"b-zero.lst", "not a regular file"},
                 {"c-fifo.lst", "not a regular file"},
                 {"d-dangling.lst", "No such file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan gave the refused lists no row, so one is made by hand to let FillPictureView
        // reach the file.
        RowModel one(kListsColumns);
        one.addRow(ListRow{c.name, {"0", lists(c.name)}, kListIcon});
        for (const QString& text : {errorOf([&] { ReadListLines(lists(c.name)); }),
                                    errorOf([&] { FillPictureView(picturesView, one, 0); }),
                                    errorOf([&] { AddListFile(listsView, lists(c.name)); })})
            EXPECT_TRUE(text.contains(c.error) && text.contains(c.name)) << text.toStdString();
    }
    // The failed AddListFile calls in the loop added nothing to the three rows of the scan.
    EXPECT_EQ(listsView.count(), 3);
}

TEST_F(ListsTest, AddPictureAppendsALineByTheExtensionAndKeepsOtherLinesAsTheyWere) {
    Save(Gradient(40, 30), env.path("pics/a.jpg"), "JPG");
    QFile::copy(env.path("pics/a.jpg"), env.path("pics/b.JPEG"));
    QFile::copy(env.path("pics/a.jpg"), env.path("pics/c.jpeg"));
    Save(Gradient(7, 5), env.path("pics/d.bmp"), "BMP");
    Save(Gradient(7, 5), env.path("pics/e.png"), "PNG");
    // The old content has an LF break, bytes that are not UTF-8 and no break at its end, so any
    // rewriting or re-encoding of it shows.
    const QByteArray before = "/old/\xe9t\xe9.jpg?1*1\n/old/no-mark";
    env.write("Driftwall/imgLists/l.lst", before);
    AddListFile(listsView, lists("l.lst"));
    ASSERT_EQ(listsView.subItem(0, 0), QString("2"));

    // Other extensions leave the list and its count as they were, byte for byte.
    AddPictureToList(listsView, 0, env.path("pics/e.png"), false, nullptr);
    // This file does not exist, yet no error comes: the extension rules it out before the picture
    // is read.
    AddPictureToList(listsView, 0, env.path("pics/none"), false, nullptr);
    EXPECT_EQ(env.read("Driftwall/imgLists/l.lst"), before);
    EXPECT_EQ(listsView.subItem(0, 0), QString("2"));

    // a.jpg is added twice on purpose, as a list may hold the same picture more than once.
    for (const char* f : {"a.jpg", "b.JPEG", "c.jpeg", "d.bmp", "a.jpg"})
        AddPictureToList(listsView, 0, env.path(QString("pics/") + f), false, nullptr);
    const QByteArray p = QFile::encodeName(env.path("pics/"));
    // The first real addition rewrites the breaks as CRLF and ends the last old line, which had no
    // break. The text of the old lines, odd bytes included, stays. The count goes from 2 to 2 + 5
    // = 7.
    EXPECT_EQ(env.read("Driftwall/imgLists/l.lst"),
              "/old/\xe9t\xe9.jpg?1*1\r\n/old/no-mark\r\n" + p + "a.jpg?40*30\r\n" + p + "b.JPEG?40*30\r\n" +
                  p + "c.jpeg?40*30\r\n" + p + "d.bmp?7*5\r\n" + p + "a.jpg?40*30\r\n");
    EXPECT_EQ(listsView.subItem(0, 0), QString("7"));

    // The old row shows that the view is filled anew: seven lines and the one added give 8 rows,
    // not 9.
    picturesView.addRow({"stale", {}, -1});
    AddPictureToList(listsView, 0, env.path("pics/d.bmp"), true, &picturesView);
    EXPECT_EQ(picturesView.count(), 8);
    EXPECT_EQ(picturesView.caption(7), env.path("pics/d.bmp"));
    EXPECT_EQ(picturesView.subItem(7, 0), QString("7*5"));
}

TEST_F(ListsTest, AddPictureRefusesWhatALineCannotHoldAndLeavesTheListAlone) {
    // With this name the line would be "what?.jpg?8*8", and splitting at the first mark would give
    // back a path ending in "what".
    Save(Gradient(8, 8), env.path("pics/what?.jpg"), "JPG");
    // A line break in the name would turn one entry into two lines of the list.
    Save(Gradient(8, 8), env.path("pics/two\nlines.bmp"), "BMP");
    WriteBytes(env.path("pics/broken.jpg"), "not a picture");
    env.write("Driftwall/imgLists/l.lst", "x?1*1\n");
    AddListFile(listsView, lists("l.lst"));
    struct Case {
        QString picture;
        const char* error;
    } cases[] = {
        {env.path("pics/what?.jpg"), "\"?\""},
        {env.path("pics/two\nlines.bmp"), "line break"},
        {env.path("pics/broken.jpg"), "Not a JPEG file"},
        {env.path("pics/missing.bmp"), "No such file"},
    };
    for (const Case& c : cases) {
        try {
            AddPictureToList(listsView, 0, c.picture, false, nullptr);
            ADD_FAILURE() << "no error for " << c.picture.toStdString();
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(c.error)) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(c.picture)) << e.text().toStdString();
        }
        // The list still ends in a bare LF, so it was not even rewritten with CRLF breaks before
        // the refusal.
        EXPECT_EQ(env.read("Driftwall/imgLists/l.lst"), QByteArray("x?1*1\n"));
        EXPECT_EQ(listsView.subItem(0, 0), QString("1"));
    }
    // The list itself gone: an error, and the count stays.
    QFile::remove(lists("l.lst"));
    EXPECT_THROW(AddPictureToList(listsView, 0, env.path("pics/what?.jpg"), false, nullptr), Error);
    EXPECT_EQ(listsView.subItem(0, 0), QString("1"));
}

TEST_F(ListsTest, RecycledListsAndNewNames) {
    EXPECT_FALSE(RecycledListsExist());
    env.write("Driftwall/imgLists/Recycled/notes.txt", "");
    // A file of another kind in Recycled does not count as a list. The next one does, although its
    // extension is in capitals.
    EXPECT_FALSE(RecycledListsExist());
    env.write("Driftwall/imgLists/Recycled/OLD.LST", "");
    EXPECT_TRUE(RecycledListsExist());

    // The lowest free number is chosen, so a gap is filled first: with 1 and 3 taken it is 2, and
    // with 1 to 3 taken it is 4. The call only proposes a name, and the test creates the files
    // itself.
    EXPECT_EQ(NewListName(), QString("untitled1.lst"));
    env.write("Driftwall/imgLists/untitled1.lst", "");
    env.write("Driftwall/imgLists/untitled3.lst", "");
    EXPECT_EQ(NewListName(), QString("untitled2.lst"));
    env.write("Driftwall/imgLists/untitled2.lst", "");
    EXPECT_EQ(NewListName(), QString("untitled4.lst"));
}

// As text "10" would come before "2"; as numbers it comes after. Equal counts give 1, so no case
// here expects 0.
TEST(ListsSort, CountsCompareNumericallyAndEqualCountsAreGreater) {
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {{"3", "3", 1}, {"2", "10", -1}, {"10", "2", 1}, {"0", "1", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CompareCounts(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(ListsSort, HeaderClicksSortByTheColumnAndReverse) {
    // The values are chosen so that name, count and path each put the three rows in a different
    // order.
    RowModel m(kListsColumns);
    m.addRow({"b.lst", {"10", "/x/b.lst"}, kListIcon});
    m.addRow({"B.lst", {"2", "/a/B.lst"}, kListIcon});
    m.addRow({"a.lst", {"3", "/z/a.lst"}, kListIcon});
    auto order = [&] {
        QStringList out;
        for (const ListRow& r : m.rows())
            out << r.caption;
        return out;
    };
    // A click first changes the sort state and then sorts by it. The comparison reads that state,
    // so sorting before columnClick would use the previous column or direction.
    auto click = [&](int column) {
        m.sortState().columnClick(column);
        m.sortRows([&](const ListRow& a, const ListRow& b) { return lvIListsCompare(a, b, m.sortState()); });
    };
    click(0);
    EXPECT_EQ(order(), QStringList({"B.lst", "a.lst", "b.lst"})); // ordinal: capitals first
    click(0);
    EXPECT_EQ(order(), QStringList({"b.lst", "a.lst", "B.lst"}));
    // A click on another column starts ascending again, even though the column before it was last
    // sorted in reverse.
    click(1);
    EXPECT_EQ(order(), QStringList({"B.lst", "a.lst", "b.lst"})); // 2, 3, 10
    click(1);
    EXPECT_EQ(order(), QStringList({"b.lst", "a.lst", "B.lst"}));
    click(2);
    EXPECT_EQ(order(), QStringList({"B.lst", "b.lst", "a.lst"}));
}
