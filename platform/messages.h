#pragma once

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
void MessageBox(const QString& text, const QString& caption, MessageIcon icon, QObject* owner = nullptr);

// The user interface installs the real dialog; before that, messages go to standard error.
using MessagePresenter = std::function<void(const MessageRequest&)>;
void SetMessagePresenter(MessagePresenter presenter);

// The captions the system's own messages use.
inline const QString CaptionVelliq = QStringLiteral("Velliq 2.00");
inline const QString CaptionVelliqError = QStringLiteral("Velliq 2.00 Error");
inline const QString CaptionDriftwall = QStringLiteral("Driftwall v1.2");
// The application's title, the caption of the default error report.
inline const QString ApplicationTitle = QStringLiteral("Driftwall");

// The application's default handler for an error that ends a command or a timer tick.
void ReportError(const QString& text);

} // namespace dw
