#include "ui/mainwindow.h"

#include "core/options.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace dw {

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) { FormCreate(); }

TfMain::~TfMain() = default;

void TfMain::FormCreate() {
    setWindowTitle("Driftwall");
    setMinimumSize(628, 506);
    resize(628, 506);
    pmtryIcon = new QMenu(this);
    pmtryIcon->addAction("Show", this, &TfMain::TrayIconDblClick);
    pmtryIcon->addAction("Exit", this, &TfMain::close);
    TrayIcon = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DesktopIcon), this);
    TrayIcon->setContextMenu(pmtryIcon);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            TrayIconDblClick();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
}

void TfMain::TrayIconDblClick() {
    showNormal();
    raise();
    activateWindow();
}

void TfMain::AppMinimize() { hide(); }

void TfMain::closeEvent(QCloseEvent* event) {
    event->accept();
    QApplication::quit();
}

} // namespace dw
