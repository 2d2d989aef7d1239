// Builds the themes that come with Driftwall: each Flash movie is drawn here from plain shapes over a
// gradient and packed by the program's own theme builder, so every byte of them is ours.
// makethemes <program folder>: writes <program folder>/advThemes/<name>.vlq.
#include "core/options.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/swf.h"
#include "themes/builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Shared by the movies and their background pictures, which therefore match in size.
constexpr QSize kStage(480, 270);
constexpr int kFrames = 240; // ten seconds at 24 frames a second, then the loop starts again

const char* kLicence = "Made by the Driftwall developers from a movie that Driftwall's own code draws. "
                       "Free to use, share and change: CC0 1.0 (public domain).";

// Paints a vertical gradient over the whole stage; a stop at 0 is the top edge, one at 1 the
// bottom edge.
QImage gradient(std::initializer_list<std::pair<qreal, QColor>> stops) {
    QImage img(kStage, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, kStage.height());
    for (const auto& [at, colour] : stops)
        g.setColorAt(at, colour);
    p.fillRect(img.rect(), g);
    return img;
}

// An offset that swings `amplitude` pixels around 0 `turns` times per loop, from `phase` (0..1).
QPoint swing(int frame, QPoint amplitude, int turns, double phase) {
    // Sine for x and cosine for y trace an ellipse: with one turn and phase 0, frame 0 is at (0,
    // y) and frame 60 at (x, 0). Turns must be whole, so that the step from frame 239 back to
    // frame 0 is like any other.
    const double a = 2 * std::numbers::pi * (double(turns) * frame / kFrames + phase);
    return {int(std::lround(amplitude.x() * std::sin(a))), int(std::lround(amplitude.y() * std::cos(a)))};
}

// A box that drifts `distance` pixels along x over one loop, `laps` times, wrapping around.
QVector<QPoint> drift(int distance, int laps, double phase) {
    QVector<QPoint> path;
    for (int f = 0; f < kFrames; ++f) {
        // The whole part is dropped, which is the wrap. With one lap, phase 0.65 and distance 640,
        // frame 120 gives 1.15, so 0.15, so 96 pixels. Laps have to be whole for the movie to loop
        // without a jump.
        const double t = std::fmod(double(laps) * f / kFrames + phase, 1.0);
        path << QPoint(int(std::lround(t * distance)), 0);
    }
    return path;
}

// Lists the offsets of swing() for one full loop, one per frame.
QVector<QPoint> swinging(QPoint amplitude, int turns, double phase) {
    QVector<QPoint> path;
    for (int f = 0; f < kFrames; ++f)
        path << swing(f, amplitude, turns, phase);
    return path;
}

// Rises `height` pixels over one loop (`laps` times), swaying sideways.
QVector<QPoint> rising(int height, int laps, double phase, int sway) {
    QVector<QPoint> path;
    for (int f = 0; f < kFrames; ++f) {
        const double t = std::fmod(double(laps) * f / kFrames + phase, 1.0);
        // Two full sways per climb. The sine is 0 at both ends, so the box leaves and arrives on
        // its own column.
        const double a = 2 * std::numbers::pi * t * 2;
        // Negative, because y grows downwards.
        path << QPoint(int(std::lround(sway * std::sin(a))), -int(std::lround(t * height)));
    }
    return path;
}

// Builds the sea scene. Each box has a start rectangle, a colour and its path of offsets; the
// waves differ in width, turns and phase, so they do not move in step.
dw::test::SwfMovie tide() {
    dw::test::SwfMovie m;
    m.stage = kStage;
    m.frameRate = 24;
    m.background = QColor(10, 20, 48);
    m.picture = gradient({{0, QColor(10, 20, 48)}, {0.55, QColor(24, 62, 98)}, {1, QColor(16, 112, 120)}});
    m.boxes = {
        {QRect(330, 40, 34, 34), QColor(236, 232, 206), swinging({6, 4}, 1, 0)},  // the moon
        {QRect(-60, 170, 200, 6), QColor(60, 150, 170), swinging({50, 0}, 2, 0)}, // waves
        {QRect(180, 195, 260, 7), QColor(80, 170, 180), swinging({70, 0}, 1, 0.25)},
        {QRect(20, 222, 320, 8), QColor(110, 190, 190), swinging({40, 0}, 3, 0.5)},
        {QRect(260, 248, 240, 9), QColor(150, 210, 200), swinging({60, 0}, 2, 0.75)},
    };
    return m;
}

dw::test::SwfMovie ember() {
    dw::test::SwfMovie m;
    m.stage = kStage;
    m.frameRate = 24;
    m.background = QColor(40, 16, 60);
    m.picture = gradient({{0, QColor(40, 16, 60)}, {0.6, QColor(150, 50, 60)}, {1, QColor(240, 140, 50)}});
    const int xs[] = {60, 130, 200, 250, 310, 380, 430};
    for (int i = 0; i < 7; ++i) {
        // Gives 5, 8, 11, 7, 10, 6 and 9 pixels, a different size for each spark.
        const int size = 5 + (i * 3) % 7;
        // A climb of 280 from y = 262 ends at -18, where even the 11 pixel spark is above the
        // stage, so it vanishes unseen before it starts again. Phases a seventh apart spread the
        // sparks over the height, and every second one climbs twice per loop.
        m.boxes.push_back({QRect(xs[i], 262, size, size), QColor(255, 200 - i * 12, 80 + i * 8),
                           rising(280, 1 + i % 2, i / 7.0, 8 + i * 2)});
    }
    return m;
}

dw::test::SwfMovie meadow() {
    dw::test::SwfMovie m;
    m.stage = kStage;
    m.frameRate = 24;
    m.background = QColor(110, 170, 220);
    // The stops at 0.62 and 0.63 lie under 3 pixels apart, which makes a sharp horizon at about y
    // = 168 instead of a blend.
    m.picture = gradient({{0, QColor(110, 170, 220)},
                          {0.62, QColor(200, 225, 235)},
                          {0.63, QColor(90, 160, 70)},
                          {1, QColor(50, 110, 40)}});
    // Each cloud starts with its right edge at -10 and travels until its left edge is at 490. The
    // wrap thus happens off the stage; a new width or start needs a new distance.
    m.boxes = {
        {QRect(-120, 30, 110, 18), QColor(250, 250, 250), drift(kStage.width() + 130, 1, 0)}, // clouds
        {QRect(-90, 70, 80, 14), QColor(240, 244, 248), drift(kStage.width() + 100, 2, 0.4)},
        {QRect(-150, 105, 140, 16), QColor(246, 248, 250), drift(kStage.width() + 160, 1, 0.65)},
        {QRect(90, 200, 8, 8), QColor(250, 220, 60), swinging({3, 5}, 4, 0)}, // flowers in the wind
        {QRect(210, 215, 8, 8), QColor(240, 120, 150), swinging({4, 4}, 3, 0.3)},
        {QRect(340, 205, 8, 8), QColor(250, 250, 250), swinging({3, 6}, 5, 0.6)},
    };
    return m;
}

struct Shipped {
    const char* name;
    const char* description;
    QString colour; // the page around the movie
    dw::test::SwfMovie movie;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makethemes <program folder>\n");
        return 2;
    }
    // Made absolute, so that a relative argument keeps its meaning whatever the working folder
    // becomes.
    dw::ProgramDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Holds the movies only while the themes are built; the folder is deleted when main returns.
    QTemporaryDir tmp;
    // The page colours repeat the background colours of the movies: #0A1430 is (10, 20, 48).
    // Change both together, or the page around a movie no longer matches it.
    const Shipped themes[] = {
        {"Tide", "Moonlight over a slow sea.", "#0A1430", tide()},
        {"Ember", "Sparks rising into a dusk sky.", "#28103C", ember()},
        {"Meadow", "Clouds drifting over a summer field.", "#6EAADC", meadow()},
    };
    // The first dw::Error or failed build ends the run with 1; themes built before it stay.
    try {
        dw::ForceDirectories(dw::ProgramDir + "/advThemes");
        for (const Shipped& t : themes) {
            const QString movie = tmp.path() + '/' + QString::fromLatin1(t.name).toLower() + ".swf";
            dw::WriteFileAtomic(movie, t.movie.bytes());
            dw::ThemeBuild b;
            b.movie = movie;
            b.name = QString::fromLatin1(t.name);
            b.author = "Driftwall";
            b.description = QString::fromLatin1(t.description) + '\n' + QString::fromLatin1(kLicence);
            b.quality = 4;
            b.widthPercent = 100;
            b.heightPercent = 100;
            b.colour = t.colour;
            if (dw::BuildTheme(b) != dw::BuildResult::Built) {
                std::fprintf(stderr, "makethemes: the movie of %s was not written\n", t.name);
                return 1;
            }
        }
    } catch (const dw::Error& e) {
        std::fprintf(stderr, "makethemes: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
