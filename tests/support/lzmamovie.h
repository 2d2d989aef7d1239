#pragma once

#include <QByteArray>

namespace dw::test {

struct LzmaOptions {
    // Whether the stream ends with its end mark; without it, it ends where the movie's length says.
    bool endMark = true;
    quint32 dictionary = 1 << 16;
    // Literal context bits, literal position bits, position bits (lc + lp at most 4).
    int lc = 3, lp = 0, pb = 2;
};

// An uncompressed movie ("FWS") as LZMA ("ZWS"): its header's length kept, then the packed length,
// the five bytes of properties and the stream.
QByteArray LzmaMovie(const QByteArray& plain, const LzmaOptions& options = {});

} // namespace dw::test
