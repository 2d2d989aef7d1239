#include "ui/mainwindow.h"

#include "core/options.h"
#include "core/resolutionagent.h"
#include "imagelists/ilists.h"
#include "imagelists/listcommands.h"
#include "platform/desktops/desktoptexts.h"
#include "platform/files.h"
#include "platform/lockscreen.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "resources/icons.h"
#include "themes/advThemesUnit.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/pages/builderpage.h"
#include "ui/pages/imagelistscontroller.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/pages/optionspage.h"
#include "ui/pages/reportpage.h"
#include "ui/pages/themecommands.h"
#include "ui/pages/themespage.h"
#include "ui/sidepanel.h"
#include "ui/tray.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

#include <map>
#include <xcb/xcb.h>

namespace dw {

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("fMain");
    // Given the keyboard on the pages without a list, so that the page shortcuts work there, but
    // never by a click or Tab: a click that handed it the focus would take it from the list, and
    // the list's commands would go off under the pointer before the click is complete.
    setFocusPolicy(Qt::NoFocus);
    setWindowIcon(AppIcon());
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    buildToolBar();
    v->addWidget(MainToolBar);
    LMDGlyphLabel5 = new CaptionStrip(central);
    v->addWidget(LMDGlyphLabel5);

    auto* h = new QHBoxLayout();
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    bPanel = new SidePanel(central);
    h->addWidget(bPanel);
    PageControl = new QStackedWidget(central);
    pageAdvThemes = new ThemesPage(&lvAdvancModel);
    TabSheet2 = new ImageListsPage(&lvIListsModel, &lvILFilesModel);
    TabSheet3 = new OptionsPage();
    TabSheet1 = new BuilderPage();
    TabSheet4 = new ReportPage();
    PageControl->addWidget(pageAdvThemes);
    PageControl->addWidget(TabSheet2);
    PageControl->addWidget(TabSheet3);
    PageControl->addWidget(TabSheet1);
    PageControl->addWidget(TabSheet4);
    h->addWidget(PageControl, 1);
    v->addLayout(h, 1);
    setCentralWidget(central);
    buildStatusBar();

    const QVector<QIcon> images = ListViewImages();
    for (RowModel* m : {&lvAdvancModel, &lvIListsModel, &lvILFilesModel})
        m->setImageList(images);
    // The designed smallest window, 628 x 506 outside (menu and status bar included); the frame
    // the window manager adds is taken off when the window shows.
    setMinimumSize(628, 506);
    resize(628, 506);

    changeTimer3_ = std::make_unique<QtChangeTimer>(&Timer3);
    changeTimer4_ = std::make_unique<QtChangeTimer>(&Timer4);
    scheduler_ = std::make_unique<TChangeScheduler>(lvAdvancModel, lvIListsModel, lvILFilesModel, *this,
                                                    *changeTimer3_, *changeTimer4_);
    tray = new TrayMenu(*scheduler_,
                        {[this] { TrayIconDblClick(); }, [this] { close(); },
                         [this](int slot) {
                             return language_ ? language_->LangText[std::size_t(slot)] : QString();
                         },
                         [this] { openDisplaySettings(); }},
                        this);

    TabSheet3->host = {[this] { return activePage(); },
                       [this](int page) {
                           if (page >= 0 && page < PageControl->count())
                               showPage(page);
                       },
                       [this] {
                           scheduler_->SetTimerIntervals();
                           if (optionsStored)
                               optionsStored();
                       }};
    loadOptionsPage = [this] {
        TabSheet3->LoadOptionsPage();
    };
    saveOptionsPage = [this] {
        TabSheet3->SaveOptionsPage();
    };

    // Commands of the frame.
    connect(tbbOnOff, &QToolButton::clicked, this, [this] { Guarded([&] { scheduler_->tbbOnOffClick(); }); });
    connect(tbbONOFFPM2, &QAction::triggered, this,
            [this] { Guarded([&] { scheduler_->tbbONOFFPM2Click(); }); });
    connect(tbbChState, &QToolButton::clicked, this,
            [this] { Guarded([&] { scheduler_->tbbChStateClick(); }); });
    connect(bOK, &QToolButton::clicked, this, [this] {
        Guarded([&] {
            SaveOptionsPage();
            LoadOptionsPage();
            AppMinimize();
        });
    });
    for (GlyphButton* b : bPanel->buttons()) {
        connect(b, &QToolButton::clicked, this, [this, b] { Guarded([&] { b5Click(SidePanel::tag(b)); }); });
        b->installEventFilter(this);
    }
    for (GlyphButton* b : pageAdvThemes->buttons())
        watchHover(b);
    for (GlyphButton* b : TabSheet2->buttons())
        watchHover(b);
    watchHover(tbbOnOff);
    watchHover(tbbChState);
    watchHover(bOK);
    watchHover(TabSheet4->prepBBack);
    watchHover(TabSheet1->bcreate);
    connect(TabSheet4->prepBBack, &QToolButton::clicked, this, &TfMain::prepBBackClick);
    connect(TabSheet3->PCOptions, &QTabWidget::currentChanged, this, [this] {
        if (!hoverHold())
            UpdateStatusBar();
    });
    connect(pageAdvThemes->lvAdvanc->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { Guarded([&] { lvAdvancColumnClick(lvAdvancModel, col); }); });
    connect(TabSheet2->lvILists->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { Guarded([&] { lvIListsColumnClick(col); }); });
    imageLists = new ImageListsController(
        *TabSheet2, lvIListsModel, lvILFilesModel,
        ImageListsController::Host{[this]() -> const TLanguage& { return *language_; },
                                   [this] { scheduler_->SwitchOnImageListMode(); },
                                   [this](const QString& text) { statusPanels[0]->setText(text); },
                                   [this](int key, Qt::KeyboardModifiers modifiers) {
                                       return FormKeyDown(key, modifiers);
                                   }});

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] { Guarded([&] { Timer1Timer(); }); });
    Timer2.setInterval(200);
    connect(&Timer2, &QTimer::timeout, this, [this] { Guarded([&] { Timer2Timer(); }); });
    connect(&Timer3, &QTimer::timeout, this, [this] {
        if (changeTimer3_->tick())
            Timer3Timer();
    });
    connect(&Timer4, &QTimer::timeout, this, [this] {
        if (changeTimer4_->tick())
            Timer4Timer();
    });

    FormCreate();
    themeCommands = new ThemeCommands(*this);
    TabSheet1->setContext(
        language_.get(), &lvAdvancModel,
        [] { return RAgent ? QSize(RAgent->ScreenSize().first, RAgent->height()) : VirtualScreenSize(); },
        [this](int page) { showPage(page); });
    // Timer1 and Timer2 only refresh what the window shows: they run while it is shown.
}

TfMain::~TfMain() {
    // The page's commands reach the models and the scheduler: they go first.
    delete imageLists;
    imageLists = nullptr;
    // The commands watch the views, which outlive the rows they show while the window goes.
    delete themeCommands;
    themeCommands = nullptr;
}

void TfMain::buildToolBar() {
    MainToolBar = new QWidget(this);
    MainToolBar->setObjectName("MainToolBar");
    MainToolBar->setFixedHeight(38);
    auto* h = new QHBoxLayout(MainToolBar);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(0);
    tbbOnOff = new QToolButton(MainToolBar);
    tbbOnOff->setObjectName("tbbOnOff");
    // Tab reaches the tool buttons; a click leaves the keyboard with the page.
    tbbOnOff->setFocusPolicy(Qt::TabFocus);
    tbbOnOff->setAutoRaise(true);
    tbbOnOff->setFixedSize(60, 34);
    tbbOnOff->setIconSize(QSize(32, 32));
    tbbOnOff->setPopupMode(QToolButton::MenuButtonPopup);
    tbbONOFFPM = new QMenu(tbbOnOff);
    QMenu* on = tbbONOFFPM->addMenu(QString());
    tbbONOFFPM1 = on->menuAction();
    tbbONOFFPM1->setCheckable(true);
    tbbONOFFPM2 = tbbONOFFPM->addAction(QString());
    tbbONOFFPM2->setCheckable(true);
    tbbOnOff->setMenu(tbbONOFFPM);
    h->addWidget(tbbOnOff);
    h->addSpacing(10);
    tbbChState = new QToolButton(MainToolBar);
    tbbChState->setObjectName("tbbChState");
    tbbChState->setFocusPolicy(Qt::TabFocus);
    tbbChState->setAutoRaise(true);
    tbbChState->setFixedSize(36, 34);
    tbbChState->setIconSize(QSize(32, 32));
    h->addWidget(tbbChState);
    h->addSpacing(10);
    LMDDrawEdge1 = new QFrame(MainToolBar);
    LMDDrawEdge1->setObjectName("LMDDrawEdge1");
    // Only a spacer that keeps the OK button at the right: drawn sunken it looked like an entry.
    LMDDrawEdge1->setFrameShape(QFrame::NoFrame);
    LMDDrawEdge1->setFixedHeight(30);
    h->addWidget(LMDDrawEdge1);
    h->addStretch(1);
    bOK = new QToolButton(MainToolBar);
    bOK->setObjectName("bOK");
    bOK->setFocusPolicy(Qt::TabFocus);
    bOK->setAutoRaise(true);
    bOK->setFixedSize(60, 34);
    bOK->setText(":ok.");
    h->addWidget(bOK);
}

namespace {

// The three status panels side by side at their designed widths; what does not fit is cut off at
// the window's edge instead of pushing the panels over each other. A panel whose text is longer
// than its width borrows the room the others do not need (the empty third panel first), so the
// longer hints and names of every language show whole at the smallest window.
class StatusPanels : public QWidget {
public:
    explicit StatusPanels(QWidget* parent) : QWidget(parent) {}
    QSize sizeHint() const override {
        const QLabel* first = findChild<QLabel*>();
        return QSize(100, first ? first->sizeHint().height() + 2 : 20);
    }
    void setDesignedWidth(QLabel* panel, int width) { panel->setProperty(kDesigned, width); }
    void place() {
        const QList<QLabel*> panels = findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        std::vector<int> width, need;
        for (QLabel* l : panels) {
            const QVariant designed = l->property(kDesigned);
            width.push_back(designed.isValid() ? designed.toInt() : l->width());
            const int text = l->text().isEmpty() ? 0 : l->fontMetrics().horizontalAdvance(l->text());
            need.push_back(text + 2 * l->frameWidth() + 2 * l->margin() + 2 * kPadding);
        }
        for (std::size_t i = 0; i < width.size(); ++i) {
            for (std::size_t j = width.size(); j-- > 0 && need[i] > width[i];) {
                if (j == i)
                    continue;
                const int spare = width[j] - std::max(need[j], kLeast);
                if (spare <= 0)
                    continue;
                const int lent = std::min(spare, need[i] - width[i]);
                width[j] -= lent;
                width[i] += lent;
            }
        }
        int x = 0;
        for (std::size_t i = 0; i < width.size(); ++i) {
            panels[i]->setGeometry(x, 1, width[i], height() - 2);
            x += width[i] + 2;
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* e) override {
        // A panel's new text asks for a new layout.
        if (e->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(e);
    }

private:
    static constexpr const char* kDesigned = "designedWidth";
    static constexpr int kPadding = 3; // room for the label's own indent
    static constexpr int kLeast = 16;  // a panel never shrinks below this
};

} // namespace

void TfMain::buildStatusBar() {
    auto* panels = new StatusPanels(this);
    StatusBar = panels;
    StatusBar->setObjectName("StatusBar");
    for (auto& p : statusPanels) {
        p = new QLabel(StatusBar);
        p->setObjectName("StatusPanel");
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setTextFormat(Qt::PlainText);
        p->resize(150, 18);
    }
    statusBar()->addWidget(StatusBar, 1);
    statusBar()->setSizeGripEnabled(true);
}

template <typename F> void TfMain::creationStep(const char* name, F&& step) {
    creationLog << QString::fromLatin1(name);
    // A failing step is reported; the later steps still run, since the timers, the start-up change
    // and the hidden start are what the rest of the program relies on.
    Guarded(std::forward<F>(step));
}

void TfMain::FormCreate() {
    creationStep("builder defaults", [&] {
        TabSheet1->BackgroundPicture.clear();
        TabSheet1->lastMousePos = QPoint(0, 0);
    });
    creationStep("tray icon", [&] { setTrayIcon(Options.Enabled ? 1 : 0); });
    creationStep("builder controls", [&] {
        TabSheet1->cbquality->setCurrentIndex(4);
        TabSheet1->bcreate->setEnabled(false);
    });
    creationStep("on sub-items", [&] {
        QMenu* on = tbbONOFFPM1->menu();
        tbbONOFFPM00 =
            on->addAction(QString(), this, [this] { Guarded([&] { scheduler_->SwitchOnThemeMode(); }); });
        tbbONOFFPM01 =
            on->addAction(QString(), this, [this] { Guarded([&] { scheduler_->SwitchOnImageListMode(); }); });
    });
    creationStep("language", [&] { language_ = std::make_unique<TLanguage>(Options.LanguageFileName); });
    if (!language_)
        language_ = std::make_unique<TLanguage>(QString());
    creationStep("apply language", [&] { ApplyLanguage(); });
    creationStep("switch glyphs", [&] {
        setOnOffGlyph(Options.Enabled ? "IDB_BITMAP19" : "IDB_BITMAP20");
        setCheckMarks(Options.Enabled);
        setModeGlyph(Options.state == ImageListMode ? "IDB_BITMAP3" : "IDB_BITMAP2");
    });
    creationStep("page glyphs", [&] {
        bPanel->setGlyphs();
        pageAdvThemes->setGlyphs();
        TabSheet2->setListGlyphs();
    });
    creationStep("theme list", [&] {
        lvAdvancModel.clear();
        const RowModel::UpdateBracket bracket(lvAdvancModel);
        ScanThemeFolder(lvAdvancModel, ProgramDir + "/advThemes");
    });
    creationStep("theme sort", [&] { RestoreThemeSort(lvAdvancModel); });
    creationStep("image lists", [&] {
        lvIListsModel.clear();
        const RowModel::UpdateBracket bracket(lvIListsModel);
        ScanListFolder(lvIListsModel, ProgramDir + "/imgLists");
    });
    creationStep("list sort", [&] {
        lvIListsColumnClick(lvIListsModel.sortState().prepareRestore(Options.lvIListsSortType));
    });
    creationStep("pictures", [&] {
        FillPictureView(lvILFilesModel, lvIListsModel, lvIListsModel.firstSelected());
        TabSheet2->setPictureGlyphs();
    });
    creationStep("timers", [&] { scheduler_->SetTimerIntervals(); });
    creationStep("start-up change", [&] { scheduler_->StartupChange(); });
    screenWatch_ = std::make_unique<ScreenWatch>([this] {
        const TimerMessageScope scope(timer4Messages_);
        Guarded([&] { scheduler_->ScreensChanged(); });
    });
    UpdateStatusBar();
}

void TfMain::lvIListsColumnClick(int column) {
    Options.lvIListsSortType = SortListsByColumn(lvIListsModel, column);
}

// ---------------------------------------------------------------------------------------------
// Localisation

void TfMain::buildMainMenu() {
    QMenuBar* bar = menuBar();
    const QVector<QIcon> images = MainMenuImages();
    auto item = [&](QMenu* menu, int tag, int image) {
        QAction* a = menu->addAction(images.value(image), QString());
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { Guarded([&] { OtherItemClick(tag); }); });
        fixedMenuItems << a;
    };
    QMenu* m0 = bar->addMenu(QString());
    item(m0, 1, 0);
    item(m0, 2, 1);
    item(m0, 3, 2);
    QMenu* m1 = bar->addMenu(QString());
    item(m1, 10, 3);
    item(m1, 20, 4);
    item(m1, 30, 5);
    languageMenu = bar->addMenu(QString());
    for (const auto& lang : Options.LanguageCatalogue) {
        QAction* a = languageMenu->addAction(QString());
        if (!lang->Flag.isNull())
            a->setIcon(QIcon(QPixmap::fromImage(lang->Flag)));
        a->setCheckable(true);
        a->setProperty("caption", lang->Name);
        a->setText(NoAccel(lang->Name));
        connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { LangItemClick(a); }); });
    }
    QMenu* m3 = bar->addMenu(QString());
    item(m3, 100, 6);
    item(m3, 200, 7);
    item(m3, 300, 8);
    menuBuilt_ = true;
}

void TfMain::applyMenuTexts() {
    const auto& t = language_->LangText;
    const QList<QAction*> tops = menuBar()->actions();
    for (int i = 0; i < tops.size() && i < 4; ++i)
        tops[i]->setText(NoAccel(t[i]));
    const int texts[] = {4, 5, 6, 13, 14, 15, 16, 17, 18};
    for (int i = 0; i < fixedMenuItems.size(); ++i)
        fixedMenuItems[i]->setText(NoAccel(t[texts[i]]));
    const QList<QAction*> langs = languageMenu->actions();
    for (int i = 0; i < langs.size() && i < int(Options.LanguageCatalogue.size()); ++i)
        langs[i]->setChecked(Options.LanguageCatalogue[std::size_t(i)]->Path == Options.LanguageFileName);
}

void TfMain::RefreshTrayToolTip() {
    const QString note = trayNote ? trayNote() : QString();
    tray->TrayIcon->setToolTip(note.isEmpty() ? language_->MainCaption : language_->MainCaption + '\n' + note);
}

void TfMain::ApplyLanguage() {
    const TLanguage& L = *language_;
    const auto& t = L.LangText;
    // A copy: the desktop's messages outlive the window (the restore at exit).
    std::map<int, QString> desktopTexts;
    for (int slot = DtUnreachable; slot <= DtLastSlot; ++slot)
        desktopTexts[slot] = t[std::size_t(slot)];
    for (int slot : {LsNotSet, LsNotRestored})
        desktopTexts[slot] = t[std::size_t(slot)];
    SetDesktopTextSource([desktopTexts](int slot) {
        const auto it = desktopTexts.find(slot);
        return it == desktopTexts.end() ? QString() : it->second;
    });
    ApplyLocale(t[577]);
    // The dates in the language's format (the sort reads them in it).
    for (int i = 0; i < lvAdvancModel.count(); ++i)
        lvAdvancModel.setSubItem(i, 0, ThemeDateText(lvAdvancModel.subItem(i, 1)));
    setWindowTitle(L.MainCaption);
    tray->applyLanguage(L);
    RefreshTrayToolTip();
    if (!menuBuilt_)
        buildMainMenu();
    applyMenuTexts();

    tbbOnOff->setToolTip(t[29]);
    tbbChState->setToolTip(t[31]);
    bOK->setToolTip(t[28]);
    bOK->setText(t[578].isEmpty() ? QStringLiteral(":ok.") : NoAccel(t[578]));
    tbbONOFFPM1->setText(NoAccel(t[32]));
    tbbONOFFPM2->setText(NoAccel(t[33]));
    if (tbbONOFFPM00)
        tbbONOFFPM00->setText(NoAccel(t[34]));
    if (tbbONOFFPM01)
        tbbONOFFPM01->setText(NoAccel(t[35]));
    LMDGlyphLabel5->setText("  " + t[10]);
    const QList<QLabel*> labels = {bPanel->lb1, bPanel->lb2, bPanel->lb3, bPanel->lb4, bPanel->lb5};
    const QList<GlyphButton*> side = bPanel->buttons();
    for (int i = 0; i < 5; ++i) {
        labels[i]->setText(t[36 + i]);
        SidePanel::setTag(side[i], i);
        // Read out as the label under it reads, with its hover text to say more.
        side[i]->setAccessibleName(t[36 + i]);
        side[i]->setAccessibleDescription(t[41 + i]);
    }
    HelpFileName = t[138];

    pageAdvThemes->applyLanguage(L, RecycledThemesExist());
    TabSheet2->applyLanguage(L, RecycledListsExist());
    imageLists->applyLanguage();
    imageLists->updateRemoveButton();
    TabSheet4->applyLanguage(L);
    const QSize screen = RAgent ? QSize(RAgent->ScreenSize().first, RAgent->height()) : VirtualScreenSize();
    TabSheet1->applyLanguage(L, screen.width(), screen.height());
    TabSheet3->applyLanguage(L);
    // The screen-size line is kept in the current language too, not only when the window shows.
    TabSheet3->plb3->setText(
        t[126] + ": " +
        (RAgent ? RAgent->ScreenSizeText() : QString("%1x%2").arg(screen.width()).arg(screen.height())));
    if (aboutTexts)
        aboutTexts();
    // A link that only holds a place leads nowhere: not offered.
    for (QAction* a : fixedMenuItems)
        if (a->data().toInt() == 200)
            a->setVisible(!IsPlaceholderLink(Links[0]));
    pageAdvThemes->padvbDownload->setVisible(!IsPlaceholderLink(Links[1]));
    TabSheet2->pilbDownload->setVisible(!IsPlaceholderLink(Links[2]));
    NameButtonsByHint(this);
    for (QSizeGrip* grip : statusBar()->findChildren<QSizeGrip*>())
        grip->setAccessibleName(t[576]);
    if (!hoverHold())
        UpdateStatusBar();
}

void TfMain::LangItemClick(QAction* item) {
    const QString caption = item->property("caption").toString();
    for (const auto& lang : Options.LanguageCatalogue) {
        if (lang->Name == caption) {
            Options.LanguageFileName = lang->Path;
            language_->Load(lang->Path);
            ApplyLanguage();
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Window

void TfMain::FormShow() {
    const QString size =
        RAgent ? RAgent->ScreenSizeText()
               : QString("%1x%2").arg(VirtualScreenSize().width()).arg(VirtualScreenSize().height());
    TabSheet3->plb3->setText(language_->LangText[126] + ": " + size);
    LoadOptionsPage();
    // A window that comes up takes the keys where its page wants them, not on the first tool button.
    focusPage(activePage());
}

void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!Timer1.isActive()) {
        Timer2Timer();
        Timer1.start();
        Timer2.start();
    }
    if (!event->spontaneous()) {
        placeWindow();
        FormShow();
        // The page's list takes the keyboard when the window comes up, as after a change of page;
        // otherwise the first tool button would, and the page shortcuts would not reach the window.
        QWidget* f = focusWidget();
        if (!f || f == this || qobject_cast<QToolButton*>(f)) {
            if (activePage() == 0)
                pageAdvThemes->lvAdvanc->setFocus();
            else if (activePage() == 1)
                TabSheet2->lvILists->setFocus();
        }
    }
}

void TfMain::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Hidden in the tray, nothing of ours wakes up until a change is due.
    if (!isVisible()) {
        Timer1.stop();
        Timer2.stop();
    }
}

void TfMain::placeWindow() {
    if (!placed_) {
        placed_ = true;
        centre();
    }
    fitFrame();
    // The platform adds its frame after the show event.
    QTimer::singleShot(0, this, &TfMain::fitFrame);
}

void TfMain::centre() {
    if (const QScreen* s = screen()) {
        const QSize outer = size() + frame_;
        const QPoint at = s->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2);
        // move() places the frame by the widget's own idea of it, which is stale when the window
        // manager came after the window was mapped; the platform window's is not.
        const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        const QPoint stale = geometry().topLeft() - frameGeometry().topLeft();
        move(at + QPoint(m.left(), m.top()) - stale);
    }
}

void TfMain::fitFrame() {
    // The window manager's frame is known only some time after the window shows: the designed
    // minimum is an outer size. When the frame first appears around the window as it opened, the
    // window takes the designed outer size and is centred again.
    if (!placed_)
        return;
    const QWindow* w = windowHandle();
    const QMargins m = w ? w->frameMargins() : QMargins();
    const QSize frame(m.left() + m.right(), m.top() + m.bottom());
    if (frame == frame_)
        return;
    const bool first = !framed_ && !frame.isEmpty();
    const bool designedSize = size() == QSize(628, 506) - frame_;
    frame_ = frame;
    setMinimumSize(628 - frame.width(), 506 - frame.height());
    if (first) {
        framed_ = true;
        if (designedSize)
            resize(QSize(628, 506) - frame);
        centre();
    }
}

bool TfMain::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // An X window manager announces the frame it puts around the window in a property, and Qt
    // passes that on to no one: look at the frame again once Qt has taken the property in.
    if (eventType == "xcb_generic_event_t") {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & ~0x80) == XCB_PROPERTY_NOTIFY)
            QTimer::singleShot(0, this, &TfMain::fitFrame);
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

void TfMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    fitFrame();
}

void TfMain::FormResize() {
    const int W = frameGeometry().width();
    const int lists[] = {150, 100, 250};
    const int panels[] = {320, 150, 150};
    for (int c = 0; c < 3; ++c) {
        TabSheet2->lvILists->setColumnWidthAndMax(c, W * lists[c] / 620);
        static_cast<StatusPanels*>(StatusBar)->setDesignedWidth(statusPanels[std::size_t(c)],
                                                                W * panels[c] / 620);
    }
    fitStatusPanels();
    LMDDrawEdge1->setFixedWidth(std::max(0, W - 190));
}

void TfMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fitFrame();
    FormResize();
}

bool TfMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // A key reaches the window when the focused field has no use for it, so the window's keys
    // work wherever the focus is; an open drop-down keeps Esc for closing itself.
    if (QApplication::activePopupWidget())
        return false;
    if (key == Qt::Key_Escape) {
        // Esc first stops a running picture import; what it read so far is kept.
        if (imageLists && imageLists->stopImports())
            return true;
        SaveOptionsPage();
        AppMinimize();
        return true;
    }
    if (modifiers & Qt::ControlModifier) {
        const int pages[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4};
        for (int i = 0; i < 4; ++i)
            if (key == pages[i]) {
                b5Click(i); // b5, b4, b3, b2 carry the tags 0 to 3
                return true;
            }
    }
    return false;
}

void TfMain::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

void TfMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable())
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            AppMinimize();
        });
}

void TfMain::closeEvent(QCloseEvent* event) {
    // What the options page shows is kept, as OK keeps it; storing it refreshes the start-up entry.
    SaveOptionsPage();
    event->accept();
    QCoreApplication::quit();
}

void TfMain::OtherItemClick(int tag) {
    switch (tag) {
    case 1:
        openDisplaySettings();
        break;
    case 2:
        SaveOptionsPage();
        AppMinimize();
        break;
    case 3:
        close();
        break;
    case 10:
    case 20:
    case 30:
        showPage(2);
        TabSheet3->PCOptions->setCurrentIndex(tag / 10 - 1);
        break;
    case 100:
        if (showAbout)
            showAbout();
        break;
    case 200:
        ShellOpen(Links[0]);
        break;
    case 300:
        OpenHelpFile();
        break;
    default:
        break;
    }
}

void TfMain::b5Click(int tag) {
    if (tag <= 3)
        showPage(tag);
    else
        OpenHelpFile();
}

void TfMain::showPage(int page) {
    PageControl->setCurrentIndex(page);
    focusPage(page);
    if (!hoverHold())
        UpdateStatusBar();
}

void TfMain::focusPage(int page) {
    // The page's list takes the keyboard, or the window itself, so that the page shortcuts go on
    // working after a change of page; the builder starts in its first field.
    if (page == 0)
        pageAdvThemes->lvAdvanc->setFocus();
    else if (page == 1)
        TabSheet2->lvILists->setFocus();
    else if (page == 3)
        TabSheet1->foeffile->lineEdit()->setFocus();
    else
        setFocus();
}

int TfMain::activePage() const {
    return PageControl->currentIndex();
}

void TfMain::OpenHelpFile() {
    const QString path = ProgramDir + BackslashesToSlashes(language_->LangText[138]);
    const ShellResult r = ShellOpen(path);
    if (r == ShellResult::FileNotFound)
        MessageBox("Help file not found", CaptionVelliq, MessageIcon::Error, this);
    else if (r == ShellResult::Failed) // no browser or viewer for it
        MessageBox(QString(language_->LangText[432]).replace("%1", path), CaptionDriftwall,
                   MessageIcon::Warning, this);
}

void TfMain::openDisplaySettings() {
    if (!OpenDisplaySettings())
        MessageBox(language_->LangText[431], CaptionDriftwall, MessageIcon::Warning, this);
}

void TfMain::UpdateStatusBar() {
    const auto& t = language_->LangText;
    statusPanels[1]->setText(Options.state == ImageListMode ? t[55] : t[54]);
    QString text;
    switch (activePage()) {
    case 0:
        text = t[46] + ": " + QString::number(lvAdvancModel.count()) + "   " + t[47] + ": " +
               "../advThemes/" + ExtractFileName(cadvTheme);
        break;
    case 1:
        text = t[50] + ": " + QString::number(lvIListsModel.count()) + "   " + t[51] + ": " + "../imgLists/" +
               ExtractFileName(cIList);
        break;
    case 2:
        text = t[127 + std::clamp(TabSheet3->PCOptions->currentIndex(), 0, 2)];
        break;
    case 3:
        text = t[44];
        break;
    case 4:
        text = t[62] + ":.." + ReportedThemeName;
        break;
    }
    if (const QString import = imageLists ? imageLists->statusOverride() : QString(); !import.isEmpty())
        text = import;
    statusPanels[0]->setText(text);
    fitStatusPanels();
}

void TfMain::fitStatusPanels() {
    static_cast<StatusPanels*>(StatusBar)->place();
}

void TfMain::Timer1Timer() {
    if (!hoverHold())
        UpdateStatusBar();
}

void TfMain::Timer3Timer() {
    const TimerMessageScope scope(timer3Messages_);
    Guarded([&] { scheduler_->Timer3Timer(); });
}

void TfMain::pictureSkipped(const QString& picture, const QString& reason) {
    const QString text = QString(language_->LangText[429]).replace("%1", picture).replace("%2", reason);
    statusPanels[0]->setText(text);
    if (trayAvailable())
        tray->TrayIcon->showMessage(ApplicationTitle, text, QSystemTrayIcon::Warning);
}

void TfMain::Timer4Timer() {
    const TimerMessageScope scope(timer4Messages_);
    Guarded([&] { scheduler_->Timer4Timer(); });
}

void TfMain::Timer2Timer() {
    const int sel = lvILFilesModel.firstSelected();
    TabSheet2->p23articlelabel->setText(
        ".: " + language_->LangText[64] + ":.." +
        (sel >= 0 ? ExtractFileName(lvILFilesModel.caption(sel)) : QString()));
}

void TfMain::prepBBackClick() {
    UpdateStatusBar();
    showPage(prepBBackTag_);
    timer1Tag_ = 0;
}

void TfMain::hoverEnter(const QString& text) {
    timer1Tag_ = 1;
    statusPanels[0]->setText(text);
    fitStatusPanels();
}

void TfMain::hoverLeave() {
    timer1Tag_ = 0;
    UpdateStatusBar();
}

void TfMain::watchHover(QWidget* w) {
    w->installEventFilter(this);
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // The keyboard's way to a button's drop-down, as for a combo box.
        auto* b = qobject_cast<QToolButton*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (b && b->menu() && b->popupMode() != QToolButton::DelayedPopup && key == Qt::Key_Down) {
            b->showMenu();
            return true;
        }
        // Enter presses the button the keyboard is on, as Space does.
        if (b && (key == Qt::Key_Return || key == Qt::Key_Enter) && b->hasFocus()) {
            b->click();
            return true;
        }
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && event->type() == QEvent::Leave) {
            hoverLeave();
        } else if (auto* b = qobject_cast<GlyphButton*>(w); b && bPanel->buttons().contains(b)) {
            hoverEnter(language_->LangText[41 + SidePanel::tag(b)]);
        } else if (w && !w->toolTip().isEmpty()) {
            hoverEnter(w->toolTip());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMain::TrayIconDblClick() {
    showNormal();
    raise();
    activateWindow();
}

bool TfMain::trayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TfMain::AppMinimize() {
    // Without a tray a hidden window could not be reached again: it is minimised instead.
    if (trayAvailable())
        hide();
    else
        showMinimized();
}

void TfMain::AppRestore() {
    LoadOptionsPage();
    showNormal();
}

void TfMain::LoadOptionsPage() {
    if (loadOptionsPage)
        loadOptionsPage();
}

void TfMain::SaveOptionsPage() {
    if (saveOptionsPage)
        saveOptionsPage();
}

// ---------------------------------------------------------------------------------------------
// Switches

int TfMain::trayIconIndex() const {
    return tray->iconIndex();
}

void TfMain::setTrayIcon(int index) {
    tray->setIcon(index);
}

void TfMain::setOnOffGlyph(const QString& resource) {
    tbbOnOff->setIcon(QIcon(Glyph(resource)));
    tbbOnOff->setProperty("glyph", resource);
}

void TfMain::setModeGlyph(const QString& resource) {
    tbbChState->setIcon(QIcon(Glyph(resource)));
    tbbChState->setProperty("glyph", resource);
}

void TfMain::setCheckMarks(bool enabled) {
    tbbONOFFPM1->setChecked(enabled);
    tbbONOFFPM2->setChecked(!enabled);
}

void TfMain::setModeStatus(int langText) {
    statusPanels[1]->setText(language_->LangText[langText]);
    fitStatusPanels();
}

void TfMain::repaintOnOff() {
    tbbOnOff->update();
    tbbChState->update();
}

} // namespace dw
