#pragma once

#include <QByteArray>
#include <QString>

namespace dw {

// Texts from our data files: UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252.
QString DecodeText(const QByteArray& bytes);
QString DecodeWindows1252(const QByteArray& bytes);
bool IsValidUtf8(const QByteArray& bytes);

// File names are bytes. A path decodes as UTF-8, and each byte that is not part of well-formed
// UTF-8 becomes U+DC80..U+DCFF (a low surrogate standing alone, which UTF-8 text never gives);
// EncodePath turns those back into their bytes, so any name survives the round trip.
QString DecodePathBytes(QByteArrayView bytes);
QByteArray EncodePath(const QString& path);

} // namespace dw
