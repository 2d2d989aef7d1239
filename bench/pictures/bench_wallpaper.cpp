// Times SetWallpaperFromPicture end to end against vipsthumbnail and ImageMagick doing the same job,
// and measures how close each result is to an ideal resampling of the uncompressed original.
//
//   build/bench/bench_wallpaper [runs] [folder]
// With a folder, every stretched result is also saved there as PNG, for a look by eye.

#include "bench/pictures/benchsupport.h"
#include "core/options.h"
#include "core/picture.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

using namespace dw;
using namespace dw::bench;

namespace {

// Splits the rows 0..rows into one contiguous band per hardware thread and returns once every band
// is done. Multiplying before dividing makes neighbouring bands meet exactly: 10 rows on 4 threads
// give 0-2, 2-5, 5-7 and 7-10, the end being exclusive. With fewer rows than threads some bands
// are empty. `work` runs concurrently, so it may write only to what belongs to its own rows.
void parallelRows(int rows, const std::function<void(int from, int to)>& work) {
    // hardware_concurrency() may return 0 when the count is unknown; one thread is then used.
    const int n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        const int from = rows * t / n, to = rows * (t + 1) / n;
        // Captured by value, because `from` and `to` are gone by the time the thread may read
        // them.
        threads.emplace_back([=] { work(from, to); });
    }
    for (auto& th : threads)
        th.join();
}

// Depends on its arguments alone, so threads working on different rows agree on the value at a
// shared cell corner. The arithmetic relies on unsigned wrap-around.
quint32 hash(quint32 x, quint32 y, quint32 seed) {
    quint32 h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Value noise in 0..1 with cells of `cell` pixels.
double noise(double x, double y, double cell, quint32 seed) {
    // Coordinates must not be negative: the cast cuts towards zero and serves as floor. For x = 30
    // and a cell of 24, fx is 1.25, so the cell is 1 and the position within it 0.25.
    const double fx = x / cell, fy = y / cell;
    const auto ix = quint32(fx), iy = quint32(fy);
    const double tx = fx - ix, ty = fy - iy;
    auto v = [&](quint32 a, quint32 b) {
        return (hash(a, b, seed) & 0xffff) / 65535.0;
    };
    // Smoothstep has zero slope at both ends of a cell, so the grid does not show as creases; a
    // position of 0.25 becomes 0.156.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * sx;
    const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

// A landscape-like picture: sky, a textured ground below a wavy horizon, soft blobs, hard-edged
// blocks, thin lines and a little sensor noise, so that both smooth areas and fine detail matter.
QImage photoLike(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    parallelRows(h, [&](int from, int to) {
        // A generator cannot be shared between threads without a lock, so each band has its own,
        // seeded from its first row. The grain is therefore repeatable for a given thread count
        // but differs between machines with different counts.
        std::mt19937 rng(from + 1);
        std::uniform_int_distribution<int> grain(-4, 4);
        for (int y = from; y < to; ++y) {
            // `img` is captured by reference and has no second owner yet, so scanLine() has
            // nothing to detach and the bands write to one buffer.
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double u = double(x) / w, v = double(y) / h;
                // Lies between 0.49 and 0.64 of the height. The noise is taken at y = 0 for every
                // row, so a column has one horizon from top to bottom.
                const double horizon = 0.55 + 0.06 * std::sin(u * 9.0) + 0.03 * noise(x, 0, w / 20.0, 7);
                double r, g, b;
                if (v < horizon) {
                    r = 90 + 120 * v;
                    g = 140 + 90 * v;
                    b = 235 - 40 * v;
                    const double cloud = noise(x, y, w / 12.0, 3) * 0.6 + noise(x, y, w / 48.0, 4) * 0.4;
                    // Only noise above 0.55 shows as cloud. The two weights add up to 1, so c
                    // reaches at most 0.45 * 2.2 = 0.99 and the blend cannot pass white.
                    const double c = std::max(0.0, cloud - 0.55) * 2.2;
                    r += (255 - r) * c;
                    g += (255 - g) * c;
                    b += (255 - b) * c;
                } else {
                    // The cells are in pixels, not fractions of the picture, so the finest texture
                    // stays 3 pixels wide at any size. The weights add up to 1, which keeps t in
                    // 0..1.
                    const double t =
                        noise(x, y, 180, 5) * 0.5 + noise(x, y, 24, 6) * 0.3 + noise(x, y, 3, 8) * 0.2;
                    r = 70 + 90 * t;
                    g = 95 + 80 * t;
                    b = 40 + 40 * t;
                }
                const double dx = u - 0.72, dy = v - 0.22;
                // Falls to about 0.37 at a distance of 0.05. Distances are fractions of width and
                // height separately, so the blob is wider than tall in a landscape picture.
                const double sun = std::exp(-(dx * dx + dy * dy) * 400);
                r += (255 - r) * sun;
                g += (245 - g) * sun;
                b += (200 - b) * sun;
                // Hard-edged blocks with windows: fine, regular detail.
                for (int k = 0; k < 6; ++k) {
                    // Left edges stand 14% of the width apart and a block is about 8% wide, so
                    // blocks do not overlap. Below 12 pixels of width bw is 0 and there are none,
                    // as in the 8x8 picture.
                    const int bx = w * (8 + 14 * k) / 100, bw = w / 12, by = int(h * (0.35 + 0.03 * k));
                    if (x >= bx && x < bx + bw && y >= by && y < int(h * 0.8)) {
                        const bool window = (x - bx) % 40 > 8 && (y - by) % 60 > 12;
                        r = window ? 230 : 60 + 20 * k;
                        g = window ? 210 : 55 + 15 * k;
                        b = window ? 120 : 70 + 10 * k;
                    }
                }
                // The first test draws a two-pixel line that moves one pixel left every three
                // rows, the second a horizontal line that includes row 0.
                if ((x + y / 3) % 997 < 2 || (y % 613) == 0) { // wires
                    r = g = b = 25;
                }
                // One value for all three channels changes the brightness, not the hue. The clamp
                // below is needed because qRgb keeps only the low 8 bits, so 257 would turn into
                // 1.
                const int n = grain(rng);
                line[x] = qRgb(std::clamp(int(r) + n, 0, 255), std::clamp(int(g) + n, 0, 255),
                               std::clamp(int(b) + n, 0, 255));
            }
        }
    });
    return img;
}

// Separable resampling in double precision with a kernel integrated over each source pixel: the
// reference the three results are measured against.
struct Kernel {
    // Half-width in output pixels; `k` must be zero beyond it. `k` need not integrate to 1, since
    // weights() normalises.
    double support;
    std::function<double(double)> k;
};

// For each output pixel, the source pixels it draws on and their shares, which add up to 1. From
// 6000 to 1920 the scale is 3.125; with the box kernel, output pixel 0 takes source pixels 0, 1
// and 2 at 0.32 each and pixel 3 at 0.04.
std::vector<std::vector<std::pair<int, double>>> weights(int from, int to, const Kernel& kernel) {
    // The kernel is widened only when shrinking, so that it covers every source pixel; when
    // enlarging it keeps its own width.
    const double scale = double(from) / to, stretch = std::max(1.0, scale);
    std::vector<std::vector<std::pair<int, double>>> out(to);
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * scale;
        const double reach = kernel.support * stretch;
        const int lo = std::max(0, int(std::floor(centre - reach))),
                  hi = std::min(from - 1, int(std::ceil(centre + reach)));
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            double wsum = 0;
            for (int s = 0; s < 16; ++s)
                wsum += kernel.k((i + (s + 0.5) / 16 - centre) / stretch);
            // Compared with zero rather than tested for being positive: the negative lobes of
            // Lanczos must stay in.
            if (wsum != 0) {
                out[o].push_back({i, wsum});
                sum += wsum;
            }
        }
        // At the picture's edges part of the kernel is cut off by `lo` and `hi`; dividing by what
        // is left keeps a flat area at its own value there.
        for (auto& p : out[o])
            p.second /= sum;
    }
    return out;
}

// Scales the width first, then the height. `src` must have 32-bit pixels, as its lines are read as
// QRgb. The result holds w * h RGB triples, unrounded.
std::vector<double> resampleReference(const QImage& src, int w, int h, const Kernel& kernel) {
    const auto wx = weights(src.width(), w, kernel), wy = weights(src.height(), h, kernel);
    // Full source height at the new width: for 6000x4000 to 1920 wide that is 23 million doubles,
    // about 184 MB.
    std::vector<double> rows(size_t(src.height()) * w * 3);
    parallelRows(src.height(), [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                double r = 0, g = 0, b = 0;
                for (const auto& [i, wt] : wx[x]) {
                    r += qRed(line[i]) * wt;
                    g += qGreen(line[i]) * wt;
                    b += qBlue(line[i]) * wt;
                }
                double* d = &rows[(size_t(y) * w + x) * 3];
                d[0] = r;
                d[1] = g;
                d[2] = b;
            }
        }
    });
    std::vector<double> out(size_t(w) * h * 3);
    parallelRows(h, [&](int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    double v = 0;
                    for (const auto& [i, wt] : wy[y])
                        v += rows[(size_t(i) * w + x) * 3 + c] * wt;
                    // Lanczos can overshoot 0..255 at hard edges. Clamping waits until both passes
                    // are through, since the second pass needs the unclamped values.
                    out[(size_t(y) * w + x) * 3 + c] = std::clamp(v, 0.0, 255.0);
                }
    });
    return out;
}

// Mean squared error over all three channels, in dB: an error of 1 everywhere gives 48.1 dB. A
// missing picture or one of another size gives NaN, an exact match 99 instead of infinity.
double psnr(const QImage& img, const std::vector<double>& ref) {
    if (img.isNull() || size_t(img.width()) * img.height() * 3 != ref.size())
        return std::nan("");
    double se = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const double* r = &ref[(size_t(y) * img.width() + x) * 3];
            se += (qRed(p) - r[0]) * (qRed(p) - r[0]) + (qGreen(p) - r[1]) * (qGreen(p) - r[1]) +
                  (qBlue(p) - r[2]) * (qBlue(p) - r[2]);
        }
    const double mse = se / ref.size();
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

const Kernel kBox{0.5, [](double t) {
                      return std::abs(t) < 0.5 ? 1.0 : 0.0;
                  }};
// sinc(t) * sinc(t / 3), with t = 0 answered apart because the formula would divide by zero. It
// dips below zero between 1 and 2: k(1.5) is about -0.135.
const Kernel kLanczos3{3.0, [](double t) {
                           if (t == 0)
                               return 1.0;
                           if (std::abs(t) >= 3)
                               return 0.0;
                           const double pt = M_PI * t;
                           return 3 * std::sin(pt) * std::sin(pt / 3) / (pt * pt);
                       }};

struct Tool {
    QString name, program;
    std::function<QStringList(const QString& in, const QString& out, QSize size)> args;
    QString outputSuffix;
};

// Blocks until the program ends. Failing to start, running over two minutes, crashing and a
// non-zero exit code all count as failure.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The first candidate that exists wins, so their order matters; empty when there is none, and the
// caller then leaves that tool out.
QString findTool(const QStringList& candidates) {
    for (const QString& c : candidates) {
        const QString p = c.startsWith('/') ? (QFileInfo(c).isExecutable() ? c : QString())
                                            : QStandardPaths::findExecutable(c);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString keep = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    BenchEnv env;

    std::vector<Tool> tools;
    const QString vips = findTool({"/usr/bin/vipsthumbnail", "vipsthumbnail"});
    // /usr/bin first: a wrapper script elsewhere on the path would add its own start-up time.
    const QString magick = findTool({"/usr/bin/convert", "convert"});
    if (!vips.isEmpty())
        tools.push_back(
            {"vipsthumbnail", vips,
             [](const QString& in, const QString& out, QSize s) {
                 // The "!" drops the aspect ratio, to match the stretched result it is compared
                 // with.
                 return QStringList{in, "-s", QString("%1x%2!").arg(s.width()).arg(s.height()), "-o", out};
             },
             ".bmp"});
    if (!magick.isEmpty())
        tools.push_back({"ImageMagick", magick,
                         [](const QString& in, const QString& out, QSize s) {
                             // TrueColor keeps the output from being written with a palette.
                             return QStringList{
                                 in,      "-resize",   QString("%1x%2!").arg(s.width()).arg(s.height()),
                                 "-type", "TrueColor", out};
                         },
                         ".bmp"});

    std::printf("Generating the pictures...\n");
    std::fflush(stdout);
    // Kept uncompressed in memory, because the quality figures compare with these pixels and not
    // with the JPEG made from them.
    const QImage photo = photoLike(6000, 4000);
    const QImage mid = photoLike(1024, 768);
    const QImage bmp = photoLike(4000, 3000);
    const QString photoPath = env.path("photo.jpg"), midPath = env.path("mid.jpg"),
                  bmpPath = env.path("big.bmp");
    photo.save(photoPath, "JPG", 90);
    mid.save(midPath, "JPG", 90);
    WriteBitmap24(bmpPath, bmp);
    const QString tiny = env.path("tiny.jpg");
    photoLike(8, 8).save(tiny, "JPG", 90);
    std::printf("  6000x4000 JPEG %.1f MB, 1024x768 JPEG %.2f MB, 4000x3000 BMP %.1f MB\n",
                QFileInfo(photoPath).size() / 1e6, QFileInfo(midPath).size() / 1e6,
                QFileInfo(bmpPath).size() / 1e6);

    struct Case {
        const char* name;
        QString path;
        QSize screen;
        int displayType;
        QSize output;
        // Null where nothing is resampled: the case then gets no PSNR and saves no PNG.
        const QImage* original; // for the quality reference
    } cases[] = {
        {"6000x4000 JPEG, stretched to 1920x1080", photoPath, {1920, 1080}, 0, {1920, 1080}, &photo},
        {"1024x768 JPEG, centred on 1920x1080", midPath, {1920, 1080}, 1, {1024, 768}, nullptr},
        {"4000x3000 BMP, stretched to 1920x1080", bmpPath, {1920, 1080}, 0, {1920, 1080}, &bmp},
    };

    std::printf("\nStart-up of each tool on an 8x8 JPEG (included in its times below):\n");
    for (const Tool& t : tools) {
        const QString out = env.path("tiny-out" + t.outputSuffix);
        const double ms = MedianMs(runs, [&] { run(t.program, t.args(tiny, out, {8, 8})); });
        std::printf("  %-14s %8.1f ms\n", qPrintable(t.name), ms);
    }

    std::printf("\nMedian of %d runs, end to end (read, decode, scale, write a 24-bit BMP):\n", runs);
    for (const Case& c : cases) {
        env.setScreen(c.screen.width(), c.screen.height());
        Options.ilShowType = 0;
        Options.ilDisplType = std::uint8_t(c.displayType);
        std::printf("\n%s\n", c.name);
        double ours = 0;
        try {
            ours = MedianMs(runs, [&] { SetWallpaperFromPicture(c.path); });
        } catch (const Error& e) {
            // Without our own time there is nothing to relate the tools to, so the whole case is
            // skipped.
            std::printf("  Driftwall failed: %s\n", qPrintable(e.text()));
            continue;
        }
        const QImage ourImage(WallpaperBitmap(), "BMP");
        std::vector<double> refBox, refLanczos;
        if (c.original) {
            refBox = resampleReference(*c.original, c.output.width(), c.output.height(), kBox);
            refLanczos = resampleReference(*c.original, c.output.width(), c.output.height(), kLanczos3);
        }
        // Works because `c` refers to the array element itself; a copy in the loop would break the
        // subtraction.
        int caseNo = int(&c - cases);
        auto report = [&](const char* who, double ms, const QImage& img) {
            if (!keep.isEmpty() && c.original)
                img.save(QString("%1/case%2-%3.png").arg(keep).arg(caseNo).arg(who));
            std::printf("  %-14s %8.1f ms", who, ms);
            // Our own line passes `ours` itself and so prints no ratio. Below 1 Driftwall is the
            // faster: 50 ms against 100 ms prints 0.50x.
            if (ms != ours)
                std::printf("   Driftwall takes %.2fx its time", ours / ms);
            if (img.size() != c.output)
                std::printf("   (wrong size %dx%d)", img.width(), img.height());
            if (c.original)
                std::printf("   PSNR %.2f dB vs area average, %.2f dB vs Lanczos-3", psnr(img, refBox),
                            psnr(img, refLanczos));
            std::printf("\n");
        };
        report("Driftwall", ours, ourImage);
        for (const Tool& t : tools) {
            const QString out = env.path("out-" + t.name + t.outputSuffix);
            bool ok = true;
            const double ms =
                MedianMs(runs, [&] { ok = ok && run(t.program, t.args(c.path, out, c.output)); });
            if (!ok) {
                std::printf("  %-14s failed\n", qPrintable(t.name));
                continue;
            }
            report(qPrintable(t.name), ms, QImage(out));
        }
    }

    // Where the time goes for the large JPEG.
    env.setScreen(1920, 1080);
    const QSize screen(1920, 1080);
    DecodedPicture d;
    // Each stage works on what the last run of the stage before it left behind, so their order is
    // fixed.
    const double decode = MedianMs(runs, [&] { d = DecodePictureStrict(photoPath, screen); });
    QImage scaled;
    const double scale = MedianMs(
        runs, [&] { scaled = d.image.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
    QByteArray encoded;
    const double encode = MedianMs(runs, [&] { encoded = EncodeBitmap24(scaled); });
    // Encodes again before writing, so this figure already contains the encode time and the two
    // must not be added up.
    const double write = MedianMs(runs, [&] { WriteBitmap24(WallpaperBitmap(), scaled); });
    std::printf("\nLarge JPEG by stage: header + DCT-scaled decode to %dx%d %.1f ms, smooth scale %.1f ms, "
                "24-bit encode %.1f ms, encode + atomic write with fsync %.1f ms\n",
                d.image.width(), d.image.height(), decode, scale, encode, write);
    return 0;
}
