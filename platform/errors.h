#pragma once

#include <QString>
#include <exception>

namespace dw {

// Every failure the system reports travels as an Error carrying the text the user will see.
class Error : public std::exception {
public:
    explicit Error(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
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
