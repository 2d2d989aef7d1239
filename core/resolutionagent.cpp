#include "core/resolutionagent.h"

#include "platform/system.h"

#include <QGuiApplication>
#include <QScreen>

namespace dw {

TRAgent* RAgent = nullptr;

TRAgent::TRAgent() {
    ScreenSize();
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) {
        // No screens to be told about: look once a second.
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, &TRAgent::tick);
        timer_.start();
        return;
    }
    // The platform tells of every change of the screens, so nothing needs to wake up to look. A
    // burst of changes (a new layout moves several screens) is looked at once, when it is over.
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &TRAgent::tick);
    auto watch = [this](QScreen* s) {
        connect(s, &QScreen::geometryChanged, &timer_, qOverload<>(&QTimer::start));
    };
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
    connect(gui, &QGuiApplication::screenAdded, this, [this, watch](QScreen* s) {
        watch(s);
        timer_.start();
    });
    connect(gui, &QGuiApplication::screenRemoved, &timer_, qOverload<>(&QTimer::start));
}

std::pair<int, int> TRAgent::ScreenSize() {
    const QSize s = VirtualScreenSize();
    width_ = s.width();
    height_ = s.height();
    return {width_, height_};
}

QString TRAgent::ScreenSizeText() const {
    return QString::number(width_) + 'x' + QString::number(height_);
}

void TRAgent::tick() {
    const QSize s = VirtualScreenSize();
    if (s.width() == width_ && s.height() == height_)
        return;
    width_ = s.width();
    height_ = s.height();
    if (ResolutionChanged)
        ResolutionChanged(this);
}

} // namespace dw
