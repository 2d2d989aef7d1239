// Draws the pictures that the first-run image lists name: a landscape for the Quorvane list and
// eleven abstract pictures (plasma, noise fields, waves, cells, gradients).
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Colours spaced evenly over 0..1. There must be at least two stops, because at() reads a pair of
// neighbours.
struct Palette {
    QVector<QColor> stops;
    QRgb at(double t) const {
        // With four stops, 0.5 becomes 1.5, which is halfway between the second and the third
        // colour.
        t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
        // At the very top t equals the last index, which has no right neighbour. Staying in the
        // last pair with f = 1 gives exactly the last colour.
        const int i = std::min(int(t), int(stops.size()) - 2);
        const double f = t - i;
        const QColor& a = stops[i];
        const QColor& b = stops[i + 1];
        auto mix = [f](int x, int y) {
            return int(std::lround(x + (y - x) * f));
        };
        return qRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
    }
};

// Smooth value noise from a hashed lattice.
double hash(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates work too and the same point
    // and seed give the same value in every run. The low 24 bits are scaled to 0..1, both ends
    // included.
    unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u + unsigned(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xffffff) / double(0xffffff);
}

// Blends the hashed values at the four corners of the lattice cell around the point, first along
// x, then along y. The weights add up to 1, so the result stays within 0..1.
double noise(double x, double y, int seed) {
    // floor rather than a plain cast: -0.3 belongs to cell -1 with fraction 0.7, while a cast
    // would give cell 0 and a negative fraction.
    const int xi = int(std::floor(x)), yi = int(std::floor(y));
    const double xf = x - xi, yf = y - yi;
    // Eases the fraction so that its slope is 0 at both ends (0.25 becomes about 0.16, 0.5 stays
    // 0.5). With plain linear weights the cell edges would show as creases.
    auto s = [](double t) {
        return t * t * (3 - 2 * t);
    };
    const double a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed);
    const double c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
    const double u = s(xf), v = s(yf);
    return (a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v;
}

// Adds layers of noise, each half as strong and about twice as fine as the one before. Dividing by
// the summed strengths (0.984375 for six layers) brings the result back to 0..1; at least one
// octave is needed, or this would divide by zero.
double fbm(double x, double y, int seed, int octaves = 6) {
    double sum = 0, amp = 0.5, freq = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Another seed for each layer keeps the layers from repeating one pattern at different
        // scales.
        sum += amp * noise(x * freq, y * freq, seed + o * 17);
        norm += amp;
        amp *= 0.5;
        freq *= 2.03;
    }
    return sum / norm;
}

// Calls f once per pixel, with x and y each running from 0 to just under 1 whatever the picture's
// shape. Functions that want undistorted shapes therefore multiply x by the aspect ratio. Values
// outside 0..1 are harmless, as the palette clamps them.
QImage field(int w, int h, const Palette& pal, const std::function<double(double, double)>& f) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = pal.at(f(double(x) / w, double(y) / h));
    }
    return img;
}

// Paints from back to front: sky, sun, then four ridges from the farthest to the nearest, each
// covering part of what lies behind it.
QImage landscape() {
    const int w = 800, h = 600;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient ends at y = 420; below that its last colour carries on.
    QLinearGradient sky(0, 0, 0, h * 0.7);
    sky.setColorAt(0, QColor(24, 34, 78));
    sky.setColorAt(0.55, QColor(196, 96, 110));
    sky.setColorAt(1, QColor(252, 190, 120));
    p.fillRect(img.rect(), sky);
    QRadialGradient sun(w * 0.68, h * 0.58, 70);
    sun.setColorAt(0, QColor(255, 244, 214));
    sun.setColorAt(0.5, QColor(255, 220, 160, 200));
    // Fully transparent at the rim, so the disc fades into the sky without an edge.
    sun.setColorAt(1, QColor(255, 200, 140, 0));
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.68, h * 0.58), 70, 70);
    const QColor ridges[] = {QColor(120, 70, 96), QColor(84, 50, 82), QColor(52, 34, 62), QColor(26, 20, 40)};
    for (int r = 0; r < 4; ++r) {
        QPainterPath path;
        // Base lines at 348, 408, 468 and 528. The height factor falls from 1.2 to 0.6 along the
        // way, so nearer ridges are flatter.
        const double base = h * (0.58 + 0.1 * r);
        path.moveTo(0, h);
        // 800 is a multiple of 4, so the last point lies exactly on the right edge. The outline
        // then runs through both bottom corners, which fills everything below the ridge.
        for (int x = 0; x <= w; x += 4)
            path.lineTo(x,
                        base - 90 * (fbm(x / 220.0 + r * 3.1, r * 1.7, 41 + r, 5) - 0.35) * (1.2 - 0.2 * r));
        path.lineTo(w, h);
        path.closeSubpath();
        p.setBrush(ridges[r]);
        p.drawPath(path);
    }
    p.end();
    return img;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makepictures <imgLists folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out + "/Quorvane");
    QDir().mkpath(out + "/abstract");

    const int W = 1024, H = 768;
    const double aspect = double(W) / H;
    const Palette ocean{
        {QColor(6, 18, 48), QColor(12, 76, 122), QColor(58, 170, 184), QColor(230, 246, 236)}};
    const Palette ember{
        {QColor(22, 6, 18), QColor(120, 20, 40), QColor(232, 104, 40), QColor(255, 226, 150)}};
    const Palette moss{{QColor(10, 24, 16), QColor(40, 92, 52), QColor(150, 180, 90), QColor(236, 232, 190)}};
    const Palette dusk{
        {QColor(30, 16, 60), QColor(104, 44, 120), QColor(226, 110, 130), QColor(252, 212, 170)}};
    const Palette ice{
        {QColor(230, 240, 250), QColor(150, 190, 230), QColor(60, 100, 170), QColor(16, 30, 70)}};
    const Palette sand{
        {QColor(70, 42, 26), QColor(170, 110, 62), QColor(226, 186, 128), QColor(250, 238, 210)}};

    // The order matters: the picture at index n - 1 is saved under number n, and the saving loop
    // expects eleven of them.
    std::vector<QImage> pics;
    // Plasma: four sines add up to -4..4, and 0.25 / 2 turns that into 0.5 plus or minus 0.5.
    pics.push_back(field(W, H, ocean, [&](double x, double y) {
        const double u = x * aspect * 6, v = y * 6;
        return 0.5 + 0.25 *
                         (std::sin(u) + std::sin(v * 1.3 + u * 0.4) +
                          std::sin(std::hypot(u - 9, v - 3) * 1.1) + std::sin(std::hypot(u, v) * 0.7)) /
                         2;
    }));
    pics.push_back(field(W, H, ember, [&](double x, double y) { return fbm(x * aspect * 3, y * 3, 7); }));
    pics.push_back(field(W, H, moss, [&](double x, double y) {
        // Two separate noise fields push the sample point by up to 3 units each way, which bends
        // the third noise into swirls.
        const double wx = fbm(x * aspect * 2, y * 2, 11), wy = fbm(x * aspect * 2 + 5, y * 2 + 5, 13);
        return fbm(x * aspect * 2 + 3 * wx, y * 2 + 3 * wy, 17);
    }));
    pics.push_back(field(W, H, dusk, [&](double x, double y) {
        return 0.5 + 0.5 * std::sin(18 * y + 4 * std::sin(x * aspect * 5) + 2 * fbm(x * 4, y * 4, 19));
    }));
    pics.push_back(field(W, H, ice, [&](double x, double y) {
        // 9 is more than any distance here: the picture measures 1.33 by 1, so its diagonal is
        // about 1.67.
        double best = 9, second = 9;
        for (int i = 0; i < 28; ++i) {
            const double px = hash(i, 1, 23) * aspect, py = hash(i, 2, 23);
            const double d = std::hypot(x * aspect - px, y - py);
            if (d < best) {
                // The former nearest point becomes the second nearest; without this step the
                // second distance would be too large.
                second = best;
                best = d;
            } else if (d < second) {
                second = d;
            }
        }
        // The two distances are equal on the border between cells, so borders get the palette's
        // first colour. A difference of 1/6 or more gives the last.
        return std::clamp((second - best) * 6, 0.0, 1.0);
    }));
    pics.push_back(field(W, H, sand, [&](double x, double y) {
        const double dunes = std::sin(x * aspect * 9 + 3 * fbm(x * 2, y * 3, 29)) * 0.5 + 0.5;
        // The weights add up to 1, so the mix stays in range while the picture shifts along the
        // palette towards the bottom.
        return 0.65 * dunes + 0.35 * y;
    }));
    pics.push_back(field(W, H, ocean, [&](double x, double y) {
        const double r = std::hypot(x * aspect - aspect / 2, y - 0.5);
        return 0.5 + 0.5 * std::sin(r * 40 - 6 * fbm(x * 3, y * 3, 31));
    }));
    pics.push_back(field(W, H, ember, [&](double x, double y) {
        // The angle jumps by a full turn to the left of the centre. The whole factor 7 makes the
        // sine agree on both sides, so no seam shows; 7.5 would leave one.
        const double t = std::atan2(y - 0.5, x * aspect - aspect / 2);
        return 0.5 + 0.5 * std::sin(t * 7 + std::hypot(x * aspect - aspect / 2, y - 0.5) * 12);
    }));
    // The power pulls middle values down, 0.5 to about 0.33, so the darker colours take more room.
    pics.push_back(field(
        W, H, dusk, [&](double x, double y) { return std::pow(fbm(x * aspect * 5, y * 5, 37, 7), 1.6); }));
    pics.push_back(field(W, H, moss, [&](double x, double y) {
        const double u = x * aspect, v = y;
        return 0.5 + 0.5 * std::sin(10 * u + 6 * std::sin(4 * v + 2 * std::sin(3 * u)));
    }));
    pics.push_back(field(W, H, ice, [&](double x, double y) {
        return std::clamp(0.2 + 0.8 * y + 0.25 * (fbm(x * aspect * 6, y * 2, 43) - 0.5), 0.0, 1.0);
    }));

    bool ok = landscape().save(out + "/Quorvane/ilwallpap.jpg", "JPG", 90);
    // The save stands before "&& ok", so the remaining pictures are still written after one has
    // failed.
    for (int n = 1; n <= 11; ++n)
        ok = pics[n - 1].save(out + "/abstract/abs00" + QString::number(n) + ".jpg", "JPG", 90) && ok;
    if (!ok) {
        std::fprintf(stderr, "makepictures: cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
