#pragma once

#include <QString>
#include <exception>

namespace dw {

// Every failure the system reports travels as an Error carrying the text the user will see.
// A text that quotes outside input (a list line of megabytes, say) is cut in the middle to a length
// a message box or a terminal can show; its start and its end, with the reason, stay.
inline QString ReadableText(QString text) {
    constexpr qsizetype kMax = 2000, kHead = 1500, kTail = 400;
    if (text.size() > kMax)
        text = text.left(kHead) + QStringLiteral(" \u2026 ") + text.right(kTail);
    return text;
}

class Error : public std::exception {
public:
    explicit Error(QString text) : text_(ReadableText(std::move(text))), utf8_(text_.toUtf8()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};

[[noreturn]] inline void raise(const QString& text) {
    throw Error(text);
}

// The text of the last system error (errno), for messages such as "Cannot open ...: No such file".
QString systemErrorText(int err);

} // namespace dw
