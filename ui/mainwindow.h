#pragma once

#include <QMainWindow>

class QSystemTrayIcon;
class QMenu;

namespace dw {

// The main window. It lives in the tray; closing it ends the program.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    void TrayIconDblClick();
    void AppMinimize();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();

    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* pmtryIcon = nullptr;
};

} // namespace dw
