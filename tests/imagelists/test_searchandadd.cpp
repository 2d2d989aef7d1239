/*
 * Checks how dropped files and folders become lists and list lines. The drop tests turn URI lists
 * into local file names. The scan tests start a TSearchAndAddThread on a folder, and its work runs
 * later from the event loop on the main thread, filling the row models and the list files in the
 * data folder. The fixture's runAndWait drives that loop until the thread object has destroyed
 * itself, so results are checked only afterwards. Picture imports also share a stop flag and
 * report their progress through a callback.
 */
#include "core/options.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/pictureimport.h"
#include "imagelists/searchandadd.h"
#include "platform/drops.h"
#include "platform/textcodec.h"
#include "tests/imagelists/fixtures.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

// Gives each test its data folders, an empty global list, two row models for a scan to fill and a
// context object that scans are tied to. The helpers make files below the test's own folder and
// wait for scans to end.
class SearchTest : public EnvTest {
protected:
    void SetUp() override {
        // The tests write straight into the list folder, so it has to exist before the first of
        // them does.
        EnsureDataFolders();
        // The list is a global that outlives a single test; rows left by an earlier test would mix
        // with this one's.
        cIList.clear();
    }
    QString lists(const QString& rel = {}) const {
        // The same folder that tests reach as Driftwall/imgLists through env.read and env.write,
        // here as the full path that the row models hold.
        return env.home() + "/imgLists" + (rel.isEmpty() ? "" : "/" + rel);
    }
    static QStringList captions(const RowModel& m) {
        QStringList out;
        for (const ListRow& r : m.rows())
            out << r.caption;
        return out;
    }
    // Starts a scan and waits until its thread has ended and freed itself.
    static void runAndWait(TSearchAndAddThread* t, bool* completed = nullptr, QString* error = nullptr) {
        // The spies are attached before the event loop runs, and the scan begins only from that
        // loop, so neither signal can be missed. After the wait t points to a destroyed object and
        // must not be used again; the recorded arguments live on in the spy. A failed ASSERT
        // leaves only this helper, not the calling test.
        QSignalSpy ended(t, &TSearchAndAddThread::scanEnded);
        QSignalSpy gone(t, &QObject::destroyed);
        ASSERT_TRUE(gone.wait(10000));
        ASSERT_EQ(ended.count(), 1);
        // The signal carries two arguments: whether the scan completed, and the error text if it
        // did not.
        if (completed)
            *completed = ended[0][0].toBool();
        if (error)
            *error = ended[0][1].toString();
    }
    // A picture made by the test, its folders created.
    void picture(const QString& rel, int w, int h, const char* format = "JPEG") {
        QDir().mkpath(QFileInfo(env.path(rel)).path());
        Save(Gradient(w, h), env.path(rel), format);
    }
    // Hides the system call of the same name inside the class, hence the leading colons in the
    // body.
    void chmod(const QString& rel, mode_t mode) {
        ::chmod(QFile::encodeName(env.path(rel)).constData(), mode);
    }

    RowModel listsView{kListsColumns};
    RowModel picturesView{kPicturesColumns};
    // Declared after the views and therefore destroyed before them. A scan still waiting when a
    // test ends loses its context while the models it would fill still exist.
    QObject context;
};

} // namespace

TEST(Drops, UriListsGiveWholeLocalFileNames) {
    // The path has 321 characters, though each folder and file name in it stays below the usual
    // limit of 255 bytes.
    const QString longName =
        "/tmp/" + QString(40, 'd') + "/" + QString(120, 'e') + "/" + QString(150, 'f') + ".lst";
    // Only file URIs with an absolute path and either no host or localhost yield a name. Escapes
    // are undone into bytes, so %E9, which is not valid UTF-8 there, must come back as that byte,
    // and lines may end in LF alone. Entries that do not qualify are left out without affecting
    // their neighbours.
    struct Case {
        const char* what;
        QByteArray uriList;
        QStringList names;
    } cases[] = {
        {"plain", "file:///home/u/a.lst\r\n", {"/home/u/a.lst"}},
        {"escaped blank, hash, question mark and UTF-8",
         "file:///p/my%20list%23%3F%C3%A9.lst",
         {QString::fromUtf8("/p/my list#?\xc3\xa9.lst")}},
        {"localhost and the short form",
         "file://localhost/p/a.lst\r\nfile:/p/b.lst\r\n",
         {"/p/a.lst", "/p/b.lst"}},
        {"other schemes, other hosts, comments and blanks",
         "# from Dolphin\r\nhttp://example.com/a.lst\r\nsmb://srv/share/b.lst\r\nfile://srv/c.lst\r\n\r\n"
         "trash:/d.lst\r\nfile:///p/e.lst",
         {"/p/e.lst"}},
        {"LF only, order kept", "file:///p/2\nfile:///p/1\n", {"/p/2", "/p/1"}},
        {"a name far longer than 99 characters", QUrl::fromLocalFile(longName).toEncoded(), {longName}},
        {"a relative file URI", "file:a.lst", {}},
        {"a name that is not UTF-8 keeps its bytes",
         "file:///home/user/caf%E9.jpg",
         {DecodePathBytes("/home/user/caf\xE9.jpg")}},
        {"a NUL in a name is refused", "file:///p/a%00b.jpg\r\nfile:///p/c.jpg", {"/p/c.jpg"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNamesFromUriList(c.uriList), c.names) << c.what;
        for (const QString& name : FileNamesFromUriList(c.uriList))
            EXPECT_FALSE(EncodePath(name).contains("\xEF\xBF\xBD")) << c.what; // no U+FFFD in place of a byte
    }
}

TEST(Drops, MimeDataOfAFileManagerAndOfQt) {
    QMimeData fromNautilus;
    // The raw form, as another program would offer it; the https entry must drop out.
    fromNautilus.setData("text/uri-list", "file:///p/one%20two.jpg\r\nhttps://x/y.jpg\r\n");
    EXPECT_EQ(DroppedFileNames(fromNautilus), QStringList({"/p/one two.jpg"}));
    QMimeData fromQt;
    // The same through Qt's own list of URLs, which Qt offers under the URI list type.
    fromQt.setUrls({QUrl::fromLocalFile("/p/a b.lst"), QUrl("http://x/y.lst")});
    EXPECT_EQ(DroppedFileNames(fromQt), QStringList({"/p/a b.lst"}));
    QMimeData text;
    // Plain text that happens to look like a path is not a dropped file.
    text.setText("/p/a.lst");
    EXPECT_TRUE(DroppedFileNames(text).isEmpty());
}

TEST_F(SearchTest, IsFolderTellsFoldersFromFiles) {
    env.write("tree/file.lst", "");
    QDir().mkpath(env.path("tree/empty"));
    // The link must really exist, or the check on it below would fail for a reason that has
    // nothing to do with IsFolder.
    ASSERT_EQ(::symlink(QFile::encodeName(env.path("tree/empty")).constData(),
                        QFile::encodeName(env.path("tree/link")).constData()),
              0);
    EXPECT_TRUE(IsFolder(env.path("tree")));
    EXPECT_TRUE(IsFolder(env.path("tree/")));
    EXPECT_TRUE(IsFolder(env.path("tree/empty")));
    EXPECT_TRUE(IsFolder(env.path("tree/link")));
    EXPECT_FALSE(IsFolder(env.path("tree/file.lst")));
    EXPECT_FALSE(IsFolder(env.path("tree/missing")));
    EXPECT_FALSE(IsFolder(QString()));
}

TEST_F(SearchTest, TheScanRunsOnTheMainThreadAfterTheStarterReturnedAndTheThreadFreesItself) {
    QThread* scanThread = nullptr;
    bool starterReturned = false;
    QString seenFolder;
    // Start returns before the callback has run. The callback itself checks this, since
    // starterReturned is set only after Start has come back. The locals captured by reference stay
    // alive because the test waits for the end of the scan.
    auto* t = TSearchAndAddThread::Start(&context, "/some/folder/", SearchImageLists, [&](const QString& f) {
        scanThread = QThread::currentThread();
        seenFolder = f;
        EXPECT_TRUE(starterReturned);
    });
    starterReturned = true;
    // The fields are read now, while the object still exists; once runAndWait returns it has been
    // freed.
    EXPECT_EQ(t->Folder, QString("/some/folder/"));
    EXPECT_EQ(t->Mode, SearchImageLists);
    bool completed = false;
    runAndWait(t, &completed);
    EXPECT_TRUE(completed);
    // Though the class is called a thread, the work runs on the application's main thread, where
    // row models may be changed.
    EXPECT_EQ(scanThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seenFolder, QString("/some/folder/"));
    EXPECT_EQ(TSearchAndAddThread::Running(), 0);
}

TEST_F(SearchTest, AScanWhoseContextIsGoneIsDropped) {
    auto* gone = new QObject;
    bool ran = false;
    auto* t = TSearchAndAddThread::Start(gone, "/f", SearchImageLists, [&](const QString&) { ran = true; });
    // The context goes before the event loop has had a chance to start the scan. The callback must
    // then never run, yet the end is still signalled, with completed false. Starting from true
    // shows that the value came from the signal.
    delete gone;
    bool completed = true;
    runAndWait(t, &completed);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(completed);
}

TEST_F(SearchTest, DroppedFolderOfListsImportsTheTreeButNotRecycledHiddenOrReadOnlyFolders) {
    env.write("drop/top.lst", "/p/1.jpg?1*1\r\n");
    env.write("drop/sub/inner.LST", "/p/2.jpg?1*1\r\n/p/3.jpg?1*1\r\n");
    env.write("drop/sub/deeper/deep.lst", "");
    // The comparison respects case: a folder called recycled is searched, while Recycled is
    // skipped at any depth.
    env.write("drop/recycled/other-case.lst", "");
    env.write("drop/Recycled/skipped.lst", "");
    env.write("drop/sub/Recycled/skipped2.lst", "");
    env.write("drop/.hidden/hidden.lst", "");
    env.write("drop/readonly/ro.lst", "");
    env.write("drop/notes.txt", "not a list");
    // Write permission is taken away only now, after the list has been put into the folder.
    chmod("drop/readonly", 0555);
    // The folder is given with and without a trailing slash. The second round finds the four lists
    // already imported, and must produce the same rows under the same names.
    for (const QString& folder : {env.path("drop"), env.path("drop") + "/"}) {
        SCOPED_TRACE(folder.toStdString());
        listsView.clear();
        runAndWait(TSearchAndAddThread::Start(&context, folder, SearchImageLists,
                                              [&](const QString& f) { SearchAndAddLists(listsView, f); }));
        // Sub-folders first, depth first, then the folder's own lists.
        EXPECT_EQ(captions(listsView), QStringList({"other-case.lst", "deep.lst", "inner.lst", "top.lst"}));
        EXPECT_EQ(env.read("Driftwall/imgLists/inner.lst"), QByteArray("/p/2.jpg?1*1\r\n/p/3.jpg?1*1\r\n"));
        // Row 2 is inner.lst: its first sub-item is the number of lines, two here, and its second
        // is the path of the imported copy, not of the file that was dropped.
        EXPECT_EQ(listsView.subItem(2, 0), QString("2"));
        EXPECT_EQ(listsView.subItem(2, 1), lists("inner.lst"));
        EXPECT_FALSE(env.exists("Driftwall/imgLists/skipped.lst"));
        EXPECT_FALSE(env.exists("Driftwall/imgLists/skipped2.lst"));
        EXPECT_FALSE(env.exists("Driftwall/imgLists/hidden.lst"));
        EXPECT_FALSE(env.exists("Driftwall/imgLists/ro.lst"));
    }
    // Write permission is given back, because without it the file inside could not be deleted
    // afterwards.
    chmod("drop/readonly", 0755);
}

TEST_F(SearchTest, AnUnreadableListFailsItsScanSilentlyButHidesNoOtherList) {
    env.write("one/a/first.lst", "");
    env.write("one/c/third.lst", "");
    QDir().mkpath(env.path("one/b"));
    // A list that cannot be read, whoever runs the test: a link to nothing.
    ASSERT_EQ(
        ::symlink("/nonexistent/broken.lst", QFile::encodeName(env.path("one/b/broken.lst")).constData()), 0);
    env.write("two/x.lst", "");
    env.write("two/y.lst", "");
    auto scan = [&](const QString& f) {
        SearchAndAddLists(listsView, f);
    };
    // Two folders dropped at once: two threads, both sets of rows, one after the other.
    auto* first = TSearchAndAddThread::Start(&context, env.path("one"), SearchImageLists, scan);
    auto* second = TSearchAndAddThread::Start(&context, env.path("two"), SearchImageLists, scan);
    // This spy has to be in place before the wait for the first scan, since the second may well
    // finish during that wait.
    QSignalSpy ended2(second, &TSearchAndAddThread::scanEnded);
    bool completed = true;
    QString error;
    runAndWait(first, &completed, &error);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(error.isEmpty());
    // Waiting for a signal that has already come would run into the timeout, so the wait happens
    // only if nothing has been recorded yet.
    if (ended2.isEmpty()) {
        ASSERT_TRUE(ended2.wait(10000));
    }
    EXPECT_TRUE(ended2[0][0].toBool());
    const QStringList rows = captions(listsView);
    EXPECT_TRUE(rows.contains("first.lst"));
    EXPECT_TRUE(rows.contains("third.lst")); // after the broken one, still listed
    EXPECT_FALSE(rows.contains("broken.lst"));
    // Finding y.lst directly after x.lst shows that the rows of the two scans were not
    // interleaved.
    const qsizetype x = rows.indexOf("x.lst");
    ASSERT_GE(x, 0);
    EXPECT_EQ(rows.value(x + 1), QString("y.lst")); // one scan's rows together
    // The failure reaches only the scanEnded signal; the user is not shown a message.
    EXPECT_TRUE(env.messages().isEmpty());
}

TEST_F(SearchTest, APictureFolderGivesItsPicturesInOrderSkippingWhatAListCannotHold) {
    picture("photos/b.jpg", 20, 10, "JPEG");
    picture("photos/A.JPEG", 30, 15, "JPEG");
    picture("photos/c.bmp", 8, 4, "BMP");
    env.write("photos/broken.jpg", "not a jpeg");
    env.write("photos/notes.txt", "text");
    picture("photos/what?.jpg", 2, 2, "JPEG");
    picture("photos/sub/inner.jpg", 5, 5, "JPEG");
    picture("photos/Recycled/no.jpg", 5, 5, "JPEG");
    picture("photos/.cache/no.jpg", 5, 5, "JPEG");
    // A name in Latin-1, not UTF-8: its line holds the name's own bytes.
    ASSERT_EQ(::rename(QFile::encodeName(env.path("photos/c.bmp")).constData(),
                       (QFile::encodeName(env.path("photos/")) + "c\xE9.bmp").constData()),
              0);
    const QString p = env.path("photos");
    // The files are chosen by extension alone, so broken.jpg is found although it is no JPEG. The
    // sub-folder comes first, then the folder's own files sorted without regard to case, which
    // puts A.JPEG before b.jpg. The slash at the end of the argument must not be doubled in the
    // results.
    const QStringList files = FindPictureFiles(p + "/");
    const QString latin = DecodePathBytes(QFile::encodeName(p) + "/c\xE9.bmp");
    EXPECT_EQ(files, QStringList({p + "/sub/inner.jpg", p + "/A.JPEG", p + "/b.jpg", p + "/broken.jpg", latin,
                                  p + "/what?.jpg"}));
    int skipped = 0;
    // Two of the six files yield no line. The header of broken.jpg cannot be read, and the name
    // what?.jpg contains the question mark that separates path from size in a line such as
    // b.jpg?20*10.
    const QVector<QByteArray> lines = PictureFolderImport::ReadPictureLines(files, nullptr, &skipped, {});
    EXPECT_EQ(lines, QVector<QByteArray>(
                         {QFile::encodeName(p) + "/sub/inner.jpg?5*5", QFile::encodeName(p) + "/A.JPEG?30*15",
                          QFile::encodeName(p) + "/b.jpg?20*10", QFile::encodeName(p) + "/c\xE9.bmp?8*4"}));
    EXPECT_EQ(skipped, 2);
    // With the flag set beforehand, not even the first file gives a line.
    std::atomic_bool stop{true};
    EXPECT_TRUE(PictureFolderImport::ReadPictureLines(files, &stop, nullptr, {}).isEmpty());
}

TEST_F(SearchTest, APictureFolderImportWritesTheListOnceAndRefreshesTheSelectedList) {
    env.write("Driftwall/imgLists/mine.lst", "/old.jpg?1*1\r\n");
    AddListFile(listsView, lists("mine.lst"));
    listsView.select(0);
    // The picture view shows mine.lst, the list that the import is going to extend, so it must be
    // filled again when the import ends.
    FillPictureView(picturesView, listsView, 0);
    for (int i = 0; i < 3; ++i)
        picture(QString("photos/%1.jpg").arg(i), 4 + i, 4, "JPEG");
    QVector<PictureImportState> reports;
    auto stop = std::make_shared<std::atomic_bool>(false);
    // The import object is handed over to the thread, while the stop flag is shared so that the
    // caller could still set it during the run.
    runAndWait(TSearchAndAddThread::Start(
        &context, env.path("photos"), SearchPictures,
        std::make_unique<PictureFolderImport>(listsView, picturesView, lists("mine.lst"), stop, &context,
                                              [&](const PictureImportState& s) { reports << s; })));
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.last().done);
    EXPECT_EQ(reports.last().added, 3);
    const QByteArray dir = QFile::encodeName(env.path("photos"));
    // The old line stays first and the new ones follow in file order. The widths 4, 5 and 6
    // differ, so a size attached to the wrong name would show.
    EXPECT_EQ(env.read("Driftwall/imgLists/mine.lst"),
              "/old.jpg?1*1\r\n" + dir + "/0.jpg?4*4\r\n" + dir + "/1.jpg?5*4\r\n" + dir + "/2.jpg?6*4\r\n");
    // One old line and three new ones. The count in the list row and the rows of the picture view
    // must agree.
    EXPECT_EQ(listsView.subItem(0, 0), QString("4"));
    EXPECT_EQ(picturesView.count(), 4);

    // Another list chosen meanwhile: the view goes on showing that one.
    env.write("Driftwall/imgLists/other.lst", "/other.jpg?1*1\r\n");
    AddListFile(listsView, lists("other.lst"));
    // The new list is expected in the last row; the assertion that follows confirms this before
    // the row is selected.
    const int other = listsView.count() - 1;
    ASSERT_EQ(listsView.subItem(other, 1), lists("other.lst"));
    listsView.clearSelection();
    listsView.select(other);
    FillPictureView(picturesView, listsView, other);
    runAndWait(TSearchAndAddThread::Start(
        &context, env.path("photos"), SearchPictures,
        std::make_unique<PictureFolderImport>(listsView, picturesView, lists("mine.lst"), stop, &context,
                                              [&](const PictureImportState& s) { reports << s; })));
    // The same three pictures are added a second time: 4 + 3 = 7, so an import does not drop lines
    // that the list already has.
    EXPECT_EQ(listsView.subItem(0, 0), QString("7"));
    ASSERT_EQ(picturesView.count(), 1);
    EXPECT_TRUE(picturesView.caption(0).contains("other")) << picturesView.caption(0).toStdString();
}

TEST_F(SearchTest, AStoppedPictureImportKeepsWhatWasRead) {
    env.write("Driftwall/imgLists/mine.lst", "");
    AddListFile(listsView, lists("mine.lst"));
    picture("photos/0.jpg", 4, 4, "JPEG");
    auto stop = std::make_shared<std::atomic_bool>(true); // Esc before the first header
    QVector<PictureImportState> reports;
    runAndWait(TSearchAndAddThread::Start(
        &context, env.path("photos"), SearchPictures,
        std::make_unique<PictureFolderImport>(listsView, picturesView, lists("mine.lst"), stop, &context,
                                              [&](const PictureImportState& s) { reports << s; })));
    ASSERT_FALSE(reports.isEmpty());
    // A stopped import still reports done, so whoever waits for the final report gets it in this
    // case too.
    EXPECT_TRUE(reports.last().stopped);
    EXPECT_TRUE(reports.last().done);
    EXPECT_EQ(reports.last().added, 0);
    EXPECT_EQ(env.read("Driftwall/imgLists/mine.lst"), QByteArray());
}

TEST_F(SearchTest, ListNamesForFolders) {
    env.write("Driftwall/imgLists/holiday.lst", "");
    env.write("Driftwall/imgLists/holiday2.lst", "");
    // The last folder name becomes the list name, with or without a trailing slash. Since
    // holiday.lst and holiday2.lst are taken, the next free number is 3. The root has no name of
    // its own and falls back to untitled with a number.
    EXPECT_EQ(ListNameForFolder("/media/summer"), QString("summer.lst"));
    EXPECT_EQ(ListNameForFolder("/media/summer/"), QString("summer.lst"));
    EXPECT_EQ(ListNameForFolder("/media/holiday"), QString("holiday3.lst"));
    EXPECT_EQ(ListNameForFolder("/"), QString("untitled1.lst"));
}
