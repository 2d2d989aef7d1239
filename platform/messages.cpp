/*
 * Delivers messages to the log file if one is set, else to the registered presenter, else to
 * stderr. MessageBox also holds back repeats from a timer while a TimerMessageScope is active, and
 * ReportError shows the same text once per user action. Both depend on scope objects being
 * destroyed in reverse order of creation.
 */
#include "platform/messages.h"

#include "platform/env.h"

#include <QFile>

#include <cstdio>

namespace dw {

namespace {

MessagePresenter& presenter() {
    static MessagePresenter p;
    return p;
}

MessagePresenter& noticePresenter() {
    static MessagePresenter p;
    return p;
}

bool logged(const QString& text, const QString& caption);

// Backslashes are doubled first so the escapes added afterwards stay single, and "\r\n" goes
// before its parts so it yields one \n. Tabs become spaces because a tab separates caption from
// text in the log.
QString oneLine(QString s) {
    s.replace('\\', "\\\\");
    s.replace("\r\n", "\\n");
    s.replace('\n', "\\n");
    s.replace('\r', "\\n");
    s.replace('\t', ' ');
    return s;
}

} // namespace

void SetMessagePresenter(MessagePresenter p) {
    presenter() = std::move(p);
}

void SetNoticePresenter(MessagePresenter p) {
    noticePresenter() = std::move(p);
}

void Notice(const QString& text, const QString& caption, MessageIcon icon, QObject* owner) {
    if (logged(text, caption))
        return;
    if (noticePresenter()) {
        noticePresenter()(MessageRequest{text, caption, icon, owner});
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

namespace {

TimerMessageScope* g_scope = nullptr;
// A timer whose every tick says something new (a list of missing pictures) is still bounded.
constexpr qsizetype MaxRememberedTimerMessages = 1000;

void showMessage(const QString& text, const QString& caption, MessageIcon icon, QObject* owner);

} // namespace

// Scopes nest: each remembers the one before it and puts it back at its end.
TimerMessageScope::TimerMessageScope(TimerMessages& timer) : timer_(timer), outer_(g_scope) {
    g_scope = this;
}

TimerMessageScope::~TimerMessageScope() {
    g_scope = outer_;
}

bool MessageBox(const QString& text, const QString& caption, MessageIcon icon, QObject* owner) {
    TimerMessageScope* scope = g_scope;
    if (!scope) {
        showMessage(text, caption, icon, owner);
        return true;
    }
    TimerMessages& timer = scope->timer_;
    const QString key = caption + '\t' + text;
    // Drops the message, returning false, when this timer already has one open or has shown the
    // same caption and text.
    if (timer.open > 0 || timer.shown.contains(key))
        return false;
    // Past the limit new messages are still shown, just not remembered.
    if (timer.shown.size() < MaxRememberedTimerMessages)
        timer.shown.insert(key);
    ++timer.open;
    // Cleared while the message is up, so messages from other code that runs meanwhile are not
    // counted as this timer's.
    g_scope = nullptr;
    showMessage(text, caption, icon, owner);
    g_scope = scope;
    --timer.open;
    return true;
}

namespace {

// True means the message is written and goes nowhere else; if the log cannot be opened, the caller
// displays it.
bool logged(const QString& text, const QString& caption) {
    const QString log = env::value(env::MessageLog);
    if (log.isEmpty())
        return false;
    QFile f(log);
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly))
        return false;
    f.write((oneLine(caption) + '\t' + oneLine(text) + '\n').toUtf8());
    return true;
}

void showMessage(const QString& text, const QString& caption, MessageIcon icon, QObject* owner) {
    if (logged(text, caption))
        return;
    if (presenter()) {
        presenter()(MessageRequest{text, caption, icon, owner});
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

} // namespace

namespace {

struct UserAction {
    int depth = 0;
    QSet<QString> reported;
};

UserAction& userAction() {
    static UserAction a;
    return a;
}

} // namespace

UserActionScope::UserActionScope() {
    ++userAction().depth;
}

UserActionScope::~UserActionScope() {
    // Only the outermost scope's end forgets the reported texts.
    if (--userAction().depth == 0)
        userAction().reported.clear();
}

void ReportError(const QString& text) {
    UserAction& a = userAction();
    if (a.depth > 0) {
        if (a.reported.contains(text))
            return;
        // Recorded before showing, so the same error arriving while the box is open is skipped
        // too.
        a.reported.insert(text);
    }
    MessageBox(text, ApplicationTitle, MessageIcon::Error);
}

} // namespace dw
