#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

namespace dw {

class RowModel;

// A change timer: an interval that changes starts the count anew, the same interval again does
// not, and 0 never fires.
class ChangeTimer {
public:
    virtual ~ChangeTimer() = default;
    virtual void setInterval(std::int64_t milliseconds) = 0;
    virtual std::int64_t interval() const = 0;
    // Milliseconds until it fires, or -1 when it does not run.
    virtual std::int64_t remainingTime() const { return -1; }
    // Counts the current interval anew (a change made by hand in between).
    virtual void restart() {}
};

// The change timer of the running program. Intervals longer than a QTimer can count (about 24
// days, reachable from stored settings) run as equal steps; tick() tells which tick ends one.
class QtChangeTimer : public ChangeTimer {
public:
    explicit QtChangeTimer(QTimer* timer) : timer_(timer) {}
    void setInterval(std::int64_t milliseconds) override;
    std::int64_t interval() const override { return interval_; }
    std::int64_t remainingTime() const override;
    void restart() override;
    // Call on each timeout of the QTimer: true when a whole interval has passed.
    bool tick();

private:
    QTimer* timer_;
    std::int64_t interval_ = -1;
    std::int64_t steps_ = 1;
    std::int64_t ticks_ = 0;
};

// What the switches show; the main window draws it.
class SwitchDisplay {
public:
    virtual ~SwitchDisplay() = default;
    virtual void setTrayIcon(int index) = 0;                 // 0 off, 1 on
    virtual void setOnOffGlyph(const QString& resource) = 0; // "IDB_BITMAP19" on, "IDB_BITMAP20" off
    virtual void setModeGlyph(const QString& resource) = 0; // "IDB_BITMAP2" themes, "IDB_BITMAP3" image lists
    virtual void setCheckMarks(bool enabled) = 0;           // on item checked exactly when enabled
    virtual void setModeStatus(int langText) = 0;           // status panel 1: LangText[54] or [55]
    virtual void showPage(int page) = 0;                    // as the side buttons do
    virtual void repaintOnOff() = 0;
    // A timer's change skipped a picture that cannot be shown: a word to the user that does not
    // stop anything (said once per picture).
    virtual void pictureSkipped(const QString& picture, const QString& reason) {
        (void)picture;
        (void)reason;
    }
};

// The theme change interval and the picture change interval of the settings, in milliseconds.
// Computed in 64 bits: minutes read from the registry may be far beyond what the page allows.
std::int64_t ThemeChangeInterval();
std::int64_t PictureChangeInterval();

// Sets cadvTheme to the next theme of the themes view (random or list order).
void ChooseNextTheme(const RowModel& lvAdvanc);
// Sets cImg to the next picture of the current list; an unreadable list raises and leaves cImg.
// With a picture for each screen (ilEachScreen) and several screens, every screen gets the next
// picture of its shape: cImg the primary's, cScreenImgs the others'.
void ChooseNextPicture(const RowModel& lvILists, const RowModel& lvILFiles);
// With a picture for each screen: the screens without a picture, or with one that does not suit
// their shape (a screen that came or turned), get one from the current list; the others keep theirs.
void FillScreenPictures(const RowModel& lvILists);

// Decides what the desktop shows and when it changes.
class TChangeScheduler {
public:
    TChangeScheduler(RowModel& lvAdvanc, RowModel& lvILists, RowModel& lvILFiles, SwitchDisplay& display,
                     ChangeTimer& timer3, ChangeTimer& timer4);

    void ChooseNextTheme();
    void ChooseNextPicture();
    void Timer3Timer();
    void Timer4Timer();
    void tbbOnOffClick();
    void tbbONOFFPM2Click();
    void SwitchOnThemeMode();
    void SwitchOnImageListMode();
    void tbbChStateClick();
    // The change made once when the main window is created (only when changing is on).
    void StartupChange();
    // The screens came, went, moved or turned: the picture wallpaper is fitted to them again (with
    // a picture for each screen, a new screen gets one), a theme is left to its host.
    void ScreensChanged();
    // Gives both timers their intervals from the settings.
    void SetTimerIntervals();

    const RowModel& themes() const { return lvAdvanc_; }
    const RowModel& lists() const { return lvILists_; }
    ChangeTimer& themeTimer() { return timer3_; }
    ChangeTimer& pictureTimer() { return timer4_; }

private:
    // cImg on the desktop; with a picture for each screen, a screen without one gets one first.
    void showCurrentPicture();
    // The theme to show: the current one, or when there is none the next of the themes view.
    // False when there is no theme at all.
    bool ThemeToShow();

    RowModel& lvAdvanc_;
    RowModel& lvILists_;
    QSet<QString> skippedPictures_; // those the user was told about
    RowModel& lvILFiles_;
    SwitchDisplay& display_;
    ChangeTimer& timer3_;
    ChangeTimer& timer4_;
};

} // namespace dw
