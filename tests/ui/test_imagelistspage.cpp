// The image-list page driven through its controls, keys and drops, in a real window (offscreen).
#include "core/languages.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "imagelists/ilists.h"
#include "imagelists/pictureimport.h"
#include "imagelists/wallpaper.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "tests/imagelists/fixtures.h"
#include "tests/ui/uitest.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/imagelistscontroller.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

// Drives the image-list page of a real main window through clicks, keys and direct handler calls,
// then compares what that did to the list files, row models, messages and wallpaper calls. A test
// writes its lists to disk, opens the window with window(), which also sets page and c, and
// selects a list with focusList() so that its pictures fill the second view. Folder imports run on
// a worker thread, so their outcome is awaited through the event loop. The globals cIList and cImg
// outlive a window, which is why they are cleared before a test starts.
class PageTest : public EnvTest {
protected:
    void SetUp() override {
        StartWindowEnvironment(env);
        // Leaves nothing but an empty Recycled, because tests compare the complete list of
        // captions and the remove button behaves differently once Recycled holds a list.
        QDir(ImageListsFolder()).removeRecursively();
        QDir().mkpath(ImageListsFolder() + "/Recycled");
        cIList.clear();
        cImg.clear();
    }
    void TearDown() override { EndWindowEnvironment(); }
    // The window shown and active, the image-list page up.
    std::unique_ptr<TfMain> window() {
        auto w = std::make_unique<TfMain>();
        w->show();
        // Qt gives a widget keyboard focus only inside the active window. Without this, setFocus()
        // would not take effect and the focus-dependent buttons and editors could not be tested.
        QApplication::setActiveWindow(w.get());
        w->showPage(1);
        page = w->TabSheet2;
        c = w->imageLists;
        return w;
    }
    // Gives the absolute path as the program stores it in cIList, while list() below reads the
    // same folder through a path relative to the test environment.
    QString lists(const QString& rel = {}) const {
        return env.home() + "/imgLists" + (rel.isEmpty() ? "" : "/" + rel);
    }
    // Returns the raw bytes, so comparisons also cover line order and the CRLF endings.
    QByteArray list(const QString& name) const { return env.read("Driftwall/imgLists/" + name); }
    static QStringList captions(const RowModel& m) {
        QStringList out;
        for (const ListRow& r : m.rows())
            out << r.caption;
        return out;
    }
    // Keeps the event loop running while it polls, so results queued from a worker thread can
    // arrive. It returns at once when the condition already holds, and false after ms
    // milliseconds.
    static bool waitFor(const std::function<bool()>& cond, int ms = 10000) {
        return QTest::qWaitFor(cond, ms);
    }
    // The match is exact, including case and extension, and gives -1 when the list has no row.
    // Callers have to name a list that is there.
    int rowOf(TfMain& w, const QString& caption) { return int(captions(w.lvIListsModel).indexOf(caption)); }
    // Focus comes first because the list buttons are enabled by the view having the keyboard as
    // well as by the selection. Clearing before selecting leaves a single row, which applying a
    // list and showing its pictures both need.
    void focusList(TfMain& w, const QString& caption) {
        page->lvILists->setFocus();
        w.lvIListsModel.clearSelection();
        w.lvIListsModel.select(rowOf(w, caption));
    }

    // Both point into the window that window() returned last. They are valid only while the caller
    // keeps that pointer, and another call to window() replaces them.
    ImageListsPage* page = nullptr;
    ImageListsController* c = nullptr;
};

// A list line is the picture's path, a question mark, width*height and CRLF. The three sizes
// differ, so a moved line can be told from one whose size was left behind. The pictures themselves
// need not exist for listing, moving or removing.
const QByteArray kThree = "/p/a.jpg?1*1\r\n/p/b.jpg?2*2\r\n/p/c.jpg?3*3\r\n";

// The same key takes three paths: with Recycled empty it moves the list there at once, with a list
// in Recycled it opens a menu, and with Shift it deletes for good after a question. The steps
// build on each other, as removing b.lst is what fills Recycled for c.lst.
TEST_F(PageTest, DeleteWithoutShiftRemovesAtOnceOrOffersRestoreAndShiftDeleteDeletes) {
    env.write("Driftwall/imgLists/a.lst", "");
    env.write("Driftwall/imgLists/b.lst", kThree);
    env.write("Driftwall/imgLists/c.lst", "");
    auto w = window();
    EXPECT_EQ(page->pilbRemove->toolTip(), QString("E|87"));
    EXPECT_EQ(page->pilbRemove->glyphName(), QString("IDB_BITMAP12"));

    focusList(*w, "b.lst");
    ASSERT_TRUE(page->pilbRemPM1->isEnabled());
    QTest::keyClick(page->lvILists, Qt::Key_Delete);
    EXPECT_TRUE(env.exists("Driftwall/imgLists/Recycled/b.lst"));
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"a.lst", "c.lst"}));
    // Now Recycled holds a list: the button says so, and Delete offers remove and restore.
    EXPECT_EQ(page->pilbRemove->toolTip(), QString("E|92"));
    EXPECT_EQ(page->pilbRemove->glyphName(), QString("IDB_BITMAP11"));
    EXPECT_EQ(page->pilbRemove->accessibleName(), QString("E|92"));
    focusList(*w, "c.lst");
    QTest::keyClick(page->lvILists, Qt::Key_Delete);
    EXPECT_TRUE(page->pilbRemPM->isVisible());
    // Opening the menu must not touch the list yet; the choice is still to be made.
    EXPECT_TRUE(env.exists("Driftwall/imgLists/c.lst"));
    page->pilbRemPM->hide();

    // Deleting for good asks first; No is the default and keeps the list.
    focusList(*w, "c.lst");
    QString asked;
    // The answer is set up before the key press because the question is asked while the key is
    // being handled. It serves one question, so the second attempt sets up its own.
    AnswerNextQuestion(false, &asked);
    QTest::keyClick(page->lvILists, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(asked, QString("E|426"));
    EXPECT_TRUE(env.exists("Driftwall/imgLists/c.lst"));
    QApplication::setActiveWindow(&*w); // the box had the keyboard
    focusList(*w, "c.lst");
    AnswerNextQuestion(true);
    QTest::keyClick(page->lvILists, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(env.exists("Driftwall/imgLists/c.lst"));
    // Shift+Delete must bypass Recycled. Checking only that the list left its folder would also
    // pass if it had merely been moved, as b.lst was.
    EXPECT_FALSE(env.exists("Driftwall/imgLists/Recycled/c.lst"));
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"a.lst"}));
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

// The unreadable file stands between two good ones, so the test fails if the import stops at the
// first bad picture or drops what came before it.
TEST_F(PageTest, AddingPicturesTakesEveryGoodOneAndNamesTheOthersOnce) {
    env.write("Driftwall/imgLists/a.lst", "");
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    img.save(env.path("after.jpg"), "JPEG");
    img.save(env.path("zafter.jpg"), "JPEG");
    env.write("fake.jpg", "not a JPEG at all");
    auto w = window();
    focusList(*w, "a.lst");
    // Replaces the file dialog: the controller passes a filter and a start folder and gets back
    // the chosen paths, so no dialog waits for input.
    c->chooseFiles = [&](const QString&, const QString&) {
        return QStringList{env.path("after.jpg"), env.path("fake.jpg"), env.path("zafter.jpg")};
    };
    page->pilbIFAdd->click();
    EXPECT_EQ(captions(w->lvILFilesModel), QStringList({env.path("after.jpg"), env.path("zafter.jpg")}));
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tE|427"}));
}

TEST_F(PageTest, RestoreStartsInRecycledAndBringsTheListBack) {
    env.write("Driftwall/imgLists/Recycled/old.lst", kThree);
    env.write("Driftwall/imgLists/a.lst", "");
    auto w = window();
    QString folder;
    // Records the start folder and picks old.lst from it, so the path returned follows whatever
    // folder the controller asked for.
    c->chooseFiles = [&](const QString& filter, const QString& f) {
        folder = f;
        EXPECT_EQ(filter, QString("E|106 (*.lst)|*.lst"));
        return QStringList({f + "/old.lst"});
    };
    page->pilbRemPM2->trigger();
    EXPECT_EQ(folder, lists("Recycled"));
    // Opening the dialog in Recycled must not change the folder the controller remembers for its
    // open dialog.
    EXPECT_EQ(c->ilOpenDialogFolder, ProgramDir);
    EXPECT_EQ(list("old.lst"), kThree);
    EXPECT_FALSE(env.exists("Driftwall/imgLists/Recycled/old.lst"));
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"a.lst", "old.lst"})); // sorted again
    // The restored list was the last one in Recycled, so the button is back to the tip it has when
    // there is nothing to restore.
    EXPECT_EQ(page->pilbRemove->toolTip(), QString("E|87"));
}

// An empty list has no picture to show, yet applying it still counts: it becomes the current list,
// the old picture name is dropped and an empty wallpaper is set.
TEST_F(PageTest, ApplyingAnEmptyListWithEnterClearsTheWallpaperAndSwitchesOn) {
    env.write("Driftwall/imgLists/empty.lst", "");
    cImg = "/p/old.jpg";
    auto w = window();
    focusList(*w, "empty.lst");
    ASSERT_TRUE(page->pilbApplay->isEnabled());
    // The count is taken before the key press so that back() below is known to be the call made by
    // this key, not one from opening the window.
    const size_t shown = env.desktop().shown.size();
    QTest::keyClick(page->lvILists, Qt::Key_Return);
    EXPECT_EQ(cIList, lists("empty.lst"));
    EXPECT_TRUE(cImg.isEmpty());
    EXPECT_TRUE(Options.Enabled);
    EXPECT_EQ(Options.state, ImageListMode);
    ASSERT_GT(env.desktop().shown.size(), shown);
    EXPECT_EQ(env.desktop().shown.back().wallpaper, QString());
}

// Ctrl+N creates untitled1.lst and opens its name for editing. Typing "taken" means taken.lst,
// which exists, so the rename has to fail with both files as they were.
TEST_F(PageTest, RenameInPlaceAndARefusedRenameSaysSo) {
    env.write("Driftwall/imgLists/taken.lst", "t\r\n");
    auto w = window();
    page->lvILists->setFocus();
    QTest::keyClick(page->lvILists, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(env.exists("Driftwall/imgLists/untitled1.lst"));
    // The editor is a temporary child of the view with no member pointing to it, so it is found
    // through the focus. The cast gives null if anything else has the keyboard.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor) << "the new row's name is being edited";
    editor->selectAll();
    QTest::keyClicks(editor, "taken");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over when the event loop next runs.
    ASSERT_TRUE(waitFor([&] { return !env.messages().isEmpty(); }));
    EXPECT_TRUE(env.exists("Driftwall/imgLists/untitled1.lst"));
    EXPECT_EQ(list("taken.lst"), QByteArray("t\r\n"));
    ASSERT_EQ(env.messages().size(), 1);
    EXPECT_TRUE(env.messages()[0].endsWith("E|303")) << env.messages()[0].toStdString();
}

// Single files are taken over during the call, while a folder is searched on a thread. That is why
// three rows are checked straight away and the fourth is awaited.
TEST_F(PageTest, DropsOnTheListsViewTakeListsOnlyAndFoldersThroughTheThread) {
    env.write("Driftwall/imgLists/a.lst", "");
    // Mixed-case extensions check that lists are recognised whatever the case; the imported copies
    // are expected with a lower-case .lst.
    env.write("drop/one.LST", kThree);
    env.write("drop/two.Lst", "");
    env.write("drop/notes.txt", "x");
    env.write("drop/pic.jpg", "x");
    env.write("tree/sub/deep.lst", "");
    // A folder named Recycled inside the dropped tree is skipped, otherwise removed lists would
    // come back with the rest.
    env.write("tree/Recycled/no.lst", "");
    auto w = window();
    c->lvIListsDrop({env.path("drop/one.LST"), env.path("drop/notes.txt"), env.path("drop/pic.jpg"),
                     env.path("drop/two.Lst"), env.path("tree/")});
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"a.lst", "one.lst", "two.lst"}));
    EXPECT_EQ(w->statusPanels[0]->text(), "E|48: " + env.path("tree/") + "*.lst");
    ASSERT_TRUE(waitFor([&] { return w->lvIListsModel.count() == 4; }));
    // New rows go to the end without sorting: deep.lst would come before one.lst by name but is
    // expected last.
    EXPECT_EQ(w->lvIListsModel.caption(3), QString("deep.lst"));
    EXPECT_FALSE(env.exists("Driftwall/imgLists/no.lst"));
    EXPECT_FALSE(env.exists("Driftwall/imgLists/notes.txt"));
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();

    // A folder that holds no list says so, rather than nothing at all.
    env.write("empty/notes.txt", "x");
    c->lvIListsDrop({env.path("empty")});
    ASSERT_TRUE(waitFor([&] { return !env.messages().isEmpty(); }));
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tE|430"}));
    EXPECT_EQ(w->lvIListsModel.count(), 4);
}

// With no list at all, the add button makes one and starts editing its name instead of asking for
// pictures that would have nowhere to go.
TEST_F(PageTest, AddPicturesWithoutAnyListCreatesOneAndShowsNoDialog) {
    auto w = window();
    bool asked = false;
    c->chooseFiles = [&](const QString&, const QString&) {
        asked = true;
        return QStringList();
    };
    page->pilbIFAdd->click();
    EXPECT_FALSE(asked);
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"untitled1.lst"}));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    // With lists but none selected: the dialog, then nothing, without a message.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    w->lvIListsModel.clearSelection();
    // A readable JPEG, so the list staying empty below is due to the missing selection and not to
    // a rejected file.
    Save(Gradient(4, 4), env.path("p.jpg"), "JPEG");
    c->chooseFiles = [&](const QString& filter, const QString&) {
        asked = true;
        EXPECT_EQ(filter, QString("E|107 (*.bmp, *.jpg, *.jpeg)|*.bmp;*.jpg;*.jpeg"));
        return QStringList({env.path("p.jpg")});
    };
    page->pilbIFAdd->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(list("untitled1.lst"), QByteArray());
    EXPECT_TRUE(env.messages().isEmpty());
}

TEST_F(PageTest, PictureKeysMoveRemoveAndApply) {
    env.write("Driftwall/imgLists/l.lst", kThree);
    auto w = window();
    focusList(*w, "l.lst");
    ASSERT_EQ(w->lvILFilesModel.count(), 3);
    page->lvILFiles->setFocus();
    w->lvILFilesModel.select(0);
    // Moving up from the first row wraps round by swapping with the last: a, b, c becomes c, b, a,
    // not b, c, a. Shift+Down from the last row then swaps the same two back. The selection
    // follows the picture, from row 0 to 2 and back.
    QTest::keyClick(page->lvILFiles, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(list("l.lst"), QByteArray("/p/c.jpg?3*3\r\n/p/b.jpg?2*2\r\n/p/a.jpg?1*1\r\n"));
    EXPECT_EQ(w->lvILFilesModel.selectedRows(), QVector<int>({2})); // consumed: the view did not move on
    QTest::keyClick(page->lvILFiles, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list("l.lst"), kThree);
    EXPECT_EQ(w->lvILFilesModel.selectedRows(), QVector<int>({0}));
    w->lvILFilesModel.clearSelection();
    w->lvILFilesModel.select(1);
    QTest::keyClick(page->lvILFiles, Qt::Key_Delete);
    EXPECT_EQ(list("l.lst"), QByteArray("/p/a.jpg?1*1\r\n/p/c.jpg?3*3\r\n"));
    // The picture count shown in the list's row has to follow the file, here from 3 to 2.
    EXPECT_EQ(w->lvIListsModel.subItem(0, 0), QString("2"));
    w->lvILFilesModel.clearSelection();
    w->lvILFilesModel.select(1);
    // Enter on a picture applies its list and starts from that picture: row 1 is c.jpg now that
    // b.jpg is gone.
    QTest::keyClick(page->lvILFiles, Qt::Key_Return);
    EXPECT_EQ(cIList, lists("l.lst"));
    EXPECT_EQ(cImg, QString("/p/c.jpg"));
    EXPECT_TRUE(Options.Enabled);

    // A line the row cannot be matched to: the user is told, and nothing changes. (The pictures
    // above do not exist, so applying one was reported.)
    env.clearMessages();
    // The second line has no question mark, so it does not have the path-and-size form. The file
    // is written behind the window's back and then selected again.
    env.write("Driftwall/imgLists/l.lst", "/p/a.jpg?1*1\r\nno mark\r\n");
    focusList(*w, "l.lst");
    page->lvILFiles->setFocus();
    w->lvILFilesModel.clearSelection();
    w->lvILFilesModel.select(1);
    QTest::keyClick(page->lvILFiles, Qt::Key_Delete);
    EXPECT_EQ(list("l.lst"), QByteArray("/p/a.jpg?1*1\r\nno mark\r\n"));
    ASSERT_EQ(env.messages().size(), 1);
    EXPECT_TRUE(env.messages()[0].endsWith("E|305")) << env.messages()[0].toStdString();
}

// Covers three drop targets: the selected list, a new untitled list for loose pictures, and a new
// list named after a dropped folder.
TEST_F(PageTest, DropsOnThePicturesViewIgnoreTextAndMakeAListWhenNoneIsSelected) {
    env.write("Driftwall/imgLists/l.lst", kThree);
    env.write("notes.txt", "text");
    Save(Gradient(6, 4), env.path("one.jpg"), "JPEG");
    auto w = window();
    focusList(*w, "l.lst");
    c->lvILFilesDrop({env.path("notes.txt")});
    EXPECT_EQ(list("l.lst"), kThree);
    EXPECT_EQ(w->lvIListsModel.subItem(0, 0), QString("3"));
    EXPECT_TRUE(page->lvILists->isEnabled());

    w->lvIListsModel.clearSelection();
    c->lvILFilesDrop({env.path("notes.txt"), env.path("one.jpg")});
    ASSERT_EQ(captions(w->lvIListsModel), QStringList({"l.lst", "untitled1.lst"}));
    // The size is read from the picture itself: a 6 by 4 image gives ?6*4.
    EXPECT_EQ(list("untitled1.lst"), QFile::encodeName(env.path("one.jpg")) + "?6*4\r\n");
    // The new list is selected as well, which is what fills the pictures view checked next.
    EXPECT_EQ(w->lvIListsModel.selectedRows(), QVector<int>({1}));
    EXPECT_EQ(w->lvILFilesModel.count(), 1);

    // A folder, with its trailing separator, and no list selected: a list named after the folder.
    QDir().mkpath(env.path("Holiday"));
    Save(Gradient(5, 5), env.path("Holiday/b.jpg"), "JPEG");
    Save(Gradient(7, 5), env.path("Holiday/a.JPEG"), "JPEG");
    w->lvIListsModel.clearSelection();
    // Created before the drop so that the end of the import cannot be missed.
    QSignalSpy ended(c, &ImageListsController::importEnded);
    c->lvILFilesDrop({env.path("Holiday/")});
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"l.lst", "untitled1.lst", "Holiday.lst"}));
    const QByteArray dir = QFile::encodeName(env.path("Holiday"));
    // The folder's pictures are listed by name, not in the order they were saved: a.JPEG comes
    // before b.jpg. The upper-case extension is accepted too.
    EXPECT_EQ(list("Holiday.lst"), dir + "/a.JPEG?7*5\r\n" + dir + "/b.jpg?5*5\r\n");
    EXPECT_EQ(w->lvIListsModel.subItem(2, 0), QString("2"));
    EXPECT_EQ(w->lvILFilesModel.count(), 2);
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

TEST_F(PageTest, ThePreviewShowsPicturesReportsBrokenBitmapsAndItsDoubleClickKeepsTheSettings) {
    Save(Gradient(640, 480), env.path("photo.jpg"), "JPEG");
    Save(Gradient(64, 48), env.path("shot.png"), "PNG");
    env.write("damaged.bmp", "BM not a bitmap at all");
    // The names are appended directly, so this relies on env.path("") ending in a separator.
    const QByteArray dir = QFile::encodeName(env.path(""));
    env.write("Driftwall/imgLists/l.lst",
              dir + "photo.jpg?640*480\r\n" + dir + "shot.png?64*48\r\n" + dir + "damaged.bmp?1*1\r\n");
    // Set to something outside the test list, so any change made by previewing or double-clicking
    // would show.
    cIList = "/elsewhere/current.lst";
    cImg = "/elsewhere/current.jpg";
    auto w = window();
    // The preview arrives later through the event loop. The spy has to exist before the selection
    // that starts it.
    QSignalSpy shown(c, &ImageListsController::previewShown);
    focusList(*w, "l.lst");
    ASSERT_TRUE(shown.wait(10000)); // the first row, previewed without selecting it
    EXPECT_TRUE(page->pilprewIMage->hasPicture());
    EXPECT_FALSE(w->lvILFilesModel.hasSelection());
    // The 640-pixel picture is scaled down to the control. With a control 200 wide the limit is
    // 200; with one narrower than 64 the limit is 64.
    EXPECT_LE(page->pilprewIMage->picture().width(), std::max(page->pilprewIMage->width(), 64));

    Options.Enabled = false;
    const size_t before = env.desktop().shown.size();
    QTest::mouseDClick(page->pilprewIMage, Qt::LeftButton);
    ASSERT_GT(env.desktop().shown.size(), before);
    // The double-click shows the bitmap file written for the wallpaper, not the picture's own
    // path, and leaves the current list, picture and Enabled alone.
    EXPECT_EQ(env.desktop().shown.back().wallpaper, WallpaperBitmap());
    EXPECT_EQ(cIList, QString("/elsewhere/current.lst"));
    EXPECT_EQ(cImg, QString("/elsewhere/current.jpg"));
    EXPECT_FALSE(Options.Enabled);

    page->lvILFiles->setFocus();
    w->lvILFilesModel.clearSelection();
    w->lvILFilesModel.select(1);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_FALSE(page->pilprewIMage->hasPicture()); // PNG: the preview stays empty
    w->lvILFilesModel.clearSelection();
    w->lvILFilesModel.select(2);
    // An unreadable picture still ends in previewShown, so waiting for the signal works for
    // failures as well.
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_FALSE(page->pilprewIMage->hasPicture());
    // A broken bitmap is reported in the preview's caption; a message box for it would fail the
    // last check of this test.
    EXPECT_EQ(page->pilprewIMage->caption(), QString("Error.:."));
    QTest::mouseDClick(page->pilprewIMage, Qt::LeftButton); // nothing to set
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

// The names set the reading order: fifty a files, then m-wait.jpg, where the worker is held, then
// fifty z files. Stopping at the hold must keep the a files and add none of the z files.
TEST_F(PageTest, ALargeFolderIsReadOffTheMainThreadShowsProgressAndEscStopsItKeepingWhatWasRead) {
    env.write("Driftwall/imgLists/l.lst", "/p/old.jpg?1*1\r\n");
    QDir().mkpath(env.path("photos"));
    const QByteArray jpeg = Encode(Gradient(16, 12), "JPEG");
    // Zero-padding to three digits makes name order equal number order, so a049.jpg is the last of
    // its group.
    for (int i = 0; i < 50; ++i)
        env.write(QString("photos/a%1.jpg").arg(i, 3, 10, QChar('0')), jpeg);
    // A picture whose reading waits until the test lets it go: the import is certainly under way
    // on its worker while the window keeps serving events. It cannot be read once let go.
    env.write("photos/m-wait.jpg", "not a picture");
    // Starts with no permits, so acquire() blocks the worker until the test calls release().
    QSemaphore letGo;
    PictureFolderImport::SetBeforeReadHook([&](const QString& file) {
        if (file.endsWith("/m-wait.jpg"))
            letGo.acquire();
    });
    // The hook refers to letGo on this stack frame. Clearing it in a destructor also covers an
    // early return from a failed ASSERT, and being declared after letGo it runs before letGo is
    // destroyed.
    struct Unhook {
        ~Unhook() { PictureFolderImport::SetBeforeReadHook(nullptr); }
    } unhook;
    for (int i = 0; i < 50; ++i)
        env.write(QString("photos/z%1.jpg").arg(i, 3, 10, QChar('0')), jpeg);
    auto w = window();
    focusList(*w, "l.lst");
    QSignalSpy ended(c, &ImageListsController::importEnded);
    c->lvILFilesDrop({env.path("photos")});
    EXPECT_TRUE(page->lvILists->isEnabled());
    EXPECT_TRUE(c->importing());
    // Progress reaches the status bar while the worker waits on the picture.
    ASSERT_TRUE(waitFor([&] { return w->statusPanels[0]->text().contains("E|300"); }));
    // A regular refresh of the status bar must not overwrite the progress of a running import.
    w->UpdateStatusBar();
    EXPECT_TRUE(w->statusPanels[0]->text().contains("E|300"));

    // Esc is sent while the worker is still held. After the release it finds the stop request
    // before reading on, which makes the number of imported pictures exact.
    QTest::keyClick(page->lvILFiles, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible()); // Esc stopped the import instead of hiding the window
    letGo.release();
    // Looks at what the spy has collected instead of calling wait(), which waits for a further
    // signal and would time out if the import had already ended.
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_FALSE(c->importing());
    const QVector<QByteArray> lines = SplitListLines(list("l.lst"));
    // One line was there before and fifty a files were read: 1 + 50 = 51. m-wait.jpg adds nothing
    // as it is not a picture.
    ASSERT_EQ(lines.size(), 51);
    EXPECT_EQ(lines[0], QByteArray("/p/old.jpg?1*1"));
    EXPECT_EQ(lines[50], QFile::encodeName(env.path("photos/a049.jpg")) + "?16*12");
    EXPECT_EQ(w->lvIListsModel.subItem(0, 0), QString("51"));
    EXPECT_EQ(w->lvILFilesModel.count(), 51);
    EXPECT_TRUE(w->statusPanels[0]->text().startsWith("E|302")) << w->statusPanels[0]->text().toStdString();
}

// A list renamed or removed while a folder is imported into it: the pictures go to the list under
// its new name, or the user is told they were not added; the status says what became of them.
TEST_F(PageTest, AListRenamedOrRemovedDuringAnImportIsFollowedOrTheLossIsSaid) {
    QDir().mkpath(env.path("photos"));
    env.write("photos/a.jpg", Encode(Gradient(16, 12), "JPEG"));
    env.write("photos/b.jpg", Encode(Gradient(8, 6), "JPEG"));
    // Each row changes the target list in its own way during the import, then says where the
    // pictures should be and how the status text should start.
    const struct {
        const char* name;
        std::function<void(ImageListsController&)> meanwhile;
        const char* listAfter; // where the pictures are, empty when nowhere
        QString says;
    } rows[] = {
        {"renamed", [](ImageListsController& c) { c.lvIListsEdited(0, "renamed"); }, "renamed.lst", "E|463"},
        {"removed",
         [](ImageListsController& c) {
             // Deleting for good asks first.
             AnswerNextQuestion(true);
             // Deletes the selected list, which is l.lst because focusList() ran before the import
             // began.
             c.pilbDeleteClick();
         },
         "", "E|462"},
    };
    for (const auto& row : rows) {
        // SetUp runs once per test, not per table row, so the folder left by the previous round is
        // removed here.
        QDir(env.path("Driftwall/imgLists")).removeRecursively();
        env.write("Driftwall/imgLists/l.lst", "/p/old.jpg?1*1\r\n");
        env.clearMessages();
        QSemaphore letGo;
        PictureFolderImport::SetBeforeReadHook([&](const QString& file) {
            // Holding the second picture means a.jpg has been passed when the list is renamed or
            // deleted, so the change falls in the middle of the import.
            if (file.endsWith("/b.jpg"))
                letGo.acquire();
        });
        struct Unhook {
            ~Unhook() { PictureFolderImport::SetBeforeReadHook(nullptr); }
        } unhook;
        auto w = window();
        focusList(*w, "l.lst");
        QSignalSpy ended(c, &ImageListsController::importEnded);
        c->lvILFilesDrop({env.path("photos")});
        ASSERT_TRUE(c->importing()) << row.name;
        // Must come before the release, or the import could finish first and the change would meet
        // no running import.
        row.meanwhile(*c);
        letGo.release();
        ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); })) << row.name;
        EXPECT_TRUE(w->statusPanels[0]->text().startsWith(row.says))
            << row.name << ": " << w->statusPanels[0]->text().toStdString();
        if (*row.listAfter) {
            // The old line plus a.jpg and b.jpg makes three, so the rename lost neither the
            // earlier content nor the picture read before it.
            EXPECT_EQ(SplitListLines(list(row.listAfter)).size(), 3) << row.name;
            EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
        } else {
            ASSERT_EQ(env.messages().size(), 1) << row.name;
            EXPECT_TRUE(env.messages()[0].contains("E|462")) << env.messages()[0].toStdString();
        }
    }
}

// A click on a list deleted behind the program's back: its selection, focus and click handlers all
// meet the missing file; the user gets one box for the one click.
TEST_F(PageTest, OneClickOnAListDeletedMeanwhileGivesOneBox) {
    env.write("Driftwall/imgLists/a.lst", "/p/a.jpg?1*1\r\n");
    env.write("Driftwall/imgLists/b.lst", "/p/b.jpg?1*1\r\n");
    auto w = window();
    focusList(*w, "a.lst");
    // Removed after the window has read the folder, so the row stays while its file is gone.
    QFile::remove(env.path("Driftwall/imgLists/b.lst"));
    env.clearMessages();
    int row = -1;
    for (int r = 0; r < w->lvIListsModel.count(); ++r)
        if (w->lvIListsModel.caption(r) == "b.lst")
            row = r;
    ASSERT_GE(row, 0);
    // Moves the keyboard away from the lists view, so the click brings it a focus change as well
    // as a new selection and a click.
    page->lvILFiles->setFocus();
    // visualRect() is in viewport coordinates, which is why the click below goes to the viewport
    // and not to the view.
    const QPoint at = page->lvILists->visualRect(w->lvIListsModel.index(row, 0)).center();
    {
        // The scope ties the messages raised by the handlers to one user action. The inner block
        // ends it before the messages are counted.
        const UserActionScope click; // as the application holds one around each event it delivers
        QTest::mouseClick(page->lvILists->viewport(), Qt::LeftButton, {}, at);
    }
    const QStringList m = env.messages();
    ASSERT_EQ(m.size(), 1) << m.join('\n').toStdString();
    EXPECT_TRUE(m[0].contains("b.lst")) << m[0].toStdString();
}

TEST_F(PageTest, EveryButtonAndListOfThePageHasAnAccessibleName) {
    auto w = window();
    // These buttons show a glyph, so the tool tip doubles as the name for assistive tools. The
    // remove button's tip changes with Recycled, and its name has to change with it.
    for (GlyphButton* b : page->buttons()) {
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        EXPECT_EQ(b->accessibleName(), b->toolTip()) << b->objectName().toStdString();
    }
    EXPECT_EQ(page->lvILists->accessibleName(), QString("E|59"));
    EXPECT_EQ(page->lvILFiles->accessibleName(), QString("E|63"));
    EXPECT_EQ(page->pilprewIMage->accessibleName(), QString("E|64"));
}

} // namespace

namespace {

TEST_F(PageTest, DownloadOpensTheThirdLinkAndThePicturesPopupFollowsTheSelection) {
    env.write("Driftwall/imgLists/l.lst", kThree);
    // Links is global, so the entry is put back right after the click and before the first check.
    const QString link = Links[2];
    Links[2] = "https://example.org/pictures";
    QStringList opened;
    // Catches the request to open a link, so no browser starts. It refers to a local variable and
    // is therefore removed again as soon as the click is done.
    SetShellHooks({[&](const QString& target) {
                       opened << target;
                       return ShellResult::Ok;
                   },
                   {}});
    auto w = window();
    page->pilbDownload->click();
    SetShellHooks({});
    Links[2] = link;
    EXPECT_EQ(opened, QStringList({"https://example.org/pictures"}));

    focusList(*w, "l.lst");
    page->lvILFiles->setFocus();
    w->lvILFilesModel.clearSelection();
    // The menu updates its items when it is about to show. Emitting the signal does that without
    // opening a menu.
    emit page->pilIFPM->aboutToShow();
    // These four act on a selected picture; items 0 and 3 below stay usable without one.
    for (QAction* a : {page->pilIFPM1, page->pilIFPM2, page->pilIFPM4, page->pilIFPM5})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(page->pilIFPM0->isEnabled());
    EXPECT_TRUE(page->pilIFPM3->isEnabled());
    w->lvILFilesModel.select(1);
    emit page->pilIFPM->aboutToShow();
    for (QAction* a : {page->pilIFPM1, page->pilIFPM2, page->pilIFPM4, page->pilIFPM5})
        EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(page->pilbIFMoveDown->isEnabled());
    // Moves the selected row 1 down by one: a, b, c becomes a, c, b.
    page->pilIFPM5->trigger();
    EXPECT_EQ(list("l.lst"), QByteArray("/p/a.jpg?1*1\r\n/p/c.jpg?3*3\r\n/p/b.jpg?2*2\r\n"));
}

} // namespace

namespace {

TEST_F(PageTest, TheListButtonsFollowTheSelectionTheFocusAndRecycled) {
    env.write("Driftwall/imgLists/a.lst", kThree);
    env.write("Driftwall/imgLists/b.lst", "");
    auto w = window();
    // Packs the four enabled states into one string in the order apply, remove, delete, menu item
    // 3, so "0111" means everything but apply.
    auto states = [&] {
        return QString("%1%2%3%4")
            .arg(page->pilbApplay->isEnabled())
            .arg(page->pilbRemove->isEnabled())
            .arg(page->pilbDelete->isEnabled())
            .arg(page->pilILPM3->isEnabled());
    };
    focusList(*w, "a.lst");
    EXPECT_EQ(states(), QString("1111"));
    EXPECT_EQ(w->lvILFilesModel.count(), 3);
    // Applying needs exactly one list, while removing and deleting work on several. The pictures
    // view empties because no single list is meant.
    w->lvIListsModel.addToSelection(1); // two lists: no apply, no pictures
    EXPECT_EQ(states(), QString("0111"));
    EXPECT_EQ(w->lvILFilesModel.count(), 0);
    w->lvIListsModel.clearSelection();
    EXPECT_EQ(states(), QString("0000"));
    w->lvIListsModel.select(0);
    page->lvILFiles->setFocus(); // the lists view without the keyboard
    EXPECT_EQ(states(), QString("0000"));
    // Written straight to disk, which tells the window nothing. Moving the focus in and out makes
    // it look at Recycled again.
    env.write("Driftwall/imgLists/Recycled/old.lst", "");
    page->lvILists->setFocus();
    page->lvILFiles->setFocus();
    EXPECT_EQ(states(), QString("0100")); // restoring stays possible
}

} // namespace

namespace {

TEST_F(PageTest, AStoredPathSortOpensWithThePathHeaderDescendingAndHeaderClicksAreStored) {
    // Two lines against one: by count descending a.lst leads, by path descending b.lst does, so
    // the two orders cannot be confused.
    env.write("Driftwall/imgLists/a.lst", "1\r\n1\r\n");
    env.write("Driftwall/imgLists/b.lst", "1\r\n");
    // Has to be set before window(), because the stored sort is applied when the window is built.
    Options.lvIListsSortType = 5;
    auto w = window();
    EXPECT_EQ(w->lvIListsModel.sortState().image(2), HeaderSortState::Descending);
    EXPECT_EQ(w->lvIListsModel.sortState().image(0), HeaderSortState::NoImage);
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"b.lst", "a.lst"}));
    // The values fit twice the column, plus one for descending: column 1 gives 2 and then 3 on the
    // second click, and the 5 stored above is column 2 descending.
    for (int type : {2, 3}) {
        emit page->lvILists->horizontalHeader()->sectionClicked(1);
        EXPECT_EQ(Options.lvIListsSortType, type);
    }
    EXPECT_EQ(captions(w->lvIListsModel), QStringList({"a.lst", "b.lst"})); // count descending
}

} // namespace
