#pragma once

#include "platform/errors.h"
#include "platform/messages.h"

#include <QApplication>

#include <exception>
#include <utility>

namespace dw {

// Runs a command or a timer tick; an error ends it and reaches the application's default report,
// as the system's failures do. Nothing is undone.
template <typename F> bool Guarded(F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const Error& e) {
        ReportError(e.text());
    } catch (const std::exception& e) {
        ReportError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// The last net under every event the window system delivers (a drop, a click, a key, a timer, a
// socket's data): an error that a handler let through is reported like a command's, and the
// program goes on instead of ending with the desktop not restored.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the system's message boxes as real dialogs, and its notices as boxes that do not block.
void InstallMessageDialogs();
// Closes the notices still open, before the application goes.
void CloseNotices();

} // namespace dw
