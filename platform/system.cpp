/*
 * Answers questions about the desktop and the clock, makes uniquely named files and folders, and
 * holds the program's random source. Both screen queries start from the same override in the
 * environment, then try an installed provider, then ask Qt, and end at 1024x768, so callers get an
 * answer even without a display. The providers and the random source are process-wide state with
 * no locking here, so replace them before other threads read them.
 */
#include "platform/system.h"

#include "platform/env.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace dw {

namespace {

// Built on first use, so a setter called during static initialisation of another file finds a
// ready object.
std::function<QSize()>& provider() {
    static std::function<QSize()> p;
    return p;
}

std::function<QVector<ScreenArea>()>& areasProvider() {
    static std::function<QVector<ScreenArea>()> p;
    return p;
}

std::unique_ptr<RandomSource>& randomSource() {
    static std::unique_ptr<RandomSource> r;
    return r;
}

} // namespace

QSize ParseScreenSize(const QString& text) {
    static const QRegularExpression re("^\\s*(\\d{1,6})\\s*[xX*]\\s*(\\d{1,6})\\s*$");
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    // At most six digits reach toInt(), so neither number can overflow.
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    // QSize counts 0x0 as valid, so zeros are turned away here; otherwise an override of "0x0"
    // would pass the isValid() tests of the callers.
    if (w <= 0 || h <= 0)
        return {};
    return {w, h};
}

// For example, a screen at (1920, 0) of 1280x720 with ratio 1.5 becomes 1920x1080, still at (1920,
// 0).
QRect DeviceGeometry(const QRect& logical, qreal devicePixelRatio) {
    // Qt keeps a screen's position in device pixels and scales only its size.
    return QRect(logical.topLeft(), (QSizeF(logical.size()) * devicePixelRatio).toSize());
}

void SetScreenSizeProvider(std::function<QSize()> p) {
    provider() = std::move(p);
}

QSize VirtualScreenSize() {
    const QSize fromEnv = ParseScreenSize(env::value(env::Screen));
    if (fromEnv.isValid())
        return fromEnv;
    // The provider's size is returned as it is, without a check or a fallback to the steps below.
    if (provider())
        return provider()();
    // The cast gives null when there is no application object or only a QCoreApplication, and then
    // Qt has no screens to ask.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A null rectangle united with another gives the other, so the first screen sets the
        // bounds and the origin adds nothing by itself.
        QRect all;
        for (QScreen* s : QGuiApplication::screens())
            all = all.united(DeviceGeometry(s->geometry(), s->devicePixelRatio()));
        if (all.isValid())
            return all.size();
    }
    return {1024, 768};
}

void SetScreenAreasProvider(std::function<QVector<ScreenArea>()> p) {
    areasProvider() = std::move(p);
}

QVector<ScreenArea> ScreenAreas() {
    const QSize fromEnv = ParseScreenSize(env::value(env::Screen));
    if (fromEnv.isValid())
        return {ScreenArea{QStringLiteral("screen"), QRect(QPoint(0, 0), fromEnv), true}};
    QVector<ScreenArea> out;
    if (areasProvider()) {
        out = areasProvider()();
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect r = DeviceGeometry(s->geometry(), s->devicePixelRatio());
            if (r.isValid())
                out.push_back(ScreenArea{s->name(), r, s == primary});
        }
    }
    // Reached when a provider returned no screens as well as when Qt has none.
    if (out.isEmpty())
        return {ScreenArea{QStringLiteral("screen"), QRect(0, 0, 1024, 768), true}};
    // Stable, so screens at the same position (mirrored ones) keep the order they were reported
    // in.
    std::stable_sort(out.begin(), out.end(), [](const ScreenArea& a, const ScreenArea& b) {
        if (a.primary != b.primary)
            return a.primary;
        if (a.rect.x() != b.rect.x())
            return a.rect.x() < b.rect.x();
        return a.rect.y() < b.rect.y();
    });
    // After the sort the front is not primary only when no entry is; the leftmost then takes the
    // role, so the first entry of the result is primary in each case.
    if (!out.front().primary)
        out.front().primary = true;
    return out;
}

quint64 TickCount() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 12 s and 345678901 ns give 12345.
    return quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec / 1000000);
}

// mkdir itself tests whether the name is free, so two processes cannot both get one folder. With
// tick 5000 and offset 1000 the first try is "4000", then "4001". Errors other than a taken name
// end the search at once.
QString CreateTickFolder(const QString& parent, qint64 offset) {
    qint64 n = qint64(TickCount()) - offset;
    for (int tries = 0; tries < 100000; ++tries, ++n) {
        const QString path = parent + '/' + QString::number(n);
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0)
            return path;
        if (errno != EEXIST)
            raise(QString("Cannot create folder \"%1\". %2").arg(path, systemErrorText(errno)));
    }
    raise(QString("Cannot create a work folder in \"%1\".").arg(parent));
}

QString CreateTickFile(const QString& parent, const QString& suffix) {
    quint64 n = TickCount();
    for (int tries = 0; tries < 100000; ++tries, ++n) {
        const QString path = parent + '/' + QString::number(n) + suffix;
        // O_EXCL makes open fail on an existing name, which is what reserves the file for this
        // caller.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            raise(QString("Cannot create file \"%1\". %2").arg(path, systemErrorText(errno)));
    }
    raise(QString("Cannot create a temporary file in \"%1\".").arg(parent));
}

void ClockSeededRandom::seedFromClock() {
    // The cast keeps the low 32 bits of the count, the part that changes fastest.
    engine_.seed(std::uint32_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int ClockSeededRandom::next(int n) {
    // The distribution needs 0 <= n - 1; for n of 1 or less the answer is 0 and the engine does
    // not advance.
    if (n <= 1)
        return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(engine_);
}

// The reference holds only until the next SetRandomSource, which destroys the source it replaces.
RandomSource& Random() {
    auto& r = randomSource();
    if (!r)
        r = std::make_unique<ClockSeededRandom>();
    return *r;
}

void SetRandomSource(std::unique_ptr<RandomSource> source) {
    randomSource() = std::move(source);
}

} // namespace dw
