#pragma once

#include <QColor>
#include <QImage>

namespace dw::test {

// How much of a picture is really drawn: the share of pixels that are at least half opaque.
inline double Coverage(const QImage& image) {
    if (image.isNull())
        return 0;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    qint64 visible = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            visible += qAlpha(line[x]) >= 128;
    }
    return double(visible) / (double(img.width()) * img.height());
}

// Mean colour saturation (0..1) of the visible pixels.
inline double MeanSaturation(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            if (c.alpha() < 128)
                continue;
            sum += c.hsvSaturationF();
            ++n;
        }
    return n ? sum / double(n) : 0;
}

} // namespace dw::test
