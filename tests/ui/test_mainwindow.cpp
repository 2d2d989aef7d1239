/*
 * Runs the main window against a test data folder and checks what a user would see or trigger:
 * captions, status bar, menus, keys, timers and sizes. Most tests write language, theme and list
 * files, set globals such as Options, cadvTheme and cIList, and only then construct TfMain,
 * because its constructor reads them. The test language files give each slot a text made of a
 * prefix and the slot number, so "E|36" is slot 36 of the file written with "E|". Calls to the
 * desktop go through shell hooks, and messages are collected by the environment instead of being
 * shown.
 */
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/ui/uitest.h"
#include "ui/about.h"
#include "ui/application.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/builderpage.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/pages/optionspage.h"
#include "ui/pages/reportpage.h"
#include "ui/pages/themespage.h"
#include "ui/sidepanel.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Every text the window shows, with where it is.
QStringList AllTexts(TfMain& w) {
    // Each entry starts with its kind, so a failing test prints where a leftover text sits.
    // Callers look for a language by substring: filter("A|") finds "label=A|36" as well as a
    // caption wrapped in other characters.
    QStringList out;
    out << "title=" + w.windowTitle();
    for (QLabel* l : w.findChildren<QLabel*>())
        out << "label=" + l->text();
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
        out << "button=" + b->text() << "hint=" + b->toolTip();
    for (QGroupBox* g : w.findChildren<QGroupBox*>())
        out << "group=" + g->title();
    for (QTabWidget* t : w.findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i)
            out << "tab=" + t->tabText(i);
    for (QMenu* m : w.findChildren<QMenu*>()) {
        out << "menu=" + m->title();
        for (QAction* a : m->actions())
            out << "item=" + a->text();
    }
    for (QAction* a : w.menuBar()->actions())
        out << "top=" + a->text();
    // Column captions are read from the row models, since a header view draws them without a child
    // label that findChildren could return.
    for (RowModel* m : {&w.lvAdvancModel, &w.lvIListsModel, &w.lvILFilesModel})
        for (int c = 0; c < m->columnCount(); ++c)
            out << "column=" + m->headerCaption(c);
    return out;
}

// Prepares the folders and globals the window needs but does not make the window. Each test
// declares its own TfMain after setting the options and files it wants, and that local window is
// destroyed before TearDown deletes RAgent.
class WindowTest : public EnvTest {
protected:
    void SetUp() override {
        // ProgramDir is set before EnsureDataFolders, and RAgent exists before a test can
        // construct a window.
        ProgramDir = env.home();
        EnsureDataFolders();
        languages = env.home() + "/Languages";
        RAgent = new TRAgent();
    }
    void TearDown() override {
        delete RAgent;
        RAgent = nullptr;
    }
    // To be called after the language files are written and before TfMain is constructed, since
    // the language menu is filled from this catalogue. The catalogue is global, so entries from an
    // earlier scan are cleared first.
    void scanLanguages() {
        Options.LanguageCatalogue.clear();
        ScanLanguages(languages, Options.LanguageCatalogue);
    }
    // Tests index this list by file name order: with a.lng and b.lng, item 0 is a.lng and item 1
    // is b.lng.
    QList<QAction*> languageItems(TfMain& w) { return w.languageMenu->actions(); }
    // Counting shows both possible faults of an exclusive menu: no check mark at all, or an old
    // one left beside the new one.
    int checkedItems(TfMain& w) {
        int n = 0;
        for (QAction* a : languageItems(w))
            n += a->isChecked() ? 1 : 0;
        return n;
    }
    QString languages;
};

} // namespace

TEST_F(WindowTest, CreationAppliesTheLanguageBeforeFillingTheListsAndSelectsTheCurrentItems) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    test::WriteThemePackage(env.home() + "/advThemes/b.vlq", "Beta");
    test::WriteThemePackage(env.home() + "/advThemes/a.vlq", "Alpha", 2);
    env.write("Driftwall/imgLists/one.lst", "/p/1.jpg?10*10\r\n");
    // Two pictures here against one in one.lst, so the picture count further down tells which list
    // was opened at start.
    env.write("Driftwall/imgLists/two.lst", "/p/2.jpg?20*20\r\n/p/3.bmp?30*30\r\n");
    cadvTheme = env.home() + "/advThemes/b.vlq";
    cIList = env.home() + "/imgLists/two.lst";
    Options.Enabled = false; // no start-up change here

    TfMain w;
    const QStringList& log = w.creationLog;
    // The language has to come first because the lists take captions from it, and the timers start
    // their work only after the lists are filled.
    EXPECT_LT(log.indexOf("apply language"), log.indexOf("theme list"));
    EXPECT_LT(log.indexOf("apply language"), log.indexOf("image lists"));
    EXPECT_LT(log.indexOf("theme list"), log.indexOf("theme sort"));
    EXPECT_LT(log.indexOf("image lists"), log.indexOf("timers"));
    EXPECT_LT(log.indexOf("timers"), log.indexOf("start-up change"));
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();

    ASSERT_EQ(w.lvAdvancModel.count(), 2);
    EXPECT_EQ(w.lvAdvancModel.caption(0), QString("Alpha")); // sorted by name at start
    EXPECT_EQ(w.lvAdvancModel.row(0).icon, 5);               // no desktop capabilities registered
    // cadvTheme names b.vlq, which is Beta. Sorting puts Alpha in row 0 and Beta in row 1, so row
    // 1 must be the selected one; the selection follows the theme, not the order in which files
    // were found.
    EXPECT_EQ(w.lvAdvancModel.selectedRows(), QVector<int>({1}));
    EXPECT_EQ(w.lvAdvancModel.subItem(1, 1), cadvTheme);
    ASSERT_EQ(w.lvIListsModel.count(), 2);
    const int sel = w.lvIListsModel.firstSelected();
    ASSERT_GE(sel, 0);
    EXPECT_EQ(w.lvIListsModel.caption(sel), QString("two.lst"));
    EXPECT_EQ(w.lvILFilesModel.count(), 2); // the pictures of the selected list
    EXPECT_EQ(w.lvIListsModel.headerCaption(0), QString("E|71"));
    EXPECT_EQ(w.lvAdvancModel.sortState().image(0), 6);
    EXPECT_EQ(w.windowTitle(), QString("E|caption"));
    EXPECT_EQ(HelpFileName, QString("E|138"));
}

TEST_F(WindowTest, SwitchingTheLanguageTwiceReplacesEveryCaptionAndKeepsTheMenu) {
    test::WriteLanguage(languages + "/a.lng", "Alpha language", "A|");
    test::WriteLanguage(languages + "/b.lng", "Beta language", "B|");
    scanLanguages();
    Options.LanguageFileName = languages + "/a.lng";
    TfMain w;
    ASSERT_EQ(languageItems(w).size(), 2);
    EXPECT_EQ(checkedItems(w), 1);
    EXPECT_TRUE(languageItems(w)[0]->isChecked());
    // A snapshot of every text in the first language; the counts after the switch are measured
    // against it.
    const QStringList before = AllTexts(w);
    // Makes sure that AllTexts really collected the window's captions, as the comparisons below
    // would also hold for two empty lists.
    EXPECT_GT(before.filter("A|").size(), 100);
    // Counts all actions below the window, so that a switch which adds menu items again instead of
    // renaming them shows up after the second click.
    const int menuItems = int(w.findChildren<QAction*>().size());

    w.LangItemClick(languageItems(w)[1]);
    EXPECT_EQ(Options.LanguageFileName, languages + "/b.lng");
    const QStringList after = AllTexts(w);
    EXPECT_TRUE(after.filter("A|").isEmpty()) << after.filter("A|").join('\n').toStdString();
    // No "A|" left and as many "B|" as there were "A|" together mean that each caption was
    // replaced, and none was emptied or doubled.
    EXPECT_EQ(after.filter("B|").size(), before.filter("A|").size());
    EXPECT_EQ(checkedItems(w), 1);
    EXPECT_TRUE(languageItems(w)[1]->isChecked());
    EXPECT_EQ(w.bPanel->lb1->text(), QString("B|36"));
    EXPECT_EQ(w.pageAdvThemes->padvbApplay->toolTip(), QString("B|77"));
    // Some captions get fixed decoration around the slot's text, here two trailing spaces and
    // below a pair of double colons. A switch has to build them again from the bare text, not just
    // copy the slot.
    EXPECT_EQ(w.TabSheet3->PCOptions->tabText(1), QString("B|122  "));
    EXPECT_EQ(w.TabSheet2->p2articlelabel->text(), QString(":: B|59::"));

    w.LangItemClick(languageItems(w)[0]);
    EXPECT_EQ(checkedItems(w), 1);
    EXPECT_TRUE(languageItems(w)[0]->isChecked());
    EXPECT_EQ(AllTexts(w).filter("B|").size(), 0);
    EXPECT_EQ(int(w.findChildren<QAction*>().size()), menuItems);
    EXPECT_EQ(languageItems(w).size(), 2);
}

// The last argument of WriteLanguage leaves keys out of half.lng. Of the slots read here, 36, 138
// and 170 are in the file and 37 and 61 are not, so both kinds are compared in one window.
TEST_F(WindowTest, AFileMissingHalfItsKeysLeavesThoseControlsEmpty) {
    test::WriteLanguage(languages + "/half.lng", "Half", "H|", true);
    test::WriteLanguage(languages + "/full.lng", "Full", "F|");
    scanLanguages();
    Options.LanguageFileName = languages + "/half.lng";
    TfMain w;
    EXPECT_EQ(w.bPanel->lb1->text(), QString("H|36"));
    EXPECT_EQ(w.bPanel->lb2->text(), QString());                      // slot 37 is missing
    // The decoration stays when the text is missing: ":: " and "::" around nothing give ":: ::",
    // and around "F|61" they give ":: F|61::".
    EXPECT_EQ(w.TabSheet1->p4articlelabel->text(), QString(":: ::")); // slot 61 is missing
    EXPECT_EQ(w.TabSheet1->lbalign->text(), QString("H|170: X=0  Y=0"));
    EXPECT_EQ(HelpFileName, QString("H|138"));
    for (QAction* a : w.languageMenu->actions())
        if (a->property("caption").toString() == "Full")
            w.LangItemClick(a);
    // The full file fills the labels that were empty, which sets up the harder step below: going
    // back must empty them again.
    EXPECT_EQ(w.bPanel->lb2->text(), QString("F|37"));
    EXPECT_EQ(w.TabSheet1->p4articlelabel->text(), QString(":: F|61::"));
    // And back: the keys the file lacks are empty again, not the full file's texts.
    for (QAction* a : w.languageMenu->actions())
        if (a->property("caption").toString() == "Half")
            w.LangItemClick(a);
    EXPECT_EQ(w.bPanel->lb1->text(), QString("H|36"));
    EXPECT_EQ(w.bPanel->lb2->text(), QString());
    EXPECT_EQ(w.TabSheet1->p4articlelabel->text(), QString(":: ::"));
    EXPECT_TRUE(AllTexts(w).filter("F|").isEmpty()) << AllTexts(w).filter("F|").join('\n').toStdString();
}

// The configured language file does not exist here. The window must still come up, with an empty
// menu and empty captions, and HelpFileName falls to "nofile", so the help button reports a
// missing file.
TEST_F(WindowTest, EmptyLanguagesFolderGivesAnEmptyMenuAndEmptyTexts) {
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    TfMain w;
    EXPECT_TRUE(w.languageMenu->actions().isEmpty());
    EXPECT_EQ(w.windowTitle(), QString());
    EXPECT_EQ(w.bPanel->lb1->text(), QString());
    EXPECT_EQ(HelpFileName, QString("nofile"));
    w.b5Click(4);
    // Each recorded message is the box's title, a tab and its text.
    EXPECT_EQ(env.messages(), QStringList({"Velliq 2.00\tHelp file not found"}));
}

// The file on disk is Languages/english.lng. The path in the options differs from it only in case:
// it is still found and loaded, but it does not count as equal to the catalogue's path, so no menu
// item gets the check mark.
TEST_F(WindowTest, LanguageFileNameInAnotherCaseLoadsButChecksNothing) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = env.home() + "/LANGUAGES/English.LNG";
    TfMain w;
    EXPECT_EQ(w.bPanel->lb1->text(), QString("E|36"));
    EXPECT_EQ(checkedItems(w), 0);
}

// At start the language is found by its path, so second.lng is loaded and item 1 is checked. A
// click finds it by display name, and the first catalogue entry called "Same" wins: clicking item
// 1 loads first.lng and moves the check mark to item 0.
TEST_F(WindowTest, TwoFilesWithOneDisplayNameBothShowAndTheFirstIsChosen) {
    test::WriteLanguage(languages + "/first.lng", "Same", "1|");
    test::WriteLanguage(languages + "/second.lng", "Same", "2|");
    scanLanguages();
    Options.LanguageFileName = languages + "/second.lng";
    TfMain w;
    ASSERT_EQ(languageItems(w).size(), 2);
    EXPECT_TRUE(languageItems(w)[1]->isChecked());
    EXPECT_EQ(w.bPanel->lb1->text(), QString("2|36"));
    w.LangItemClick(languageItems(w)[1]);
    EXPECT_EQ(Options.LanguageFileName, languages + "/first.lng");
    EXPECT_EQ(w.bPanel->lb1->text(), QString("1|36"));
    EXPECT_TRUE(languageItems(w)[0]->isChecked());
    EXPECT_EQ(checkedItems(w), 1);
}

TEST_F(WindowTest, StatusBarFollowsThePageAndHoldsAHoverText) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    test::WriteThemePackage(env.home() + "/advThemes/sea.vlq", "Sea");
    cadvTheme = env.home() + "/advThemes/sea.vlq";
    // The panel takes only the file name from this path. The folder in front is fixed, so
    // "/elsewhere/summer.lst" is shown as "../imgLists/summer.lst".
    cIList = "/elsewhere/summer.lst";
    Options.Enabled = false;
    TfMain w;
    // One theme file was written, hence the count 1. The same text is expected again each time a
    // hover or a notice ends on page 0.
    const QString themes = "E|46: 1   E|47: ../advThemes/sea.vlq";
    struct Case {
        int page;
        QString panel0;
    } cases[] = {{0, themes},
                 {1, "E|50: 0   E|51: ../imgLists/summer.lst"},
                 {2, "E|127"},
                 {3, "E|44"},
                 {4, "E|62:.."}};
    // Panel 0 changes with the page while panel 1 keeps one text throughout.
    for (const Case& c : cases) {
        w.showPage(c.page);
        EXPECT_EQ(w.statusPanels[0]->text(), c.panel0) << c.page;
        EXPECT_EQ(w.statusPanels[1]->text(), QString("E|54"));
    }
    // On the options page the text also depends on the tab: slot 127 for the first tab and slot
    // 129 for the third.
    w.showPage(2);
    w.TabSheet3->PCOptions->setCurrentIndex(2);
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|129"));

    w.showPage(0);
    // Enter and Leave are sent directly, so the test does not depend on where the pointer is.
    // Enter puts the button's hint in panel 0 and holds it there until Leave.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(w.pageAdvThemes->padvbApplay, &enter);
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|77"));
    w.Timer1Timer(); // the hold keeps the periodic refresh away
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|77"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.pageAdvThemes->padvbApplay, &leave);
    EXPECT_EQ(w.statusPanels[0]->text(), themes); // at once, not after the next second

    QApplication::sendEvent(w.bPanel->b3, &enter);
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|43"));
    QApplication::sendEvent(w.bPanel->b3, &leave);
    w.statusPanels[0]->setText("a notice"); // written without the hold: gone at the next tick
    w.Timer1Timer();
    EXPECT_EQ(w.statusPanels[0]->text(), themes);
}

// Hidden in the tray the window refreshes nothing, so nothing of it wakes the program up; shown
// again, it is brought up to date at once.
TEST_F(WindowTest, TheRefreshTimersRunOnlyWhileTheWindowIsShown) {
    scanLanguages();
    TfMain w;
    // Both timers are read as a pair, so a state where only one of them was started or stopped
    // fails too.
    auto running = [&] {
        return std::make_pair(w.Timer1.isActive(), w.Timer2.isActive());
    };
    EXPECT_EQ(running(), std::make_pair(false, false)) << "made hidden";
    w.show();
    EXPECT_EQ(running(), std::make_pair(true, true));
    w.hide();
    EXPECT_EQ(running(), std::make_pair(false, false));
    // Texts planted while the window is hidden and the timers stand still. They can only disappear
    // if showing the window refreshes it at once, without waiting for a tick.
    w.statusPanels[0]->setText("stale");
    w.TabSheet2->p23articlelabel->setText("stale");
    w.show();
    EXPECT_EQ(running(), std::make_pair(true, true));
    EXPECT_NE(w.statusPanels[0]->text(), QString("stale"));
    EXPECT_NE(w.TabSheet2->p23articlelabel->text(), QString("stale"));
}

TEST_F(WindowTest, ResizeKeepsColumnsAndPanelsProportional) {
    scanLanguages();
    TfMain w;
    w.show();
    // resize() takes the size without the window frame, so the frame's width is subtracted to
    // reach 628 outside. The widths expected below are all worked out from that outer width.
    w.resize(628 - (w.frameGeometry().width() - w.width()), 506);
    ASSERT_EQ(w.frameGeometry().width(), 628);
    // Called directly so that the widths are computed for this size even if the resize event has
    // not been handled yet.
    w.FormResize();
    // (The themes list shares out the width its previews leave: ThemesViewTest.)
    auto* lists = w.TabSheet2->lvILists->horizontalHeader();
    EXPECT_EQ(lists->sectionSize(0), 151);
    EXPECT_EQ(lists->sectionSize(1), 101);
    EXPECT_EQ(lists->sectionSize(2), 253);
    // The three panels take 324 + 151 + 151 = 626 of the 628 pixels.
    EXPECT_EQ(w.statusPanels[0]->width(), 324);
    EXPECT_EQ(w.statusPanels[1]->width(), 151);
    EXPECT_EQ(w.statusPanels[2]->width(), 151);
    EXPECT_EQ(w.LMDDrawEdge1->width(), 628 - 190);
    lists->resizeSection(0, 400); // a column cannot be dragged past its maximum
    EXPECT_EQ(lists->sectionSize(0), 151);
}

// Ctrl with a function key shows the page one below the key's number: F1 gives page 0, F2 page 1
// and F4 page 3. The same key without Ctrl must leave the page alone. The rest of the test checks
// who gets the keys when a field or a drop-down has the focus.
TEST_F(WindowTest, CtrlF1ShowsTheThemePageF1AloneDoesNothingEscHides) {
    scanLanguages();
    TfMain w;
    w.show();
    QApplication::setActiveWindow(&w);
    w.showPage(2);
    w.pageAdvThemes->lvAdvanc->setFocus();
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(w.activePage(), 2);
    QTest::keyClick(&w, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 0);
    QTest::keyClick(&w, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 3);
    // The builder takes the keyboard in its first field, where the window's shortcuts do not act.
    EXPECT_EQ(QApplication::focusWidget(), w.TabSheet1->foeffile->lineEdit());
    // Takes the focus out of the builder's first field so that the next shortcut reaches the
    // window.
    w.setFocus();
    QTest::keyClick(&w, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 1);

    // An edit box has no use for these keys: the window's shortcuts act there too.
    w.showPage(3);
    w.TabSheet1->edname->setFocus();
    QTest::keyClick(w.TabSheet1->edname, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 0);
    // An open drop-down takes Esc for closing itself; the window stays.
    w.showPage(2);
    QComboBox* combo = w.TabSheet3->cb2;
    combo->setFocus();
    combo->showPopup();
    ASSERT_TRUE(QApplication::activePopupWidget());
    // While a popup is open it receives the keys, so Esc is sent to it and not to the combo box.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_TRUE(w.isVisible() && !w.isMinimized());
    // Esc in a field hides the window. The offscreen platform has no tray, so the window is
    // minimised instead of hidden.
    w.showPage(3);
    w.TabSheet1->edname->setFocus();
    QTest::keyClick(w.TabSheet1->edname, Qt::Key_Escape);
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(WindowTest, HelpFileMissingSaysSoFromTheSideButtonAndTheMenu) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    // Replaces the help file slot before the window reads the file. The path is written with
    // backslashes, as in a Windows language file, and is later expected as help/english.html below
    // the data folder.
    env.write("Driftwall/Languages/english.lng",
              env.read("Driftwall/Languages/english.lng")
                  .replace("filename=E|138", "filename=\\help\\english.html"));
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    TfMain w;
    QStringList opened;
    // The first hook opens a file or link, the second runs a program with arguments. Recording the
    // calls here keeps the test from starting a browser and shows that nothing was opened while
    // the file is missing.
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Ok;
                   },
                   nullptr});
    // The side button and menu item 300 both lead to the help, so the same message is expected
    // twice.
    w.b5Click(4);
    w.OtherItemClick(300);
    EXPECT_EQ(env.messages(),
              QStringList({"Velliq 2.00\tHelp file not found", "Velliq 2.00\tHelp file not found"}));
    EXPECT_TRUE(opened.isEmpty());
    // The window is already open when the file appears: the file is looked for at each click, not
    // once at start.
    env.write("Driftwall/help/english.html", "<html></html>");
    w.OtherItemClick(300);
    EXPECT_EQ(opened, QStringList({env.home() + "/help/english.html"}));
    EXPECT_EQ(env.messages().size(), 2);

    // No program to show it, nor any display settings program: each says so.
    env.clearMessages();
    // Now the help file exists but both hooks report failure. Item 300 then gives the text of slot
    // 432 and item 1, the display settings, that of slot 431.
    SetShellHooks({[&](const QString&) { return ShellResult::Failed; },
                   [&](const QString&, const QStringList&) {
                       return false;
                   }});
    w.OtherItemClick(300);
    w.OtherItemClick(1);
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tE|432", "Driftwall v1.2\tE|431"}));
    SetShellHooks({});
}

TEST_F(WindowTest, MenuCommandsByTag) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    TfMain w;
    // OtherItemClick chooses the command by the number kept in the action's data. The list below
    // ties each number to its caption, so a new menu item has to be entered here as well.
    ASSERT_EQ(w.fixedMenuItems.size(), 9);
    QStringList tags;
    for (QAction* a : w.fixedMenuItems)
        tags << a->data().toString() + "=" + a->text();
    EXPECT_EQ(tags, QStringList({"1=E|4", "2=E|5", "3=E|6", "10=E|13", "20=E|14", "30=E|15", "100=E|16",
                                 "200=E|17", "300=E|18"}));
    // Tag 20 opens the options page at its second tab, which has index 1.
    w.OtherItemClick(20);
    EXPECT_EQ(w.activePage(), 2);
    EXPECT_EQ(w.TabSheet3->PCOptions->currentIndex(), 1);
    // Set after the window was made: the link is read when the item is clicked.
    Links[0] = "https://driftwall.example.org/";
    QStringList opened;
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Ok;
                   },
                   nullptr});
    w.OtherItemClick(200);
    EXPECT_EQ(opened, QStringList({"https://driftwall.example.org/"}));
    w.show();
    w.OtherItemClick(2);
    EXPECT_TRUE(w.isMinimized()); // no tray offscreen: minimised, not hidden
}

TEST_F(WindowTest, TimerTicksShowAMessageOnceWhileTheUsersOwnChangeAlwaysReports) {
    // The default settings: themes changed every minute; no player for them on this desktop.
    scanLanguages();
    test::WriteThemePackage(env.home() + "/advThemes/a.vlq", "Alpha");
    test::WriteThemePackage(env.home() + "/advThemes/b.vlq", "Beta");
    cadvTheme = env.home() + "/advThemes/a.vlq";
    Options.state = ThemeMode;
    Options.advChType = 2;
    TfMain w;
    // The message is followed by the help, which opens in a browser.
    HelpFileName = "/help/english.html";
    env.write("Driftwall/help/english.html", "<html></html>");
    int helpOpened = 0;
    SetShellHooks({[&](const QString&) {
                       ++helpOpened;
                       return ShellResult::Ok;
                   },
                   nullptr});
    // Drops whatever creating the window has reported, so the counts below begin at zero.
    env.clearMessages();
    const QString missing = "Velliq 2.00 Error\tError: ActiveDesktop or ShockWave ActiveX not found.";
    // Every tick tries to change the theme and fails for the same reason. Five ticks may give one
    // message and one opened help page, not five of each.
    for (int tick = 0; tick < 5; ++tick)
        w.Timer3Timer();
    EXPECT_EQ(env.messages(), QStringList({missing}));
    EXPECT_EQ(helpOpened, 1);

    // Switching on by hand reports each time, even though the ticks have fallen silent: one
    // message from the ticks and two from the clicks make three.
    for (int click = 0; click < 2; ++click) {
        w.tbbOnOff->click(); // off
        w.tbbOnOff->click(); // on: the theme again, by the user's hand
    }
    EXPECT_EQ(env.messages(), QStringList({missing, missing, missing}));
    EXPECT_EQ(helpOpened, 3);
    // The user's clicks do not make the ticks report again, so both counts stay at 3.
    w.Timer3Timer();
    EXPECT_EQ(env.messages().size(), 3);
    EXPECT_EQ(helpOpened, 3);
}

TEST_F(WindowTest, TheShownWindowGivesTheKeyboardToThePageAndAClickGivesToolButtonsNone) {
    scanLanguages();
    Options.Enabled = false;
    TfMain w;
    // Tab reaches them (KeyboardTest); a click leaves the keyboard where it was.
    for (QToolButton* b : {w.tbbOnOff, w.tbbChState, w.bOK})
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << b->objectName().toStdString();
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The page gives its list the focus when the window is shown. Without that, the first tool
    // button could hold it and Space would press it.
    EXPECT_EQ(QApplication::focusWidget(), w.pageAdvThemes->lvAdvanc);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_FALSE(Options.Enabled); // Space reaches the list, not the on/off button
    QTest::keyClick(focus, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 1);
    // The page has changed, so the key goes to whatever the new page gave the focus to; Esc has to
    // work from there too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(w.isMinimized());
}

// The hidden start with a real tray is tested under Xvfb with trayer (test_x11session).
TEST_F(EnvTest, WithoutATrayEveryStartShowsANormalWindowAndMinimisingKeepsIt) {
    // Two starts in a row. The first finds no saved settings, so FirstRun is true; the second
    // finds those of the first, so it is false. The window must be an ordinary visible one both
    // times.
    for (bool first : {true, false}) {
        DriftwallApplication app;
        ASSERT_TRUE(app.startUp());
        EXPECT_EQ(Options.FirstRun, first);
        TfMain& w = *app.mainWindow();
        EXPECT_TRUE(w.isVisible()) << first;
        EXPECT_FALSE(w.windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(w.windowType(), Qt::Window);
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // The application window is a separate hidden tool window. It must not be confused with
        // the main window, which has to keep its place in the task bar.
        ASSERT_TRUE(app.applicationWindow());
        EXPECT_TRUE(app.applicationWindow()->windowFlags().testFlag(Qt::Tool));
        EXPECT_FALSE(app.applicationWindow()->isVisible());
        w.setWindowState(Qt::WindowMinimized); // as the window manager's minimise button does
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.isMinimized());
        // Qt counts a minimised window as visible, so this tells minimising from hiding, which
        // without a tray would leave the user no way back.
        EXPECT_TRUE(w.isVisible());
        app.shutDown();
        // Reading the registry again and resetting the options imitates a new process, so that the
        // next round learns of the first only through what was saved. This has to follow
        // shutDown().
        env.reloadRegistry();
        ResetOptions();
    }
}

TEST_F(WindowTest, OpensCentredWithTheDesignedMinimumOuterSize) {
    scanLanguages();
    TfMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect screen = w.screen()->availableGeometry();
    // Two pixels of difference are allowed, as halving odd sizes rounds the centres.
    EXPECT_LE((w.frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << w.frameGeometry().x() << "," << w.frameGeometry().y();
    EXPECT_EQ(w.frameGeometry().size(), QSize(628, 506));
    // Asks for far less than the minimum, so the size must stop at the minimum.
    w.resize(300, 200); // the menu and status bar are inside the 628 x 506
    EXPECT_EQ(w.frameGeometry().size(), QSize(628, 506));
    EXPECT_LE(w.menuBar()->geometry().bottom(), w.height());
    EXPECT_LE(w.statusBar()->geometry().bottom(), w.height());
}

TEST_F(WindowTest, BuilderCreateButtonHintShowsInTheStatusBarWhileDisabled) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    Options.Enabled = false;
    TfMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    w.showPage(3);
    ASSERT_FALSE(w.TabSheet1->bcreate->isEnabled());
    // Moves the pointer instead of sending an Enter event, so the hint has to arrive the way it
    // does for a user even though the button is disabled.
    QTest::mouseMove(w.TabSheet1->bcreate, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|176"));
    // Moving on to a label without a hint brings the page's own text back.
    QTest::mouseMove(w.TabSheet1->lbauthor, QPoint(2, 2));
    QApplication::processEvents();
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|44"));
}

TEST_F(WindowTest, BuilderColourAndQualityEntriesFollowTheLanguage) {
    test::WriteLanguage(languages + "/a.lng", "Alpha", "A|");
    test::WriteLanguage(languages + "/b.lng", "Beta", "B|");
    scanLanguages();
    Options.LanguageFileName = languages + "/a.lng";
    TfMain w;
    BuilderPage* b = w.TabSheet1;
    ASSERT_EQ(b->cebgcolor->count(), 17); // sixteen colours and the custom one
    ASSERT_EQ(b->cbquality->count(), 6);
    // Colour names come from slots 360 to 375, so entry 15 is slot 375, and the custom colour at
    // entry 16 is slot 336. The qualities take slots 376 to 381, so entry 4 is slot 380.
    EXPECT_EQ(b->cebgcolor->itemText(0), QString("A|360"));
    EXPECT_EQ(b->cebgcolor->itemText(15), QString("A|375"));
    EXPECT_EQ(b->cebgcolor->itemText(16), QString("A|336"));
    EXPECT_EQ(b->cbquality->itemText(0), QString("A|376"));
    EXPECT_EQ(b->cbquality->currentText(), QString("A|380")); // item 4 at start
    // Chooses a colour other than black before the switch; otherwise the return to black below
    // would show nothing.
    b->cebgcolor->setCurrentIndex(9);
    w.LangItemClick(w.languageMenu->actions()[1]);
    EXPECT_EQ(b->cebgcolor->itemText(15), QString("B|375"));
    EXPECT_EQ(b->cbquality->itemText(5), QString("B|381"));
    // Unlike the colour, the chosen quality survives the switch: the texts change and the index
    // stays 4.
    EXPECT_EQ(b->cbquality->currentIndex(), 4);
    // The entries keep their values: a language switch shows black again, as the builder's start.
    EXPECT_EQ(b->cebgcolor->color(), QColor(0, 0, 0));
    // Entry 9 is red in the new language too, so the values still belong to the same entries after
    // the texts were replaced.
    b->cebgcolor->setCurrentIndex(9);
    EXPECT_EQ(b->cebgcolor->color(), QColor(255, 0, 0));
}

namespace {

// What of a control's text does not fit in it at its present size ("" when all of it does).
QString CutText(QWidget* w) {
    // Each kind of control is measured in its own way, because each leaves a different part of its
    // area for text. Labels showing a picture or nothing have no text to cut.
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull())
            return {};
        // The label's margin is taken off on all four sides of the contents rectangle, as text is
        // drawn only inside it.
        const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        // A wrapping label has its width given, so its needed height decides. A single line is
        // measured by its width alone.
        const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                        : l->fontMetrics().horizontalAdvance(l->text()) <= r.width();
        return fits ? QString() : l->text();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return {};
        // The size hint includes the icon and the style's padding, so it is stricter than the bare
        // width of the text.
        return b->sizeHint().width() <= b->width() ? QString() : b->text();
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel;
        // The style places the title, so the style is asked where it ends; a title reaching beyond
        // the box is cut.
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        return label.right() <= g->width() ? QString() : g->title();
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        const QRect field =
            c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        // All entries are measured, not only the current one, since the user can choose any of
        // them. An icon takes its width and a gap of 4 from the field: with a 16 pixel icon, 20
        // pixels are lost to the text.
        for (int i = 0; i < c->count(); ++i) {
            const int icon = c->itemIcon(i).isNull() ? 0 : c->iconSize().width() + 4;
            if (c->fontMetrics().horizontalAdvance(c->itemText(i)) + icon > field.width())
                return c->itemText(i);
        }
        return {};
    }
    if (auto* t = qobject_cast<QTabBar*>(w)) {
        // A tab can fail in two ways: it lies partly beyond the end of the bar, or it was squeezed
        // so that its text and 8 pixels of padding no longer fit.
        for (int i = 0; i < t->count(); ++i)
            if (t->tabRect(i).right() > t->width() ||
                t->fontMetrics().horizontalAdvance(t->tabText(i)) + 8 > t->tabRect(i).width())
                return t->tabText(i);
    }
    // Other widgets are not measured and count as fitting.
    return {};
}

// The texts cut anywhere in the window as it is shown now, with the control's name.
QStringList CutTexts(TfMain& w) {
    // Only visible widgets are taken, which leaves out the pages not shown, and only those whose
    // window is this one, which leaves out menus and other popups.
    QStringList out;
    for (QWidget* c : w.findChildren<QWidget*>())
        if (c->isVisible() && c->window() == &w)
            if (const QString cut = CutText(c); !cut.isEmpty())
                out << c->objectName() + "/" + c->metaObject()->className() + ": " + cut;
    return out;
}

} // namespace

TEST_F(WindowTest, EveryTextFitsAtTheMinimumSizeInTheInstalledLanguages) {
    const QString installed = QStringLiteral(DW_SOURCE_DIR "/data/Languages");
    // Points the fixture at the language files in the source tree instead of the test folder, so
    // the real translations are measured.
    languages = installed;
    scanLanguages();
    ASSERT_EQ(Options.LanguageCatalogue.size(), 3u);
    // Long but ordinary names in the status bar.
    test::WriteThemePackage(env.home() + "/advThemes/sea.vlq", "Sea");
    cadvTheme = env.home() + "/advThemes/northern-lights-2.vlq";
    cIList = env.home() + "/imgLists/summer-holiday.lst";
    Options.Enabled = false;
    // Each language gets a new window, so its layout is made with that language's texts from the
    // start.
    for (const char* file : {"english.lng", "deutsch.lng", "russian.lng"}) {
        SCOPED_TRACE(file);
        Options.LanguageFileName = installed + "/" + file;
        TfMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Falls back to the minimum size, the tightest case for every text.
        w.resize(100, 100);
        ASSERT_EQ(w.frameGeometry().size(), QSize(628, 506));
        for (int page = 0; page < 5; ++page) {
            // The options page has three tabs, the others count as one: 4 + 3 = 7 views, each in
            // two modes, give 14 measurements for every language.
            for (int tab = 0; tab < (page == 2 ? 3 : 1); ++tab) {
                for (std::uint8_t mode : {ThemeMode, ImageListMode}) {
                    Options.state = mode;
                    w.showPage(page);
                    w.TabSheet3->PCOptions->setCurrentIndex(tab);
                    w.UpdateStatusBar();
                    // Pending layout changes have to be carried out before measuring, or the
                    // widths would be those of the previous view.
                    QApplication::processEvents();
                    const QStringList cut = CutTexts(w);
                    EXPECT_TRUE(cut.isEmpty()) << "page " << page << "." << tab << "\n"
                                               << cut.join('\n').toStdString();
                }
            }
            if (page == 3) {
                // The builder's captions wrap to two lines at most.
                QLabel* l = w.TabSheet1->lbbgimg;
                // The 2 extra pixels allow for rounding in the line height.
                EXPECT_LE(l->heightForWidth(l->width()), 2 * l->fontMetrics().lineSpacing() + 2);
            }
            // Every hint the status bar shows on this page.
            for (QWidget* c : w.findChildren<QWidget*>()) {
                // Hidden widgets belong to other pages and are measured when their page is shown;
                // those without a tool tip put no hint in the status bar.
                if (!c->isVisible() || c->toolTip().isEmpty())
                    continue;
                QEvent enter(QEvent::Enter);
                QApplication::sendEvent(c, &enter);
                EXPECT_EQ(CutText(w.statusPanels[0]).toStdString(), "") << c->objectName().toStdString();
                // Ends the hold on the panel, so that the next control's hint is measured and not
                // this one's.
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(c, &leave);
            }
        }
        // The about window's lines in the same language.
        Links[0] = "https://driftwall-home.net/";
        Links[5] = "mailto:support@driftwall-home.net";
        MakerLink = "https://www.driftwall-home.net/";
        TfAbout about(w);
        about.ApplyAboutTexts();
        about.show();
        // Lets the about window lay itself out, so that its labels have their final sizes.
        QApplication::processEvents();
        for (QLabel* l : about.findChildren<QLabel*>())
            EXPECT_EQ(CutText(l).toStdString(), "") << l->objectName().toStdString();
    }
}
