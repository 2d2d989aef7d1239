#pragma once

#include "scheduler/remotecontrol.h"

#include <QObject>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace dw {

class TChangeScheduler;
class TLanguage;

// The tray icon and its menu: the everyday commands without opening the window.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    struct Window {
        std::function<void()> show;
        std::function<void()> close;
        std::function<QString(int slot)> text; // LangText of the current language
        std::function<void()> displaySettings;
    };
    // The menu belongs to `owner` (the main window).
    TrayMenu(TChangeScheduler& scheduler, Window window, QWidget* owner);

    void applyLanguage(const TLanguage& lang);
    // 0 while changing is off, 1 while it is on.
    void setIcon(int index);
    int iconIndex() const { return index_; }
    // The check marks and what can be chosen, from the settings as they are now.
    void updateStates();

    QSystemTrayIcon* TrayIcon;
    QMenu* pmtryIcon;
    QAction* pmtryIcon0; // show the window (the default item)
    QAction* next;
    QAction* pause; // checked while changing is off
    QAction* themes;
    QAction* lists;
    QAction* pmtryIcon1; // display settings
    QAction* pmtryIcon2; // exit

private:
    void runCommand(Command command);

    TChangeScheduler& scheduler_;
    TRemoteControl control_;
    QActionGroup* modes_;
    int index_ = -1;
};

} // namespace dw
