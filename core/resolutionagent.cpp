#include "core/resolutionagent.h"

#include "platform/system.h"

namespace dw {

TRAgent* RAgent = nullptr;

TRAgent::TRAgent() {
    ScreenSize();
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TRAgent::tick);
    timer_.start();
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
