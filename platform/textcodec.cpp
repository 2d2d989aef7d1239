/*
 * Turns bytes from data files and file names into QString, and paths back into bytes. Data texts
 * are judged as a whole: one bad sequence makes the entire text Windows-1252. Paths are judged
 * byte by byte, so that valid parts stay readable while each stray byte is kept as a lone low
 * surrogate that EncodePath can recognise.
 */
#include "platform/textcodec.h"

#include <QStringDecoder>

namespace dw {

bool IsValidUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error, where a stateful decoder would wait
    // for more bytes.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result; the conversion to QString does the work, so it has to come
    // before hasError().
    const QString s = dec.decode(bytes);
    return !dec.hasError();
}

QString DecodeWindows1252(const QByteArray& bytes) {
    // 0x80..0x9F differ from Latin-1; 0 marks the five unassigned codes, kept as C1 controls.
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        // For example, 0x80 gives U+20AC, while 0x81 stays U+0081 and 0xE9 stays U+00E9.
        if (b >= 0x80 && b <= 0x9F && high[b - 0x80] != 0)
            out.append(QChar(high[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}

QString DecodeText(const QByteArray& bytes) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (!dec.hasError())
        return s;
    return DecodeWindows1252(bytes);
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when it is not one.
int utf8Sequence(const uchar* p, qsizetype left) {
    const uchar b = p[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    uchar lo = 0x80, hi = 0xBF; // the range of the second byte
    // C0 and C1 could only start overlong forms, and F5 and above lie past U+10FFFF, so these lead
    // bytes fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0; // no overlong forms
        if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so p[1] is not read past the end.
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (int k = 2; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

QString DecodePathBytes(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0, run = 0; // `run` starts the well-formed bytes not yet decoded
    while (i < size) {
        const int n = utf8Sequence(p + i, size - i);
        if (n > 0) {
            i += n;
            continue;
        }
        // Only bytes already found well-formed are passed on, so fromUtf8 puts in no replacement
        // characters.
        out += QString::fromUtf8(bytes.sliced(run, i - run));
        // ASCII is well-formed, so p[i] is at least 0x80 here: the bytes 61 FF 62 become "a",
        // U+DCFF, "b".
        out += QChar(0xDC00 + p[i]);
        // One byte is skipped, not a whole failed sequence, since the next byte may start a good
        // one.
        run = ++i;
    }
    out += QString::fromUtf8(bytes.sliced(run));
    return out;
}

QByteArray EncodePath(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // A low surrogate after a high one is half of a real character: D83D DC80 stays together
        // and is encoded as four bytes, while DC80 alone becomes the byte 80.
        const bool escaped = u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
        if (!escaped)
            continue;
        out += QStringView(path).sliced(run, i - run).toUtf8();
        out += char(u - 0xDC00);
        run = i + 1;
    }
    out += QStringView(path).sliced(run).toUtf8();
    return out;
}

} // namespace dw
