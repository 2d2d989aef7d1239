#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace dw {

// Why themes are paused on every screen at once; each screen's own cover comes on top of these.
enum PauseReason : unsigned {
    PausedOnBattery = 0x1,
    PausedPowerSaver = 0x2,
    PausedFullScreen = 0x4, // a full-screen window on any screen, with the option on
    PausedLocked = 0x8,
};
inline constexpr PauseReason kPauseReasons[] = {PausedOnBattery, PausedPowerSaver, PausedFullScreen,
                                                PausedLocked};

// How --status names them: "on battery, power saver"; empty for none.
inline QString PauseReasonWords(unsigned reasons) {
    QStringList words;
    for (PauseReason r : kPauseReasons) {
        if (!(reasons & r))
            continue;
        switch (r) {
        case PausedOnBattery:
            words << "on battery";
            break;
        case PausedPowerSaver:
            words << "power saver";
            break;
        case PausedFullScreen:
            words << "full screen";
            break;
        case PausedLocked:
            words << "locked";
            break;
        }
    }
    return words.join(", ");
}

// The texts (LangText slots) of the power options and of the pauses.
enum PowerTextSlot {
    TextPaused = 540, // "Theme paused: %1"
    TextPausedOnBattery,
    TextPausedPowerSaver,
    TextPausedFullScreen,
    TextPausedLocked,
    TextPowerTitle,
    TextPauseOnBattery,
    TextPauseOnPowerSaver,
    TextPauseOnFullScreen,
    TextFrameRate,
    TextFrameRateFull,
    TextLockScreen,
    TextLockScreenNotSet,
    TextLockScreenNotRestored,
    TextPowerLast = TextLockScreenNotRestored
};

// The tray's words for the reasons, in the current language (`text` gives a slot's text); empty for
// none.
inline QString PauseReasonText(unsigned reasons, const std::function<QString(int)>& text) {
    QStringList words;
    for (PauseReason r : kPauseReasons)
        if (reasons & r)
            words << text(r == PausedOnBattery    ? TextPausedOnBattery
                          : r == PausedPowerSaver ? TextPausedPowerSaver
                          : r == PausedFullScreen ? TextPausedFullScreen
                                                  : TextPausedLocked);
    return words.isEmpty() ? QString() : text(TextPaused).arg(words.join(", "));
}

} // namespace dw
