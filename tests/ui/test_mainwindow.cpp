#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/ui/uitest.h"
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
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Every text the window shows, with where it is.
QStringList AllTexts(TfMain& w) {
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
    for (RowModel* m : {&w.lvAdvancModel, &w.lvIListsModel, &w.lvILFilesModel})
        for (int c = 0; c < m->columnCount(); ++c)
            out << "column=" + m->headerCaption(c);
    return out;
}

class WindowTest : public EnvTest {
protected:
    void SetUp() override {
        ProgramDir = env.home();
        EnsureDataFolders();
        languages = env.home() + "/Languages";
        RAgent = new TRAgent();
    }
    void TearDown() override {
        delete RAgent;
        RAgent = nullptr;
    }
    void scanLanguages() {
        Options.LanguageCatalogue.clear();
        ScanLanguages(languages, Options.LanguageCatalogue);
    }
    QList<QAction*> languageItems(TfMain& w) { return w.languageMenu->actions(); }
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
    env.write("Driftwall/imgLists/two.lst", "/p/2.jpg?20*20\r\n/p/3.bmp?30*30\r\n");
    cadvTheme = env.home() + "/advThemes/b.vlq";
    cIList = env.home() + "/imgLists/two.lst";
    Options.Enabled = false; // no start-up change here

    TfMain w;
    const QStringList& log = w.creationLog;
    EXPECT_LT(log.indexOf("apply language"), log.indexOf("theme list"));
    EXPECT_LT(log.indexOf("apply language"), log.indexOf("image lists"));
    EXPECT_LT(log.indexOf("theme list"), log.indexOf("theme sort"));
    EXPECT_LT(log.indexOf("image lists"), log.indexOf("timers"));
    EXPECT_LT(log.indexOf("timers"), log.indexOf("start-up change"));
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();

    ASSERT_EQ(w.lvAdvancModel.count(), 2);
    EXPECT_EQ(w.lvAdvancModel.caption(0), QString("Alpha")); // sorted by name at start
    EXPECT_EQ(w.lvAdvancModel.row(0).icon, 5);               // no desktop capabilities registered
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
    const QStringList before = AllTexts(w);
    EXPECT_GT(before.filter("A|").size(), 100);
    const int menuItems = int(w.findChildren<QAction*>().size());

    w.LangItemClick(languageItems(w)[1]);
    EXPECT_EQ(Options.LanguageFileName, languages + "/b.lng");
    const QStringList after = AllTexts(w);
    EXPECT_TRUE(after.filter("A|").isEmpty()) << after.filter("A|").join('\n').toStdString();
    EXPECT_EQ(after.filter("B|").size(), before.filter("A|").size());
    EXPECT_EQ(checkedItems(w), 1);
    EXPECT_TRUE(languageItems(w)[1]->isChecked());
    EXPECT_EQ(w.bPanel->lb1->text(), QString("B|36"));
    EXPECT_EQ(w.pageAdvThemes->padvbApplay->toolTip(), QString("B|77"));
    EXPECT_EQ(w.TabSheet3->PCOptions->tabText(1), QString("B|122  "));
    EXPECT_EQ(w.TabSheet2->p2articlelabel->text(), QString(":: B|59::"));

    w.LangItemClick(languageItems(w)[0]);
    EXPECT_EQ(checkedItems(w), 1);
    EXPECT_TRUE(languageItems(w)[0]->isChecked());
    EXPECT_EQ(AllTexts(w).filter("B|").size(), 0);
    EXPECT_EQ(int(w.findChildren<QAction*>().size()), menuItems);
    EXPECT_EQ(languageItems(w).size(), 2);
}

TEST_F(WindowTest, AFileMissingHalfItsKeysLeavesThoseControlsEmpty) {
    test::WriteLanguage(languages + "/half.lng", "Half", "H|", true);
    test::WriteLanguage(languages + "/full.lng", "Full", "F|");
    scanLanguages();
    Options.LanguageFileName = languages + "/half.lng";
    TfMain w;
    EXPECT_EQ(w.bPanel->lb1->text(), QString("H|36"));
    EXPECT_EQ(w.bPanel->lb2->text(), QString());                      // slot 37 is missing
    EXPECT_EQ(w.TabSheet1->p4articlelabel->text(), QString(":: ::")); // slot 61 is missing
    EXPECT_EQ(w.TabSheet1->lbalign->text(), QString("H|170: X=0  Y=0"));
    EXPECT_EQ(HelpFileName, QString("H|138"));
    for (QAction* a : w.languageMenu->actions())
        if (a->property("caption").toString() == "Full")
            w.LangItemClick(a);
    EXPECT_EQ(w.bPanel->lb2->text(), QString("F|37"));
    EXPECT_EQ(w.TabSheet1->p4articlelabel->text(), QString(":: F|61::"));
}

TEST_F(WindowTest, EmptyLanguagesFolderGivesAnEmptyMenuAndEmptyTexts) {
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    TfMain w;
    EXPECT_TRUE(w.languageMenu->actions().isEmpty());
    EXPECT_EQ(w.windowTitle(), QString());
    EXPECT_EQ(w.bPanel->lb1->text(), QString());
    EXPECT_EQ(HelpFileName, QString("nofile"));
    w.b5Click(4);
    EXPECT_EQ(env.messages(), QStringList({"Velliq 2.00\tHelp file not found"}));
}

TEST_F(WindowTest, LanguageFileNameInAnotherCaseLoadsButChecksNothing) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = env.home() + "/LANGUAGES/English.LNG";
    TfMain w;
    EXPECT_EQ(w.bPanel->lb1->text(), QString("E|36"));
    EXPECT_EQ(checkedItems(w), 0);
}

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
    cIList = "/elsewhere/summer.lst";
    Options.Enabled = false;
    TfMain w;
    const QString themes = "E|46: 1   E|47: ../advThemes/sea.vlq";
    struct Case {
        int page;
        QString panel0;
    } cases[] = {{0, themes},
                 {1, "E|50: 0   E|51: ../imgLists/summer.lst"},
                 {2, "E|127"},
                 {3, "E|44"},
                 {4, "E|62:.."}};
    for (const Case& c : cases) {
        w.showPage(c.page);
        EXPECT_EQ(w.statusPanels[0]->text(), c.panel0) << c.page;
        EXPECT_EQ(w.statusPanels[1]->text(), QString("E|54"));
    }
    w.showPage(2);
    w.TabSheet3->PCOptions->setCurrentIndex(2);
    EXPECT_EQ(w.statusPanels[0]->text(), QString("E|129"));

    w.showPage(0);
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

TEST_F(WindowTest, ResizeKeepsColumnsAndPanelsProportional) {
    scanLanguages();
    TfMain w;
    w.show();
    w.resize(628 - (w.frameGeometry().width() - w.width()), 506);
    ASSERT_EQ(w.frameGeometry().width(), 628);
    w.FormResize();
    auto* themes = w.pageAdvThemes->lvAdvanc->horizontalHeader();
    auto* lists = w.TabSheet2->lvILists->horizontalHeader();
    EXPECT_EQ(themes->sectionSize(0), 151);
    EXPECT_EQ(themes->sectionSize(1), 101);
    EXPECT_EQ(themes->sectionSize(2), 256);
    EXPECT_EQ(lists->sectionSize(2), 253);
    EXPECT_EQ(w.statusPanels[0]->width(), 324);
    EXPECT_EQ(w.statusPanels[1]->width(), 151);
    EXPECT_EQ(w.statusPanels[2]->width(), 151);
    EXPECT_EQ(w.LMDDrawEdge1->width(), 628 - 190);
    themes->resizeSection(0, 400); // a column cannot be dragged past its maximum
    EXPECT_EQ(themes->sectionSize(0), 151);
}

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
    w.setFocus();
    QTest::keyClick(&w, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 1);

    // An edit box has the focus: the window's shortcuts do not act.
    w.showPage(3);
    w.TabSheet1->edname->setFocus();
    QTest::keyClick(w.TabSheet1->edname, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(w.activePage(), 3);
    QTest::keyClick(w.TabSheet1->edname, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());

    w.pageAdvThemes->lvAdvanc->setFocus();
    w.showPage(0);
    QTest::keyClick(w.pageAdvThemes->lvAdvanc, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowTest, HelpFileMissingSaysSoFromTheSideButtonAndTheMenu) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    env.write("Driftwall/Languages/english.lng",
              env.read("Driftwall/Languages/english.lng")
                  .replace("filename=E|138", "filename=\\help\\english.html"));
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    TfMain w;
    QStringList opened;
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Ok;
                   },
                   nullptr});
    w.b5Click(4);
    w.OtherItemClick(300);
    EXPECT_EQ(env.messages(),
              QStringList({"Velliq 2.00\tHelp file not found", "Velliq 2.00\tHelp file not found"}));
    EXPECT_TRUE(opened.isEmpty());
    env.write("Driftwall/help/english.html", "<html></html>");
    w.OtherItemClick(300);
    EXPECT_EQ(opened, QStringList({env.home() + "/help/english.html"}));
    EXPECT_EQ(env.messages().size(), 2);
}

TEST_F(WindowTest, MenuCommandsByTag) {
    test::WriteLanguage(languages + "/english.lng", "English", "E|");
    scanLanguages();
    Options.LanguageFileName = languages + "/english.lng";
    TfMain w;
    ASSERT_EQ(w.fixedMenuItems.size(), 9);
    QStringList tags;
    for (QAction* a : w.fixedMenuItems)
        tags << a->data().toString() + "=" + a->text();
    EXPECT_EQ(tags, QStringList({"1=E|4", "2=E|5", "3=E|6", "10=E|13", "20=E|14", "30=E|15", "100=E|16",
                                 "200=E|17", "300=E|18"}));
    w.OtherItemClick(20);
    EXPECT_EQ(w.activePage(), 2);
    EXPECT_EQ(w.TabSheet3->PCOptions->currentIndex(), 1);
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
    EXPECT_FALSE(w.isVisible());
}

TEST_F(EnvTest, FirstRunShowsTheWindowAndLaterRunsStartInTheTray) {
    {
        DriftwallApplication app;
        ASSERT_TRUE(app.startUp());
        EXPECT_TRUE(Options.FirstRun);
        EXPECT_TRUE(app.mainWindow()->isVisible());
        app.shutDown();
    }
    env.reloadRegistry();
    ResetOptions();
    {
        DriftwallApplication app;
        ASSERT_TRUE(app.startUp());
        EXPECT_FALSE(Options.FirstRun);
        EXPECT_FALSE(app.mainWindow()->isVisible());
        EXPECT_TRUE(app.mainWindow()->windowFlags().testFlag(Qt::Tool));
        app.shutDown();
    }
}
