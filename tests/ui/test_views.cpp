// What the list pages show: the themes' columns beside their preview; the pictures by name, the
// heading with the list's name in any language, renaming only when asked for.
#include "core/languages.h"
#include "core/options.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "tests/support/packages.h"
#include "tests/ui/uitest.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/pages/themespage.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>

#include <vector>

using namespace dw;
using dw::test::EnvTest;

namespace {

// The fixture opens the whole main window on page 1 with two lists on disk, many.lst with two
// pictures and other.lst with one. The tests compare the models' rows with what the page's views
// make of them.
class ViewsTest : public EnvTest {
protected:
    void SetUp() override {
        test::StartWindowEnvironment(env);
        env.write("Driftwall/imgLists/many.lst",
                  "/home/user/Pictures/holidays/2026/manypics/sunset over the bay.jpg?800*600\r\n"
                  "/home/user/Pictures/holidays/2026/manypics/a.bmp?10*10\r\n");
        env.write("Driftwall/imgLists/other.lst", "/p/x.jpg?1*1\r\n");
        // Set before the window is built, so that many.lst is the list selected at start; the
        // tests look up its row instead of assuming one.
        cIList = env.home() + "/imgLists/many.lst";
        w = std::make_unique<TfMain>();
        w->show();
        // Keyboard focus goes only to widgets of the active window, and the renaming test depends
        // on it.
        QApplication::setActiveWindow(w.get());
        w->showPage(1);
        page = w->TabSheet2;
    }
    void TearDown() override {
        // The window goes first, so it never outlives the agent that EndWindowEnvironment()
        // deletes.
        w.reset();
        test::EndWindowEnvironment();
    }
    // Asks the column's delegate for the text it would paint, since the model's caption is still
    // the whole path. Another kind of delegate gives an empty string, which fails the checks
    // instead of crashing.
    QString shown(int row) {
        auto* d = qobject_cast<QStyledItemDelegate*>(page->lvILFiles->itemDelegateForColumn(0));
        return d ? d->displayText(w->lvILFilesModel.caption(row), QLocale()) : QString();
    }
    // Null while no rename has been started. A closed editor can linger hidden until Qt deletes
    // it, so callers also check isVisible().
    QLineEdit* editor() { return page->lvILists->findChild<QLineEdit*>(); }

    std::unique_ptr<TfMain> w;
    ImageListsPage* page = nullptr;
};

} // namespace

TEST_F(ViewsTest, PicturesShowTheirFileNameFirstAndTheColumnsTakeTheWidth) {
    ASSERT_EQ(w->lvILFilesModel.count(), 2);
    // The row keeps the whole path; the view puts the name first.
    EXPECT_EQ(w->lvILFilesModel.caption(0),
              QString("/home/user/Pictures/holidays/2026/manypics/sunset over the bay.jpg"));
    EXPECT_TRUE(shown(0).startsWith("sunset over the bay.jpg")) << shown(0).toStdString();
    EXPECT_TRUE(shown(0).endsWith("/home/user/Pictures/holidays/2026/manypics"));
    EXPECT_TRUE(shown(1).startsWith("a.bmp"));
    // Eliding in the middle keeps both the file name at the front and the end of the folder
    // readable in a narrow column.
    EXPECT_EQ(page->lvILFiles->textElideMode(), Qt::ElideMiddle);

    for (const int width : {628, 1000, 1400}) {
        w->resize(width, 600);
        QApplication::processEvents();
        QHeaderView* h = page->lvILFiles->horizontalHeader();
        // Equality rules out both a gap at the right edge and columns running past it.
        EXPECT_EQ(h->sectionSize(0) + h->sectionSize(1), page->lvILFiles->viewport()->width()) << width;
        EXPECT_FALSE(page->lvILFiles->horizontalScrollBar()->isVisible()) << width;
    }
}

TEST_F(ViewsTest, AfterALanguageSwitchTheHeadingStillNamesTheList) {
    const int row = w->lvIListsModel.firstSelected();
    ASSERT_GE(row, 0);
    ASSERT_EQ(w->lvIListsModel.caption(row), QString("many.lst"));
    // E|63 is what WriteLanguage() stored for slot 63 of the English file; after the switch the
    // same slot must read O|63 with the list name unchanged.
    EXPECT_EQ(page->p22articlelabel->text(), QString(".: E|63 ..many.lst"));
    test::WriteLanguage(env.home() + "/Languages/other.lng", "Other", "O|");
    Options.LanguageCatalogue.clear();
    ScanLanguages(env.home() + "/Languages", Options.LanguageCatalogue);
    // Destroyed explicitly, because the assignment below would otherwise build the new window
    // while the old one still lives. The page pointer dangles from here until it is fetched again.
    w.reset();
    w = std::make_unique<TfMain>();
    page = w->TabSheet2;
    // If no entry matches, nothing is clicked and the heading keeps its E| text, so the last check
    // fails.
    for (QAction* a : w->languageMenu->actions())
        if (a->property("caption").toString() == "Other")
            w->LangItemClick(a);
    EXPECT_EQ(page->p22articlelabel->text(), QString(".: O|63 ..many.lst"));
}

TEST_F(ViewsTest, AListIsRenamedByF2OrASlowSecondClickNotByTheFirstClick) {
    // With 20 ms, the waits of 100 ms below are long enough to end a double click and to let a
    // wrongly started rename show its editor.
    QApplication::setDoubleClickInterval(20);
    const int row = w->lvIListsModel.firstSelected();
    ASSERT_GE(row, 0);
    page->lvILists->setFocus();
    // visualRect() answers in viewport coordinates, so the clicks are sent to the viewport and not
    // to the view.
    const QPoint at = page->lvILists->visualRect(w->lvIListsModel.index(row, 0)).center();
    const auto click = [&] {
        QTest::mouseClick(page->lvILists->viewport(), Qt::LeftButton, {}, at);
    };
    // The list chosen at start: a click only takes it.
    click();
    QTest::qWait(100);
    EXPECT_EQ(editor(), nullptr);
    // A second click soon after is a double click, not a rename.
    QTest::mouseDClick(page->lvILists->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(100);
    EXPECT_EQ(editor(), nullptr);
    // A slow second click renames.
    QTest::qWait(50);
    click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() && editor()->isVisible(); }, 2000));
    // Escape drops the edit, so the list keeps its name and F2 starts from the same row.
    QTest::keyClick(editor(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor() || !editor()->isVisible(); }, 2000));
    // And F2.
    page->lvILists->setFocus();
    QTest::keyClick(page->lvILists, Qt::Key_F2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor() && editor()->isVisible(); }, 2000));
    // The interval belongs to the whole application and would carry over into later tests.
    QApplication::setDoubleClickInterval(400);
}

namespace {

// The themes page in the shipped languages, with two themes.
class ThemesViewTest : public EnvTest {
protected:
    void SetUp() override {
        test::StartWindowEnvironment(env);
        // Drops the slot-number English file, so the catalogue holds the real languages, whose
        // captions differ in length.
        Options.LanguageCatalogue.clear();
        ScanLanguages(installed, Options.LanguageCatalogue);
        test::WriteThemePackage(env.home() + "/advThemes/aurora-over-the-northern-sea.vlq", "Aurora");
        test::WriteThemePackage(env.home() + "/advThemes/dunes.vlq", "Dunes at dusk");
    }
    void TearDown() override { test::EndWindowEnvironment(); }
    const QString installed = QStringLiteral(DW_SOURCE_DIR "/data/Languages");
};

} // namespace

TEST_F(ThemesViewTest, TheColumnsTakeTheWidthBesideThePreviewAtEverySizeAndLanguage) {
    for (const char* file : {"english.lng", "deutsch.lng", "russian.lng"}) {
        // Chosen before the window is built, so each round starts in its own language.
        Options.LanguageFileName = installed + "/" + file;
        TfMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.showPage(0);
        ReportView* view = w.pageAdvThemes->lvAdvanc;
        ASSERT_EQ(view->rowModel()->count(), 2);
        ASSERT_TRUE(w.pageAdvThemes->pPreview->isVisible());
        QHeaderView* h = view->horizontalHeader();
        std::vector<int> files;
        // Qt holds a resize to the window's minimum size, so 100 by 100 asks for the smallest
        // window allowed.
        for (const QSize size : {QSize(100, 100), QSize(1400, 800)}) {
            const std::string at = std::string(file) + " at " + std::to_string(size.width());
            w.resize(size);
            QApplication::processEvents();
            EXPECT_EQ(h->sectionSize(0) + h->sectionSize(1) + h->sectionSize(2), view->viewport()->width())
                << at;
            EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << at;
            for (int c = 0; c < 3; ++c)
                EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << at << ", caption of column " << c;
            // QTableView makes sizeHintForColumn() protected, while the base class has it public;
            // the virtual call still reaches the view's own version.
            const QAbstractItemView* items = view;
            EXPECT_GE(h->sectionSize(1), items->sizeHintForColumn(1)) << at << ", the dates";
            // Entry 0 is the last column's width in the small window, entry 1 in the wide one:
            // from 200 pixels it would have to grow beyond 500.
            files.push_back(h->sectionSize(2));
        }
        // The window's width reaches the list, not only the preview beside it.
        EXPECT_GT(files[1], files[0] + 300) << file;
    }
}
