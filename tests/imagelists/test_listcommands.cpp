// The image-list page's commands on rows and list files, without a window.
#include "core/options.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/listcommands.h"
#include "imagelists/preview.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"
#include "tests/imagelists/fixtures.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

// Every test drives the commands against real list files under the test home and two in-memory row
// models that stand in for the page's views. The current list and current picture, cIList and
// cImg, are not fixture members, so what one test leaves in them would reach the next unless they
// are reset.
class Commands : public EnvTest {
protected:
    // Some tests also call this by hand to start a table case afresh. It resets the files and the
    // two current items but not the row models, so those tests clear listsView themselves.
    void SetUp() override {
        EnsureDataFolders();
        cIList.clear();
        cImg.clear();
        // Removing the whole tree takes the Recycled subfolder and its contents along, so
        // recycled() starts out empty. The folder itself must be made again for the lists written
        // next.
        QDir(ImageListsFolder()).removeRecursively();
        QDir().mkpath(ImageListsFolder());
    }
    // The absolute path, in the form that cIList and a row's path column hold. The env helpers
    // take paths relative to their own root instead, hence the "Driftwall/imgLists/" prefix
    // elsewhere; both must lead to the same folder.
    QString lists(const QString& rel = {}) const {
        return env.home() + "/imgLists" + (rel.isEmpty() ? "" : "/" + rel);
    }
    QByteArray list(const QString& name) const { return env.read("Driftwall/imgLists/" + name); }
    // A list file and its row.
    int addList(const QString& name, const QByteArray& lines) {
        // The file has to exist before its row is added, since the row's count comes from the
        // lines in it. The returned index relies on the new row being the last one.
        env.write("Driftwall/imgLists/" + name, lines);
        AddListFile(listsView, lists(name));
        return listsView.count() - 1;
    }
    // Captions in row order, so one comparison checks both which rows are left and how they are
    // sorted.
    QStringList captions(const RowModel& m) const {
        QStringList out;
        for (const ListRow& r : m.rows())
            out << r.caption;
        return out;
    }
    // A Recycled folder that does not exist gives an empty list too, so tests need not create it
    // first.
    QStringList recycled() const { return QDir(lists("Recycled")).entryList(QDir::Files, QDir::Name); }

    // Sub-item 0 of a row is the number of lines in the list and sub-item 1 is the file's path.
    // Header columns count the caption as 0, so the same two are columns 1 and 2 when sorting.
    RowModel listsView{kListsColumns};
    RowModel picturesView{kPicturesColumns};
};

// Each line is the picture's path, "?", then width*height, ended by CR LF. The three sizes differ,
// so a size that got separated from its path in a reorder would show up.
const QByteArray kThree = "/p/a.jpg?1*1\r\n/p/b.jpg?2*2\r\n/p/c.jpg?3*3\r\n";

TEST_F(Commands, CreateMakesTheNextUntitledListEmptyAndUnselected) {
    env.write("Driftwall/imgLists/untitled1.lst", "x\r\n");
    addList("untitled1.lst", "x\r\n");
    // untitled1.lst is taken, so the next number is used; the new row goes after the existing row
    // 0.
    const int row = CreateList(listsView);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(listsView.caption(row), QString("untitled2.lst"));
    EXPECT_EQ(listsView.subItem(row, 0), QString("0"));
    EXPECT_EQ(listsView.subItem(row, 1), lists("untitled2.lst"));
    EXPECT_EQ(listsView.row(row).icon, kListIcon);
    EXPECT_FALSE(listsView.isSelected(row));
    EXPECT_EQ(list("untitled2.lst"), QByteArray());
    // A name that is taken is an error, and no row is added.
    EXPECT_THROW(CreateList(listsView, "untitled1.lst"), Error);
    EXPECT_EQ(listsView.count(), 2);
    // The refused creation must not have emptied the file that already bore the name.
    EXPECT_EQ(list("untitled1.lst"), QByteArray("x\r\n"));
}

TEST_F(Commands, RenameAppendsLstUnlessTheNameHoldsItAndRefusesTakenOrBadNames) {
    // The search for ".lst" respects case and looks anywhere in the name: "summer.LST" gains a
    // second ending, while "my.lst.old" is taken as it stands. "x" becomes "x.lst", which is the
    // present name, hence Unchanged rather than NameTaken.
    struct Case {
        const char* edited;
        RenameOutcome outcome;
        const char* file; // the list's file afterwards
    } cases[] = {
        {"summer", RenameOutcome::Renamed, "summer.lst"},
        {"summer.LST", RenameOutcome::Renamed, "summer.LST.lst"},
        {"my.lst.old", RenameOutcome::Renamed, "my.lst.old"},
        {"x.lst", RenameOutcome::Unchanged, "x.lst"},
        {"x", RenameOutcome::Unchanged, "x.lst"},
        {"taken", RenameOutcome::NameTaken, "x.lst"},
        {"", RenameOutcome::BadName, "x.lst"},
        {"../outside", RenameOutcome::BadName, "x.lst"},
        {"a/b", RenameOutcome::BadName, "x.lst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edited);
        // Without this, the summer.lst left by the first case would still be there in the next one
        // and the count of two files below would fail.
        SetUp();
        listsView.clear();
        addList("taken.lst", "other\r\n");
        const int row = addList("x.lst", kThree);
        ::chmod(QFile::encodeName(lists("x.lst")).constData(), 0640);
        cIList = lists("x.lst");
        EXPECT_EQ(RenameList(listsView, row, c.edited), c.outcome);
        EXPECT_EQ(listsView.caption(row), QString(c.file));
        EXPECT_EQ(listsView.subItem(row, 1), lists(c.file));
        EXPECT_EQ(list(c.file), kThree);
        struct stat st {};
        ::stat(QFile::encodeName(lists(c.file)).constData(), &st);
        // A file newly created under the common umask 022 would get 0644, so 0640 shows that the
        // mode was carried over.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the list keeps its mode";
        EXPECT_EQ(list("taken.lst"), QByteArray("other\r\n"));
        // Exactly taken.lst and the list itself: a rename that copied and left the old file behind
        // would give three.
        EXPECT_EQ(QDir(lists()).entryList(QDir::Files).size(), 2);
        // The current list follows its file.
        EXPECT_EQ(cIList, lists(c.file));
    }
}

TEST_F(Commands, RemovingTheCurrentListClearsTheCurrentItemsAndTheWallpaper) {
    // Both ways of removing share the effects on rows, selection and current items; they differ in
    // whether the file ends up in Recycled.
    for (const bool toRecycled : {true, false}) {
        SCOPED_TRACE(toRecycled ? "remove" : "delete");
        SetUp();
        listsView.clear();
        addList("a.lst", "");
        addList("b.lst", kThree);
        addList("c.lst", "");
        cIList = lists("b.lst");
        cImg = "/p/a.jpg";
        // The desktop double records what it was asked to show. Remembering the count first proves
        // that the removal itself caused a new entry, rather than one from the earlier pass of
        // this loop.
        const size_t shown = env.desktop().shown.size();
        listsView.select(1);
        RemoveSelectedLists(listsView, toRecycled);
        EXPECT_TRUE(cIList.isEmpty());
        EXPECT_TRUE(cImg.isEmpty());
        // This must be an ASSERT: back() on the next line is undefined when nothing has been
        // shown.
        ASSERT_GT(env.desktop().shown.size(), shown);
        EXPECT_EQ(env.desktop().shown.back().wallpaper, QString());
        EXPECT_EQ(captions(listsView), QStringList({"a.lst", "c.lst"}));
        EXPECT_FALSE(env.exists("Driftwall/imgLists/b.lst"));
        EXPECT_EQ(recycled(), toRecycled ? QStringList({"b.lst"}) : QStringList());
        if (toRecycled) {
            EXPECT_EQ(env.read("Driftwall/imgLists/Recycled/b.lst"), kThree);
        }
        EXPECT_EQ(listsView.selectedRows(), QVector<int>({0})); // the row before the removed one
    }
}

TEST_F(Commands, RemovingSeveralSelectsTheRowBeforeTheLastRemovedAndKeepsOtherCurrentLists) {
    for (const char* n : {"a.lst", "b.lst", "c.lst", "d.lst"})
        addList(n, "");
    // The current list is known by path, not by row, so it stays current while its row moves from
    // 3 to 1.
    cIList = lists("d.lst");
    listsView.select(1);
    listsView.addToSelection(2);
    RemoveSelectedLists(listsView, true);
    EXPECT_EQ(captions(listsView), QStringList({"a.lst", "d.lst"}));
    // Both went from row 1, one after the other: the row before it is selected.
    EXPECT_EQ(listsView.selectedRows(), QVector<int>({0}));
    EXPECT_EQ(cIList, lists("d.lst"));
    // The first row removed: its place is taken by the next one, which is selected.
    listsView.select(0);
    RemoveSelectedLists(listsView, false);
    // There is no row before row 0, so the selection stays at index 0, which now holds d.lst.
    EXPECT_EQ(listsView.selectedRows(), QVector<int>({0}));
    EXPECT_EQ(captions(listsView), QStringList({"d.lst"}));
}

TEST_F(Commands, AListOfANameWaitingInRecycledIsKeptUnderItsDate) {
    // The list already in the bin is the one that gives way: it is set aside under a dated name,
    // and the newly removed list gets the plain name.
    env.write("Driftwall/imgLists/Recycled/summer.lst", "older\r\n");
    addList("summer.lst", "newer\r\n");
    listsView.select(0);
    RemoveSelectedLists(listsView, true);
    const QStringList names = recycled();
    ASSERT_EQ(names.size(), 2) << names.join(',').toStdString();
    EXPECT_EQ(env.read("Driftwall/imgLists/Recycled/summer.lst"), QByteArray("newer\r\n"));
    // Picks the other of the two names whichever way they sort, so the test does not depend on how
    // a space and a dot are ordered.
    const QString aside = names[0] == "summer.lst" ? names[1] : names[0];
    // The shape is name, date, time, ending, such as "summer 2001-02-03 04-05-06.lst". The pattern
    // checks the form alone, not which moment the date stands for.
    EXPECT_TRUE(QRegularExpression(R"(^summer \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.lst$)").match(aside).hasMatch())
        << aside.toStdString();
    EXPECT_EQ(env.read("Driftwall/imgLists/Recycled/" + aside), QByteArray("older\r\n"));
}

TEST_F(Commands, AListChosenFromAPathWithRecycledIsDeletedThereAfterItsCopyArrived) {
    // The folder is not the program's own bin; "Recycled" as a part of its name is enough for the
    // source to be deleted after the import. keep.lst, from a path without that word, stays where
    // it was.
    env.write("elsewhere/Recycled-2019/old.lst", kThree);
    env.write("Driftwall/imgLists/Recycled/back.lst", "/p/x.jpg?1*1\r\n");
    env.write("plain/keep.lst", "");
    AddListFiles(listsView, {env.path("elsewhere/Recycled-2019/old.lst"), lists("Recycled/back.lst"),
                             env.path("plain/keep.lst")});
    EXPECT_EQ(captions(listsView), QStringList({"old.lst", "back.lst", "keep.lst"}));
    EXPECT_EQ(list("old.lst"), kThree);
    EXPECT_EQ(list("back.lst"), QByteArray("/p/x.jpg?1*1\r\n"));
    EXPECT_FALSE(env.exists("elsewhere/Recycled-2019/old.lst"));
    EXPECT_FALSE(env.exists("Driftwall/imgLists/Recycled/back.lst"));
    EXPECT_TRUE(env.exists("plain/keep.lst"));
    // An unreadable list ends the command; the lists before it stay imported.
    listsView.clear();
    env.write("Recycled/first.lst", "");
    // The files are taken in order, so first.lst already has its row when missing.lst raises the
    // error.
    EXPECT_THROW(AddListFiles(listsView, {env.path("Recycled/first.lst"), env.path("Recycled/missing.lst")}),
                 Error);
    EXPECT_EQ(captions(listsView), QStringList({"first.lst"}));
}

TEST_F(Commands, ARestoredListReplacingOneThatDiffersInCaseLeavesTheBinAndTheNextOnesFollow) {
    env.write("Driftwall/imgLists/Summer.lst", "/p/old.jpg?1*1\r\n");
    AddListFile(listsView, lists("Summer.lst"));
    env.write("Driftwall/imgLists/Recycled/summer.lst", kThree);
    env.write("plain/after.lst", "");
    AddListFiles(listsView, {lists("Recycled/summer.lst"), env.path("plain/after.lst")});
    // The import matches the existing list ignoring case and writes into it, so the file keeps the
    // spelling "Summer.lst" and gets the restored contents.
    EXPECT_EQ(list("Summer.lst"), kThree);
    EXPECT_FALSE(env.exists("Driftwall/imgLists/Recycled/summer.lst"));
    // One row for Summer.lst, not two: the replaced list's row is used again.
    EXPECT_EQ(captions(listsView), QStringList({"Summer.lst", "after.lst"}));
}

TEST_F(Commands, ApplyingAnEmptyListLeavesNoCurrentPicture) {
    const int row = addList("empty.lst", "");
    // A value from before, so that the check for an empty cImg proves it was cleared and not just
    // never set.
    cImg = "/p/before.jpg";
    // SetCurrentList is handed the picture view along with the row, so the view has to be filled
    // from that same row first.
    FillPictureView(picturesView, listsView, row);
    SetCurrentList(listsView, row, picturesView);
    EXPECT_EQ(cIList, lists("empty.lst"));
    EXPECT_TRUE(cImg.isEmpty());
    const int three = addList("three.lst", kThree);
    FillPictureView(picturesView, listsView, three);
    SetCurrentList(listsView, three, picturesView);
    // The first picture becomes the current one, by its path without the "?1*1" part.
    EXPECT_EQ(cImg, QString("/p/a.jpg"));
}

TEST_F(Commands, HeaderClicksSortAndReverseAndAStoredSortIsRestored) {
    // The counts are 3, 1 and 2, so sorting by count gives a different order from sorting by name.
    addList("b.lst", "1\r\n1\r\n1\r\n");
    addList("a.lst", "1\r\n");
    addList("c.lst", "1\r\n1\r\n");
    // The type is twice the column, plus one when descending: column 1 gives 2 and then 3. The
    // steps build on each other, since a second click on the same header is what reverses it.
    struct Step {
        int column;
        int type;
        QStringList order;
    } steps[] = {
        {1, 2, {"a.lst", "c.lst", "b.lst"}}, // the count header: ascending
        {1, 3, {"b.lst", "c.lst", "a.lst"}}, // again: descending
        {0, 0, {"a.lst", "b.lst", "c.lst"}},
        {0, 1, {"c.lst", "b.lst", "a.lst"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(SortListsByColumn(listsView, s.column), s.type);
        EXPECT_EQ(captions(listsView), s.order) << s.type;
    }
    // Sorting by the caption last has taken the arrow off the count header.
    EXPECT_EQ(listsView.sortState().image(1), HeaderSortState::NoImage);
    // A stored 5: the path header descending.
    RowModel restored{kListsColumns};
    for (const char* n : {"a.lst", "c.lst", "b.lst"})
        AddListFile(restored, lists(n));
    // 5 is 2*2+1, so column 2, descending. prepareRestore sets up the header state and returns the
    // column to sort by, so that this one call lands on descending instead of starting with
    // ascending.
    EXPECT_EQ(SortListsByColumn(restored, restored.sortState().prepareRestore(5)), 5);
    EXPECT_EQ(restored.sortState().image(2), HeaderSortState::Descending);
    // All three files lie in one folder, so the order by path is the order by name.
    EXPECT_EQ(captions(restored), QStringList({"c.lst", "b.lst", "a.lst"}));
}

TEST_F(Commands, AddingOnePictureToThreeSelectsTheThirdAndLeavesOutOnlyTheBadOnes) {
    Save(Gradient(40, 30), env.path("new.jpg"), "JPEG");
    Save(Gradient(8, 6), env.path("new.bmp"), "BMP");
    const int row = addList("l.lst", kThree);
    // picturesView has not been filled by the test; AddPictures brings it up to date, which is why
    // four rows can be expected next.
    AddPictures(listsView, row, picturesView, {env.path("new.jpg")});
    ASSERT_EQ(picturesView.count(), 4);
    // Selected is row 2, the one before the added picture at row 3. With a single picture in the
    // list, further down, it is row 0.
    EXPECT_EQ(picturesView.selectedRows(), QVector<int>({2}));
    // The size in the new line is read from the picture itself, 40 by 30, and the existing lines
    // keep their bytes.
    EXPECT_EQ(list("l.lst"), kThree + QFile::encodeName(env.path("new.jpg")) + "?40*30\r\n");
    EXPECT_EQ(listsView.subItem(row, 0), QString("4"));

    const int one = addList("one.lst", "");
    AddPictures(listsView, one, picturesView, {env.path("new.bmp")});
    EXPECT_EQ(picturesView.selectedRows(), QVector<int>({0}));
    EXPECT_EQ(picturesView.row(0).icon, kBitmapIcon);

    // A bad file among good ones: the good ones before and after it go in, and it is named.
    env.write("broken.jpg", "not a picture");
    Save(Gradient(20, 10), env.path("zafter.jpg"), "JPEG");
    const QVector<LeftOutPicture> out = AddPictures(
        listsView, one, picturesView, {env.path("new.jpg"), env.path("broken.jpg"), env.path("zafter.jpg")});
    // new.bmp from before, then new.jpg and zafter.jpg; broken.jpg gets no line.
    EXPECT_EQ(SplitListLines(list("one.lst")).size(), 3);
    EXPECT_TRUE(list("one.lst").endsWith(QFile::encodeName(env.path("zafter.jpg")) + "?20*10\r\n"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].file, env.path("broken.jpg"));
    EXPECT_FALSE(out[0].reason.isEmpty());
    EXPECT_TRUE(AddPictures(listsView, one, picturesView, {}).isEmpty());
}

TEST_F(Commands, MovesExchangeNeighboursAndTheEndsWithEachOther) {
    // At the ends the two outer pictures trade places and the middle one stays: "first up" turns
    // a, b, c into c, b, a. A rotation would give b, c, a instead.
    struct Case {
        const char* what;
        bool up;
        int picture;
        QByteArray after;
        // The selection follows the moved picture to its new row, so repeated moves act on the
        // same one.
        int selected;
    } cases[] = {
        {"first up", true, 0, "/p/c.jpg?3*3\r\n/p/b.jpg?2*2\r\n/p/a.jpg?1*1\r\n", 2},
        {"last down", false, 2, "/p/c.jpg?3*3\r\n/p/b.jpg?2*2\r\n/p/a.jpg?1*1\r\n", 0},
        {"middle up", true, 1, "/p/b.jpg?2*2\r\n/p/a.jpg?1*1\r\n/p/c.jpg?3*3\r\n", 0},
        {"middle down", false, 1, "/p/a.jpg?1*1\r\n/p/c.jpg?3*3\r\n/p/b.jpg?2*2\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listsView.clear();
        const int row = addList("m.lst", kThree);
        ::chmod(QFile::encodeName(lists("m.lst")).constData(), 0600);
        FillPictureView(picturesView, listsView, row);
        (c.up ? MovePictureUp : MovePictureDown)(listsView, row, picturesView, c.picture);
        EXPECT_EQ(list("m.lst"), c.after);
        struct stat st {};
        ::stat(QFile::encodeName(lists("m.lst")).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the rewritten list keeps its mode";
        EXPECT_EQ(picturesView.selectedRows(), QVector<int>({c.selected}));
    }
}

TEST_F(Commands, ADragWithinThePicturesWritesTheNewOrder) {
    struct Case {
        // "before" is a row in the order as it was before the drag, and -1 means the end of the
        // list.
        int picture, before;
        QByteArray after;
        // Where the picture ends up, which need not equal "before": dragging 0 before 2 takes a
        // out, c slides to row 1, and a lands at row 1 in front of it.
        int selected;
    } cases[] = {
        {0, 2, "/p/b.jpg?2*2\r\n/p/a.jpg?1*1\r\n/p/c.jpg?3*3\r\n", 1},
        {2, 0, "/p/c.jpg?3*3\r\n/p/a.jpg?1*1\r\n/p/b.jpg?2*2\r\n", 0},
        {0, -1, "/p/b.jpg?2*2\r\n/p/c.jpg?3*3\r\n/p/a.jpg?1*1\r\n", 2},
        {1, 1, kThree, 1},
    };
    for (const Case& c : cases) {
        // Gives each case its own number in a failure message: 2, 20, -1 and 11.
        SCOPED_TRACE(c.picture * 10 + c.before);
        listsView.clear();
        const int row = addList("d.lst", kThree);
        FillPictureView(picturesView, listsView, row);
        MovePictureTo(listsView, row, picturesView, c.picture, c.before);
        EXPECT_EQ(list("d.lst"), c.after);
        EXPECT_EQ(picturesView.selectedRows(), QVector<int>({c.selected}));
    }
}

TEST_F(Commands, RemovingAPictureFindsItsLineIgnoringCaseAndWithoutOneChangesNothing) {
    // The view is filled from this version and the file is then rewritten underneath it, so the
    // row's text and the line on disk differ in case.
    const int row = addList("r.lst", "/p/A.JPG?1*1\r\n/p/b.jpg?2*2\r\nno question mark\r\n");
    FillPictureView(picturesView, listsView, row);
    // The row shows /p/A.JPG; a line in another case matches too.
    env.write("Driftwall/imgLists/r.lst", "/p/a.jpg?1*1\r\n/p/b.jpg?2*2\r\nno question mark\r\n");
    EXPECT_EQ(RemovePicture(listsView, row, picturesView, 0), RemovePictureOutcome::Removed);
    EXPECT_EQ(list("r.lst"), QByteArray("/p/b.jpg?2*2\r\nno question mark\r\n"));
    // The line without a question mark counts as well, so two lines remain.
    EXPECT_EQ(listsView.subItem(row, 0), QString("2"));
    EXPECT_EQ(picturesView.selectedRows(), QVector<int>({0}));
    // The row of a line without "?" has no caption: "?no question mark" matches no line.
    ASSERT_EQ(picturesView.count(), 2);
    EXPECT_EQ(RemovePicture(listsView, row, picturesView, 1), RemovePictureOutcome::NotFound);
    EXPECT_EQ(list("r.lst"), QByteArray("/p/b.jpg?2*2\r\nno question mark\r\n"));
    EXPECT_EQ(listsView.subItem(row, 0), QString("2"));
    // The last one: the row before it is selected.
    EXPECT_EQ(RemovePicture(listsView, row, picturesView, 0), RemovePictureOutcome::Removed);
    EXPECT_EQ(picturesView.selectedRows(), QVector<int>({0}));
}

// Two pictures whose names differ in case only, and a name that is not UTF-8: the row removes
// its own line.
TEST_F(Commands, RemovingAPictureTakesTheExactLineBeforeACaseBlindOne) {
    // The first row is the telling one: a case-blind search from the top would hit /p/A.jpg and
    // remove the wrong line. An exact match has to be tried over the whole list before falling
    // back to ignoring case.
    const struct {
        const char* name;
        QByteArray list;
        int row;
        QByteArray left;
    } rows[] = {
        {"the lower-case row", "/p/A.jpg?1*1\r\n/p/a.jpg?1*1\r\n", 1, "/p/A.jpg?1*1\r\n"},
        {"the upper-case row", "/p/A.jpg?1*1\r\n/p/a.jpg?1*1\r\n", 0, "/p/a.jpg?1*1\r\n"},
        {"a name in Latin-1", "/p/caf\xE9.jpg?1*1\r\n/p/b.jpg?2*2\r\n", 0, "/p/b.jpg?2*2\r\n"},
    };
    for (const auto& r : rows) {
        // listsView is not cleared between the rows, so its growing count gives the names c0.lst,
        // c1.lst and c2.lst.
        const int row = addList(QString("c%1.lst").arg(listsView.count()), r.list);
        FillPictureView(picturesView, listsView, row);
        EXPECT_EQ(RemovePicture(listsView, row, picturesView, r.row), RemovePictureOutcome::Removed)
            << r.name;
        // Comparing raw bytes matters for the Latin-1 name: a lone E9 byte is not valid UTF-8, so
        // a line that was decoded and encoded again would no longer match itself.
        EXPECT_EQ(list(listsView.caption(row)), r.left) << r.name;
    }
}

TEST_F(Commands, ThePreviewByKind) {
    Save(Gradient(3000, 2000), env.path("big.jpg"), "JPEG", 80);
    Save(Gradient(40, 30), env.path("small.bmp"), "BMP");
    Save(Gradient(40, 30), env.path("shot.png"), "PNG");
    Save(Gradient(40, 30), env.path("photo.jpeg"), "JPEG");
    env.write("damaged.bmp", "BM this is no bitmap");
    QByteArray cut = Encode(Gradient(200, 100), "JPEG");
    // Half a JPEG has a valid start but no end; the part that can be decoded is still expected to
    // give an image.
    cut.truncate(cut.size() / 2);
    env.write("cut.jpg", cut);
    env.write("nothing.jpg", "no jpeg at all");
    // kind and image are separate answers. A JPEG that cannot be decoded still reports Picture,
    // with a null image, whereas a damaged bitmap reports Failed. A PNG gives Nothing even though
    // the file is sound.
    struct Case {
        const char* file;
        PreviewPicture::Kind kind;
        bool image;
    } cases[] = {
        {"big.jpg", PreviewPicture::Picture, true},      {"small.bmp", PreviewPicture::Picture, true},
        {"photo.jpeg", PreviewPicture::Picture, true},   {"shot.png", PreviewPicture::Nothing, false},
        {"damaged.bmp", PreviewPicture::Failed, false},  {"cut.jpg", PreviewPicture::Picture, true},
        {"nothing.jpg", PreviewPicture::Picture, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The size is a box to fit into: 3000 by 2000 comes down by ten to 300 by 200.
        const PreviewPicture p = LoadPreview(env.path(c.file), QSize(300, 200));
        EXPECT_EQ(p.kind, c.kind);
        // A null image has width and height 0, so the two size limits below hold for the cases
        // without an image as well.
        EXPECT_EQ(!p.image.isNull(), c.image);
        EXPECT_LE(p.image.width(), 300); // a scaled copy, never the whole photo
        EXPECT_LE(p.image.height(), 200);
    }
    // The full picture keeps its own size; the limit applies to the preview.
    EXPECT_EQ(LoadFullPicture(env.path("big.jpg")).size(), QSize(3000, 2000));
    EXPECT_EQ(LoadPreview(env.path("small.bmp"), QSize(300, 200)).image.size(), QSize(40, 30)); // never up
}

} // namespace
