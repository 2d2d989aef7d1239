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

void MessageBox(const QString& text, const QString& caption, MessageIcon icon, QObject* owner) {
    const QString log = env::value(env::MessageLog);
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append | QIODevice::WriteOnly)) {
            f.write((oneLine(caption) + '\t' + oneLine(text) + '\n').toUtf8());
            return;
        }
    }
    if (presenter()) {
        presenter()(MessageRequest{text, caption, icon, owner});
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

void ReportError(const QString& text) {
    MessageBox(text, ApplicationTitle, MessageIcon::Error);
}

} // namespace dw
