/*
 * Works out the pause reasons and limits from the options and the power state, and pushes the full
 * set to the host on each power change or call of apply().
 */
#include "player/attention.h"

#include "core/options.h"
#include "platform/power.h"
#include "player/pausereasons.h"
#include "player/wallpaperhost.h"

namespace dw {

ThemeAttention::ThemeAttention(WallpaperHost& host, PowerWatcher& power, QObject* parent)
    : QObject(parent), host_(host), power_(power) {
    connect(&power_, &PowerWatcher::changed, this, &ThemeAttention::apply);
    apply();
}

void ThemeAttention::apply() {
    // Built from nothing each time, so a reason that has ended drops out.
    unsigned reasons = 0;
    if (Options.advPauseOnBattery && power_.onBattery())
        reasons |= PausedOnBattery;
    if (Options.advPauseOnPowerSaver && power_.powerSaver())
        reasons |= PausedPowerSaver;
    host_.setPauseReasons(reasons);
    host_.setPauseAllOnFullScreen(Options.advPauseOnFullScreen);
    host_.setFrameRateCap(Options.advFrameRate);
}

} // namespace dw
