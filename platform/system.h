#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>
#include <random>

namespace dw {

// The size of the whole desktop in device pixels (the union of all screens, each at its own
// scale), the pixels a wallpaper bitmap must fill. DRIFTWALL_SCREEN=WxH overrides it.
QSize VirtualScreenSize();
// A screen's area in device pixels from its geometry and device pixel ratio as Qt reports them.
QRect DeviceGeometry(const QRect& logical, qreal devicePixelRatio);
// Test seam: a provider that replaces the screens (the environment override still wins).
void SetScreenSizeProvider(std::function<QSize()> provider);

// One screen (monitor) of the desktop: its name as the windowing system gives it ("DP-1",
// "HEADLESS-2") and its area in device pixels, in the coordinates of the whole desktop.
struct ScreenArea {
    QString name;
    QRect rect;
    bool primary = false;
    bool portrait() const { return rect.height() > rect.width(); }
    bool operator==(const ScreenArea&) const = default;
};
// The screens, the primary first and the others by position (left to right, then top to bottom).
// DRIFTWALL_SCREEN=WxH stands for one screen of that size; without screens, one of 1024x768.
QVector<ScreenArea> ScreenAreas();
// Test seam: a provider that replaces the screens (the environment override still wins).
void SetScreenAreasProvider(std::function<QVector<ScreenArea>()> provider);

// Parses "1024x768"; an empty size when it is not of that form.
QSize ParseScreenSize(const QString& text);

// Milliseconds on a monotonic clock.
quint64 TickCount();

// Creates a folder under `parent` named by the tick count in decimal (minus `offset`); when the
// name is taken the next number is used, so two calls in one millisecond get different folders.
// Returns the full path; throws Error when no folder can be made.
QString CreateTickFolder(const QString& parent, qint64 offset = 0);
// Creates an empty file `parent/<tick><suffix>` the same way and returns its path.
QString CreateTickFile(const QString& parent, const QString& suffix);

// The program's random numbers. Seeding comes from the clock unless a test fixed the source.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seedFromClock() = 0;
    // A uniformly distributed integer in 0..n-1; n > 0.
    virtual int next(int n) = 0;
};

class ClockSeededRandom : public RandomSource {
public:
    void seedFromClock() override;
    int next(int n) override;

private:
    std::mt19937 engine_{std::random_device{}()};
};

RandomSource& Random();
// Replaces the random source (tests); null restores the clock-seeded one.
void SetRandomSource(std::unique_ptr<RandomSource> source);
inline void Randomize() {
    Random().seedFromClock();
}

} // namespace dw
