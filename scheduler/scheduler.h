#pragma once

#include <QString>

#include <functional>

class QTimer;

namespace dw {

class RowModel;

// A change timer: an interval that changes starts the count anew, the same interval again does
// not, and 0 never fires.
class ChangeTimer {
public:
    virtual ~ChangeTimer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual int interval() const = 0;
    // Milliseconds until it fires, or -1 when it does not run.
    virtual int remainingTime() const { return -1; }
    // Counts the current interval anew (a change made by hand in between).
    virtual void restart() {}
};

// The change timer of the running program.
class QtChangeTimer : public ChangeTimer {
public:
    explicit QtChangeTimer(QTimer* timer) : timer_(timer) {}
    void setInterval(int milliseconds) override;
    int interval() const override { return interval_; }
    int remainingTime() const override;
    void restart() override;

private:
    QTimer* timer_;
    int interval_ = -1;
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
};

// The theme change interval and the picture change interval of the settings, in milliseconds.
int ThemeChangeInterval();
int PictureChangeInterval();

// Sets cadvTheme to the next theme of the themes view (random or list order).
void ChooseNextTheme(const RowModel& lvAdvanc);
// Sets cImg to the next picture of the current list; an unreadable list raises and leaves cImg.
void ChooseNextPicture(const RowModel& lvILists, const RowModel& lvILFiles);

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
    // Gives both timers their intervals from the settings.
    void SetTimerIntervals();

    const RowModel& themes() const { return lvAdvanc_; }
    const RowModel& lists() const { return lvILists_; }
    ChangeTimer& themeTimer() { return timer3_; }
    ChangeTimer& pictureTimer() { return timer4_; }

private:
    RowModel& lvAdvanc_;
    RowModel& lvILists_;
    RowModel& lvILFiles_;
    SwitchDisplay& display_;
    ChangeTimer& timer3_;
    ChangeTimer& timer4_;
};

} // namespace dw
