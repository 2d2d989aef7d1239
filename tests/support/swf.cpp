#include "tests/support/swf.h"

#include <QtEndian>

namespace dw::test {

namespace {

class Bits {
public:
    void put(quint32 value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++used_ == 8)
                flush();
        }
    }
    void putSigned(qint32 value, int n) {
        put(quint32(value) & ((n == 32) ? 0xffffffffu : ((1u << n) - 1)), n);
    }
    QByteArray take() {
        if (used_)
            put(0, 8 - used_);
        return std::exchange(out_, {});
    }

private:
    void flush() {
        out_.append(char(acc_));
        acc_ = 0;
        used_ = 0;
    }
    QByteArray out_;
    quint32 acc_ = 0;
    int used_ = 0;
};

int bitsFor(qint32 v) {
    int n = 1;
    while (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))
        ++n;
    return n;
}

QByteArray rect(qint32 x0, qint32 x1, qint32 y0, qint32 y1) {
    const int n = std::max({bitsFor(x0), bitsFor(x1), bitsFor(y0), bitsFor(y1)});
    Bits b;
    b.put(n, 5);
    for (qint32 v : {x0, x1, y0, y1})
        b.putSigned(v, n);
    return b.take();
}

QByteArray u16(quint16 v) {
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

} // namespace

QByteArray SwfTag(int code, const QByteArray& body) {
    QByteArray out;
    if (body.size() < 63) {
        out += u16(quint16((code << 6) | body.size()));
    } else {
        out += u16(quint16((code << 6) | 0x3f));
        QByteArray len(4, 0);
        qToLittleEndian(quint32(body.size()), len.data());
        out += len;
    }
    return out + body;
}

namespace {

QByteArray tag(int code, const QByteArray& body) {
    return SwfTag(code, body);
}

QByteArray u32(quint32 v) {
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray pcm(const QVector<qint16>& samples, qsizetype from, qsizetype count) {
    QByteArray out;
    for (qsizetype i = from; i < from + count && i < samples.size(); ++i)
        out += u16(quint16(samples[i]));
    return out;
}

QByteArray rgb(const QColor& c) {
    QByteArray b;
    b.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    return b;
}

// DefineShape: one rectangle from (0,0) to (w,h) twips, placed later by a matrix, filled with a solid
// colour or with the bitmap `bitmapId` at one pixel per pixel.
QByteArray defineBox(quint16 id, qint32 w, qint32 h, const QColor& color, quint16 bitmapId = 0) {
    QByteArray body = u16(id) + rect(0, w, 0, h);
    if (bitmapId) {
        body += QByteArray("\x01\x41", 2) + u16(bitmapId); // one clipped bitmap fill style
        Bits m;
        m.put(1, 1); // scale: twips per pixel
        m.put(23, 5);
        m.putSigned(20 << 16, 23);
        m.putSigned(20 << 16, 23);
        m.put(0, 1); // no rotation
        m.put(1, 5); // no translation
        m.putSigned(0, 1);
        m.putSigned(0, 1);
        body += m.take();
    } else {
        body += QByteArray("\x01\x00", 2) + rgb(color); // one solid fill style
    }
    body += char(0); // no line styles
    Bits b;
    b.put(1, 4); // fill index bits
    b.put(0, 4); // line index bits
    // Style change: move to (0,0), fill style 1.
    const int mb = 1;
    b.put(0, 1);
    b.put(0, 1); // new styles
    b.put(0, 1); // line style
    b.put(1, 1); // fill style 1
    b.put(0, 1); // fill style 0
    b.put(1, 1); // move to
    b.put(mb, 5);
    b.putSigned(0, mb);
    b.putSigned(0, mb);
    b.put(1, 1); // fill style 1 = 1
    auto edge = [&](qint32 dx, qint32 dy) {
        const int n = std::max({bitsFor(dx), bitsFor(dy), 2});
        b.put(1, 1); // edge
        b.put(1, 1); // straight
        b.put(n - 2, 4);
        if (dx != 0 && dy != 0) {
            b.put(1, 1);
            b.putSigned(dx, n);
            b.putSigned(dy, n);
        } else {
            b.put(0, 1);
            b.put(dx == 0 ? 1 : 0, 1); // vertical?
            b.putSigned(dx == 0 ? dy : dx, n);
        }
    };
    edge(w, 0);
    edge(0, h);
    edge(-w, 0);
    edge(0, -h);
    b.put(0, 6); // end of shape
    body += b.take();
    return tag(2, body);
}

QByteArray placeObject(quint16 depth, quint16 id, qint32 x, qint32 y, bool move) {
    QByteArray body;
    body += char(0x04 | (move ? 0x01 : 0x02)); // has matrix, and a character or a move
    body += u16(depth);
    if (!move)
        body += u16(id);
    Bits m;
    m.put(0, 1); // no scale
    m.put(0, 1); // no rotation
    const int n = std::max(bitsFor(x), bitsFor(y));
    m.put(n, 5);
    m.putSigned(x, n);
    m.putSigned(y, n);
    body += m.take();
    return tag(26, body);
}

// DefineBitsLossless: 32-bit pixels (a padding byte, then red, green and blue), compressed.
QByteArray defineBitmap(quint16 id, const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray pixels;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            pixels.append(char(0xff)).append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    // Qt's compressed data is a zlib stream after four bytes of length.
    return tag(20, u16(id) + char(5) + u16(quint16(img.width())) + u16(quint16(img.height())) +
                       qCompress(pixels).mid(4));
}

} // namespace

QByteArray SwfMovie::bytes() const {
    constexpr int twips = 20;
    QByteArray tags = tag(9, rgb(background));
    const quint16 depth0 = picture.isNull() ? 1 : 2; // of the first box
    if (!picture.isNull()) {
        // Characters after the boxes', placed at the bottom depth.
        const quint16 bitmap = quint16(boxes.size() + 1);
        const quint16 shape = quint16(boxes.size() + 2);
        tags += defineBitmap(bitmap, picture);
        tags += defineBox(shape, picture.width() * twips, picture.height() * twips, {}, bitmap);
        tags += placeObject(1, shape, 0, 0, false);
    }
    for (int i = 0; i < boxes.size(); ++i) {
        const Box& bx = boxes[i];
        tags += defineBox(quint16(i + 1), bx.rect.width() * twips, bx.rect.height() * twips, bx.color);
        tags +=
            placeObject(quint16(depth0 + i), quint16(i + 1), bx.rect.x() * twips, bx.rect.y() * twips, false);
    }
    if (!getUrls.isEmpty()) {
        QByteArray actions;
        for (const auto& [url, target] : getUrls) {
            const QByteArray args = url.toUtf8() + '\0' + target.toUtf8() + '\0';
            actions += char(0x83) + u16(quint16(args.size())) + args; // ActionGetURL
        }
        tags += tag(12, actions + '\0'); // DoAction
    }
    // 22 kHz, 16-bit, mono, little-endian samples as they are.
    constexpr char kPcm = char(0x3a);
    const qsizetype perFrame = 22050 / frameRate;
    const quint16 soundId = quint16(boxes.size() + 3);
    if (!eventSound.isEmpty()) {
        tags += tag(14, u16(soundId) + kPcm + u32(quint32(eventSound.size())) +
                            pcm(eventSound, 0, eventSound.size())); // DefineSound
        tags += tag(15, u16(soundId) + char(0));                    // StartSound, as it is
    }
    if (!streamSound.isEmpty()) {
        tags += tag(45, QByteArray(1, char(0x0a)) + kPcm + u16(quint16(perFrame))); // SoundStreamHead2
        tags += tag(19, pcm(streamSound, 0, perFrame));
    }
    for (const auto& [code, body] : extraTags)
        tags += tag(code, body);
    tags += tag(1, {});
    int frameCount = std::max<int>(1, frames.size());
    for (const Box& bx : boxes)
        frameCount = std::max<int>(frameCount, bx.path.size());
    if (!streamSound.isEmpty())
        frameCount = std::max<int>(frameCount, int((streamSound.size() + perFrame - 1) / perFrame));
    for (int f = 1; f < frameCount; ++f) {
        if (f * perFrame < streamSound.size())
            tags += tag(19, pcm(streamSound, f * perFrame, perFrame)); // SoundStreamBlock
        for (int i = 0; i < boxes.size(); ++i) {
            const QVector<QPoint>& path = i == 0 && boxes[0].path.isEmpty() ? frames : boxes[i].path;
            if (f < path.size() && path[f] != path[f - 1]) {
                const QPoint p = boxes[i].rect.topLeft() + path[f];
                tags += placeObject(quint16(depth0 + i), quint16(i + 1), p.x() * twips, p.y() * twips, true);
            }
        }
        tags += tag(1, {});
    }
    tags += tag(0, {});

    QByteArray head = rect(0, stage.width() * twips, 0, stage.height() * twips);
    head += u16(quint16(frameRate << 8));
    head += u16(quint16(frameCount));
    QByteArray out = compressed ? "CWS" : "FWS";
    out += char(6);
    out += u32(quint32(8 + head.size() + tags.size()));
    // Qt's compressed data is a zlib stream after four bytes of length.
    return out + (compressed ? qCompress(head + tags).mid(4) : head + tags);
}

} // namespace dw::test
