#pragma once

#include <QByteArray>
#include <QString>

namespace dw {

// Texts from our data files: UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252.
QString DecodeText(const QByteArray& bytes);
QString DecodeWindows1252(const QByteArray& bytes);
bool IsValidUtf8(const QByteArray& bytes);

} // namespace dw
