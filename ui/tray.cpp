/*
 * Offers the everyday commands from a tray icon. Show, next, pause and quit pass through
 * runCommand to the remote control, while the mode items call the scheduler directly. Options
 * holds the real state, and updateStates copies it to the menu after each of these actions and
 * whenever the menu is about to open. The items have no text until applyLanguage runs, and this
 * class does not show the icon before setIcon.
 */
#include "ui/tray.h"

#include "core/options.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "resources/icons.h"
#include "scheduler/scheduler.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/widgets.h"

#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>

namespace dw {

TrayMenu::TrayMenu(TChangeScheduler& scheduler, Window window, QWidget* owner)
    : QObject(owner), scheduler_(scheduler),
      control_(scheduler, TRemoteControl::Window{window.show, window.close, {}, window.text, {}}) {
    TrayIcon = new QSystemTrayIcon(this);
    pmtryIcon = new QMenu(owner);
    pmtryIcon->setObjectName("pmtryIcon");
    pmtryIcon0 = pmtryIcon->addAction(QString(), this, [this] { runCommand(Command::Show); });
    QFont bold = pmtryIcon0->font();
    bold.setBold(true);
    pmtryIcon0->setFont(bold); // the default item
    pmtryIcon->addSeparator();
    next = pmtryIcon->addAction(QString(), this, [this] { runCommand(Command::Next); });
    pause = pmtryIcon->addAction(QString());
    pause->setCheckable(true);
    // triggered fires on a user's choice but not on setChecked, so updateStates can set the mark
    // without running the command again.
    connect(pause, &QAction::triggered, this,
            [this](bool paused) { runCommand(paused ? Command::Pause : Command::Resume); });
    pmtryIcon->addSeparator();
    // The group is exclusive by default, so checking one mode clears the other.
    modes_ = new QActionGroup(this);
    themes = pmtryIcon->addAction(QString());
    lists = pmtryIcon->addAction(QString());
    for (QAction* a : {themes, lists}) {
        a->setCheckable(true);
        modes_->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] {
            // The switch below is a toggle, so the wanted mode is compared first: choosing the
            // mode already in force must not flip it.
            const int wanted = a == themes ? ThemeMode : ImageListMode;
            // The mode button's own switch: the other mode, shown at once if changing is on.
            if (Options.state != wanted)
                Guarded([&] { scheduler_.tbbChStateClick(); });
            // The click has already moved the check mark; this puts it back if the mode did not
            // change.
            updateStates();
        });
    }
    pmtryIcon->addSeparator();
    // The callback is copied into the lambda because the window parameter is gone once the
    // constructor returns.
    pmtryIcon1 = pmtryIcon->addAction(QString(), this, [show = window.displaySettings] {
        if (show)
            show();
        else
            OpenDisplaySettings();
    });
    pmtryIcon2 = pmtryIcon->addAction(QString(), this, [this] { runCommand(Command::Quit); });
    connect(pmtryIcon, &QMenu::aboutToShow, this, &TrayMenu::updateStates);
    TrayIcon->setContextMenu(pmtryIcon);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            runCommand(Command::Show);
    });
    updateStates();
}

void TrayMenu::runCommand(Command command) {
    const CommandReply reply = control_.run(command);
    // The commands answer a command line in English; here only a failure is worth a word.
    if (reply.exitCode != 0 && !reply.text.trimmed().isEmpty())
        MessageBox(reply.text.trimmed(), CaptionDriftwall, MessageIcon::Error);
    // Needed after a failure too: a click on pause flips its check mark before the command runs.
    updateStates();
}

void TrayMenu::updateStates() {
    pause->setChecked(!Options.Enabled);
    // Nothing would change while changing is off.
    next->setEnabled(Options.Enabled);
    themes->setChecked(Options.state == ThemeMode);
    lists->setChecked(Options.state == ImageListMode);
}

void TrayMenu::applyLanguage(const TLanguage& lang) {
    const auto& t = lang.LangText;
    TrayIcon->setToolTip(lang.MainCaption);
    pmtryIcon0->setText(NoAccel(t[7]));
    pmtryIcon1->setText(NoAccel(t[8]));
    pmtryIcon2->setText(NoAccel(t[9]));
    next->setText(NoAccel(t[570]));
    pause->setText(NoAccel(t[571]));
    themes->setText(NoAccel(t[572]));
    lists->setText(NoAccel(t[573]));
}

void TrayMenu::setIcon(int index) {
    index_ = index;
    TrayIcon->setIcon(TrayIconImage(index));
    // Shown even while no tray is there: the icon docks in a tray that starts later.
    TrayIcon->show();
    updateStates();
}

} // namespace dw
