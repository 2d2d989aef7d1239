#include "ui/guard.h"

#include <QMessageBox>
#include <QWidget>

namespace dw {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // Everything one event sets off, boxes it opens included, is one user action.
    const UserActionScope action;
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void InstallMessageDialogs() {
    SetMessagePresenter([](const MessageRequest& r) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (r.icon) {
        case MessageIcon::Information:
            icon = QMessageBox::Information;
            break;
        case MessageIcon::Warning:
            icon = QMessageBox::Warning;
            break;
        case MessageIcon::Error:
            icon = QMessageBox::Critical;
            break;
        case MessageIcon::None:
            break;
        }
        QMessageBox box(icon, r.caption, r.text, QMessageBox::Ok, qobject_cast<QWidget*>(r.owner));
        box.exec();
    });
}

} // namespace dw
