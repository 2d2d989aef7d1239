/*
 * Compresses the body of a movie with liblzma's raw encoder and builds the header by hand, since a
 * raw stream carries neither its properties nor its length. The properties are written from the
 * same options that drove the encoder, so the two agree.
 */
#include "tests/support/lzmamovie.h"

#include <QtEndian>

#include <lzma.h>

#include <stdexcept>

namespace dw::test {

QByteArray LzmaMovie(const QByteArray& plain, const LzmaOptions& options) {
    if (plain.size() < 8 || !plain.startsWith("FWS"))
        throw std::invalid_argument("not an uncompressed movie");
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = options.dictionary;
    opt.lc = quint32(options.lc);
    opt.lp = quint32(options.lp);
    opt.pb = quint32(options.pb);
    // The extended filter writes no end mark unless asked to, and then needs the length.
    opt.ext_flags = options.endMark ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    opt.ext_size_low = quint32(plain.size() - 8);
    opt.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // One lzma_code() call must take the whole result, so there is room for data that grows. If it
    // still did not fit, the call would not reach LZMA_STREAM_END and this would throw.
    QByteArray stream(plain.size() + plain.size() / 2 + 1024, '\0');
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK)
        throw std::runtime_error("no LZMA encoder");
    s.next_in = reinterpret_cast<const uint8_t*>(plain.constData() + 8);
    s.avail_in = size_t(plain.size() - 8);
    s.next_out = reinterpret_cast<uint8_t*>(stream.data());
    s.avail_out = size_t(stream.size());
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    stream.truncate(stream.size() - qsizetype(s.avail_out));
    lzma_end(&s);
    if (r != LZMA_STREAM_END)
        throw std::runtime_error("LZMA encoding failed");
    QByteArray tail(9, '\0');
    qToLittleEndian(quint32(stream.size()), tail.data());
    // The defaults lc 3, lp 0, pb 2 give (2 * 5 + 0) * 9 + 3 = 93.
    tail[4] = char((opt.pb * 5 + opt.lp) * 9 + opt.lc);
    qToLittleEndian(options.dictionary, tail.data() + 5);
    return "ZWS" + plain.mid(3, 5) + tail + stream;
}

} // namespace dw::test
