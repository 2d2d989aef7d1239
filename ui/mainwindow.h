#pragma once

#include "core/rowmodel.h"
#include "platform/messages.h"
#include "scheduler/scheduler.h"
#include "scheduler/screenwatch.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace dw {

class BuilderPage;
class CaptionStrip;
class GlyphButton;
class ImageListsController;
class ImageListsPage;
class OptionsPage;
class ReportPage;
class SidePanel;
class TLanguage;
class ThemeCommands;
class ThemesPage;
class TrayMenu;

// The main window: a frame around the five pages, with the tool bar, side panel, status bar,
// menus and tray icon. It lives in the tray; closing it ends the program.
class TfMain : public QMainWindow, public SwitchDisplay {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // --- localisation
    void ApplyLanguage();
    void LangItemClick(QAction* item);
    TLanguage& Language() { return *language_; }

    // --- window
    void FormShow();
    void FormResize();
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void OtherItemClick(int tag);
    void b5Click(int tag);
    void UpdateStatusBar();
    void Timer1Timer();
    void Timer2Timer();
    // The change timers' ticks; their messages do not pile up (one box per distinct message).
    void Timer3Timer();
    void Timer4Timer();
    void TrayIconDblClick();
    void AppMinimize();
    // Whether a tray holds the icon, so that hiding the window leaves a way back to it.
    bool trayAvailable() const;
    void AppRestore();
    void OpenHelpFile();
    void prepBBackClick();
    // The page shown, as the side buttons show them.
    void showPage(int page) override;
    int activePage() const;
    // Gives the keyboard to the page shown, as showPage does.
    void focusPage(int page);

    // Hover texts: hold the status bar on a control's text while the mouse rests on it.
    void hoverEnter(const QString& text);
    void hoverLeave();
    bool hoverHold() const { return timer1Tag_ == 1; }
    // Timer1's Tag: while paused, the periodic refresh leaves the status bar as a command set it.
    void setStatusRefreshPaused(bool paused) { timer1Tag_ = paused ? 1 : 0; }
    // prepBBack's Tag: the page Back returns to.
    void setBackPage(int page) { prepBBackTag_ = page; }

    // --- switches (drawn for the scheduler)
    void setTrayIcon(int index) override;
    void setOnOffGlyph(const QString& resource) override;
    void setModeGlyph(const QString& resource) override;
    void setCheckMarks(bool enabled) override;
    void setModeStatus(int langText) override;
    void repaintOnOff() override;
    void pictureSkipped(const QString& picture, const QString& reason) override;
    // The desktop's display settings; says so when no settings program is there.
    void openDisplaySettings();
    int trayIconIndex() const;

    // The lists view's header click: sort column and direction, stored in the settings.
    void lvIListsColumnClick(int column);

    // Calls into the options page and the about window; those fill them in.
    void LoadOptionsPage();
    void SaveOptionsPage();
    std::function<void()> loadOptionsPage;
    std::function<void()> saveOptionsPage;
    std::function<void()> showAbout;
    std::function<void()> aboutTexts;
    // A line under the caption in the tray icon's tooltip (why themes are paused), empty for none;
    // and what follows the options page storing the settings.
    std::function<QString()> trayNote;
    std::function<void()> optionsStored;
    void RefreshTrayToolTip();

    // --- what tests and the rest of the program reach
    RowModel lvAdvancModel{3};
    RowModel lvIListsModel{3};
    RowModel lvILFilesModel{2};
    TChangeScheduler& scheduler() { return *scheduler_; }

    QWidget* MainToolBar;
    QToolButton* tbbOnOff;
    QToolButton* tbbChState;
    QFrame* LMDDrawEdge1;
    QToolButton* bOK;
    QMenu* tbbONOFFPM;
    QAction* tbbONOFFPM1;
    QAction* tbbONOFFPM2;
    QAction* tbbONOFFPM00 = nullptr;
    QAction* tbbONOFFPM01 = nullptr;
    CaptionStrip* LMDGlyphLabel5;
    SidePanel* bPanel;
    QStackedWidget* PageControl;
    ThemesPage* pageAdvThemes;
    ImageListsPage* TabSheet2;
    ImageListsController* imageLists = nullptr; // the commands of TabSheet2, owned
    OptionsPage* TabSheet3;
    BuilderPage* TabSheet1;
    ReportPage* TabSheet4;
    ThemeCommands* themeCommands = nullptr;
    QWidget* StatusBar;
    std::array<QLabel*, 3> statusPanels{};
    QMenu* languageMenu = nullptr;
    QList<QAction*> fixedMenuItems; // the nine items with tags
    TrayMenu* tray = nullptr;
    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
    QTimer Timer4;
    QString ReportedThemeName;

    // The creation order, for tests: each step appends its name when it runs.
    QStringList creationLog;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildToolBar();
    void buildStatusBar();
    void buildMainMenu();
    void applyMenuTexts();
    void watchHover(QWidget* w);
    template <typename F> void creationStep(const char* name, F&& step);
    // Centred on the screen at the first show; the minimum counts the frame in.
    void placeWindow();
    void centre();
    void fitFrame();
    // The status panels laid out again for their texts.
    void fitStatusPanels();

    std::unique_ptr<TLanguage> language_;
    std::unique_ptr<QtChangeTimer> changeTimer3_;
    std::unique_ptr<QtChangeTimer> changeTimer4_;
    std::unique_ptr<TChangeScheduler> scheduler_;
    std::unique_ptr<ScreenWatch> screenWatch_;
    TimerMessages timer3Messages_;
    TimerMessages timer4Messages_;
    int timer1Tag_ = 0;
    int prepBBackTag_ = 0;
    bool menuBuilt_ = false;
    bool placed_ = false;
    QSize frame_{0, 0};   // the frame last seen around the window
    bool framed_ = false; // the frame has been seen
};

} // namespace dw
