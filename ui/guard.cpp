#include "ui/guard.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace dw {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QList<QPointer<QMessageBox>>& openNotices() {
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

} // namespace

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // Everything one event sets off, boxes it opens included, is one user action.
    const UserActionScope action;
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void InstallMessageDialogs() {
    SetMessagePresenter([](const MessageRequest& r) {
        QMessageBox box(boxIcon(r.icon), r.caption, r.text, QMessageBox::Ok, qobject_cast<QWidget*>(r.owner));
        box.exec();
    });
    SetNoticePresenter([](const MessageRequest& r) {
        // A box of its own that nothing waits for; it leaves the keyboard where the user has it.
        auto* box = new QMessageBox(boxIcon(r.icon), r.caption, r.text, QMessageBox::Ok,
                                    qobject_cast<QWidget*>(r.owner));
        box->setObjectName(QStringLiteral("Notice"));
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        openNotices().removeAll(nullptr);
        openNotices() << box;
        box->show();
    });
}

void CloseNotices() {
    for (const QPointer<QMessageBox>& box : std::exchange(openNotices(), {}))
        delete box.data();
}

} // namespace dw
