#pragma once

#include <QSet>
#include <QString>

#include <functional>

class QObject;

namespace dw {

enum class MessageIcon { None, Information, Warning, Error };

struct MessageRequest {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    QObject* owner = nullptr; // the owning window, or none
};

// Shows a message box. With DRIFTWALL_MESSAGE_LOG set, the caption and text are appended to that
// file as one line ("caption<TAB>text", line breaks written as \n) and nothing is shown.
// False when a timer's message was held back (TimerMessageScope), so what follows the box can be
// held back too.
bool MessageBox(const QString& text, const QString& caption, MessageIcon icon, QObject* owner = nullptr);

// The user interface installs the real dialog; before that, messages go to standard error.
using MessagePresenter = std::function<void(const MessageRequest&)>;
void SetMessagePresenter(MessagePresenter presenter);

// Tells the user something that needs no answer. Nothing waits for it: the caller goes on at once,
// so a notice at the start holds up neither the start nor the commands of a second start. With
// DRIFTWALL_MESSAGE_LOG set it is written there as a message is.
void Notice(const QString& text, const QString& caption, MessageIcon icon, QObject* owner = nullptr);
// The user interface installs a window that stays up without blocking; before that, notices go to
// standard error. A presenter must return at once.
void SetNoticePresenter(MessagePresenter presenter);

// The captions the system's own messages use.
inline const QString CaptionVelliq = QStringLiteral("Velliq 2.00");
inline const QString CaptionVelliqError = QStringLiteral("Velliq 2.00 Error");
inline const QString CaptionDriftwall = QStringLiteral("Driftwall v1.2");
// The application's title, the caption of the default error report.
inline const QString ApplicationTitle = QStringLiteral("Driftwall");

// The application's default handler for an error that ends a command or a timer tick. Within one
// user action (a UserActionScope) a text is reported once, however many handlers of that action
// meet the same failure (selection, focus and click of one click on a list deleted meanwhile).
void ReportError(const QString& text);

// One user action: the outermost event the window system delivers, with all it sets off.
class UserActionScope {
public:
    UserActionScope();
    ~UserActionScope();
    UserActionScope(const UserActionScope&) = delete;
    UserActionScope& operator=(const UserActionScope&) = delete;
};

// What one timer's messages have been: the texts already shown, and whether one is open.
struct TimerMessages {
    QSet<QString> shown;
    int open = 0;
};

// Marks the messages raised while it lives as those of a timer's change. Such a message is shown
// once for that timer, and not at all while a box of that timer is still open, so unattended
// ticks cannot pile boxes up. Messages outside a scope (a change the user asks for) always show;
// what runs inside an open box's own event loop is outside the scope again.
class TimerMessageScope {
public:
    explicit TimerMessageScope(TimerMessages& timer);
    ~TimerMessageScope();
    TimerMessageScope(const TimerMessageScope&) = delete;
    TimerMessageScope& operator=(const TimerMessageScope&) = delete;

private:
    friend bool MessageBox(const QString&, const QString&, MessageIcon, QObject*);
    TimerMessages& timer_;
    TimerMessageScope* outer_;
};

} // namespace dw
