#include "scheduler/scheduler.h"

#include "core/desktop.h"
#include "core/lifecycle.h"
#include "core/options.h"
#include "core/picture.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scheduler/screenpick.h"
#include "themes/advThemesUnit.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace dw {

namespace {

// Runs `finish` after `work`, also when `work` raises, so the switches never show a state the
// settings do not hold; the error then goes on to the caller's report.
template <typename Work, typename Finish> void thenAlways(Work&& work, Finish&& finish) {
    try {
        work();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Takes the theme off and shows the picture `setPicture` sets in one change of the screen: what is
// on it stays until the new picture is drawn. A picture that fails still takes the theme off.
template <typename SetPicture> void showPicture(SetPicture&& setPicture) {
    {
        DesktopRefreshPause quiet;
        TurnActiveDesktopOff();
    }
    try {
        setPicture();
    } catch (...) {
        try {
            RefreshDesktop();
        } catch (...) { // the picture's own error is the one to report
        }
        throw;
    }
}

} // namespace

void QtChangeTimer::setInterval(std::int64_t ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    ticks_ = 0;
    if (ms <= 0) {
        timer_->stop();
        return;
    }
    constexpr std::int64_t longest = std::numeric_limits<int>::max();
    steps_ = (ms + longest - 1) / longest;
    timer_->start(int((ms + steps_ - 1) / steps_));
}

std::int64_t QtChangeTimer::remainingTime() const {
    if (!timer_->isActive())
        return -1;
    return timer_->remainingTime() + (steps_ - 1 - ticks_) * std::int64_t(timer_->interval());
}

void QtChangeTimer::restart() {
    if (interval_ <= 0)
        return;
    ticks_ = 0;
    timer_->start(int((interval_ + steps_ - 1) / steps_));
}

bool QtChangeTimer::tick() {
    if (++ticks_ < steps_)
        return false;
    ticks_ = 0;
    return true;
}

std::int64_t ThemeChangeInterval() {
    return std::int64_t(Options.advMin) * 60000 + std::int64_t(Options.AdvSec) * 1000;
}

std::int64_t PictureChangeInterval() {
    return std::int64_t(Options.ilMin) * 60000 + std::int64_t(Options.ilSec) * 1000;
}

void ChooseNextTheme(const RowModel& lvAdvanc) {
    Randomize();
    const int n = lvAdvanc.count();
    if (n == 0)
        return;
    auto path = [&](int i) {
        return lvAdvanc.subItem(i, 1);
    };
    if (Options.advRandOrOrder == 1) {
        cadvTheme = path(Random().next(n));
        return;
    }
    if (cadvTheme.isEmpty() || cadvTheme == path(n - 1)) {
        cadvTheme = path(0);
        return;
    }
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        for (const QString& s : lvAdvanc.row(i).subItems)
            if (s.compare(cadvTheme, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
    cadvTheme = (found < 0 || found == n - 1) ? path(0) : path(found + 1);
}

namespace {

// The lines of the current list (the first list when it is not among them).
QVector<QByteArray> currentListLines(const RowModel& lvILists) {
    const QString listName = ExtractFileName(cIList);
    int listRow = 0;
    for (int i = 0; i < lvILists.count(); ++i)
        if (lvILists.caption(i) == listName) {
            listRow = i;
            break;
        }
    return ReadListLines(lvILists.subItem(listRow, 1));
}

bool eachScreen(const QVector<ScreenArea>& screens) {
    return Options.ilEachScreen == 1 && screens.size() > 1;
}

// Gives the screens their pictures from `lines`: every screen a new one, or with `onlyWhereNeeded`
// only the screens that have none or whose picture does not suit their shape.
void pickForScreens(const QVector<QByteArray>& lines, const QVector<ScreenArea>& screens,
                    bool onlyWhereNeeded) {
    if (lines.isEmpty())
        return;
    QVector<QSize> sizes;
    QVector<QString> paths;
    for (const QByteArray& line : lines) {
        paths.push_back(LinePath(line));
        const QStringList wh = LineSize(line).split('*');
        sizes.push_back(wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize());
    }
    QVector<bool> portrait;
    QVector<int> previous;
    QVector<bool> keep;
    bool hasShape[2] = {false, false};
    for (const QSize& sz : sizes)
        for (int shape = 0; shape < 2; ++shape)
            hasShape[shape] = hasShape[shape] || PictureSuits(sz, shape == 1);
    for (int k = 0; k < screens.size(); ++k) {
        const QString picture = k == 0 ? cImg : cScreenImgs.value(screens[k].name);
        const int at = picture.isEmpty() ? -1 : int(paths.indexOf(picture));
        portrait.push_back(screens[k].portrait());
        previous.push_back(at);
        const bool suits = at >= 0 && (PictureSuits(sizes[at], screens[k].portrait()) ||
                                       !hasShape[screens[k].portrait() ? 1 : 0]);
        // The primary screen's picture is the current one, which only a change moves on.
        keep.push_back(onlyWhereNeeded && (k == 0 || suits));
    }
    Randomize();
    const QVector<int> picks =
        PickScreenPictures(sizes, portrait, previous, keep, Options.ilRandOrOrder == 1, Random());
    for (int k = 0; k < picks.size(); ++k) {
        if (keep[k])
            continue;
        if (k == 0)
            cImg = paths[picks[k]];
        else
            cScreenImgs.insert(screens[k].name, paths[picks[k]]);
    }
}

} // namespace

void ChooseNextPicture(const RowModel& lvILists, const RowModel& lvILFiles) {
    if (lvILists.count() == 0)
        return;
    const QVector<QByteArray> lines = currentListLines(lvILists);
    const QVector<ScreenArea> screens = ScreenAreas();
    if (eachScreen(screens)) {
        pickForScreens(lines, screens, false);
        return;
    }

    int j = 0;
    for (int i = 0; i < lvILFiles.count(); ++i)
        if (lvILFiles.caption(i) == cImg) {
            j = i;
            break;
        }
    Randomize();
    const int m = int(lines.size());
    if (m == 0)
        return;
    const int pick = Options.ilRandOrOrder == 1 ? Random().next(m) : (j + 1 < m ? j + 1 : 0);
    cImg = LinePath(lines[pick]);
}

TChangeScheduler::TChangeScheduler(RowModel& lvAdvanc, RowModel& lvILists, RowModel& lvILFiles,
                                   SwitchDisplay& display, ChangeTimer& timer3, ChangeTimer& timer4)
    : lvAdvanc_(lvAdvanc), lvILists_(lvILists), lvILFiles_(lvILFiles), display_(display), timer3_(timer3),
      timer4_(timer4) {}

void FillScreenPictures(const RowModel& lvILists) {
    const QVector<ScreenArea> screens = ScreenAreas();
    if (lvILists.count() == 0 || cImg.isEmpty() || !eachScreen(screens))
        return;
    QVector<QByteArray> lines;
    try {
        lines = currentListLines(lvILists);
    } catch (const Error&) {
        // The screens without a picture show the current one; the next change reports the list.
        return;
    }
    pickForScreens(lines, screens, true);
}

void TChangeScheduler::ScreensChanged() {
    if (!Options.Enabled || (Options.state == ThemeMode && !cadvTheme.isEmpty()))
        return;
    showCurrentPicture();
}

void TChangeScheduler::showCurrentPicture() {
    FillScreenPictures(lvILists_);
    SetWallpaperFromPicture(cImg);
}

void TChangeScheduler::ChooseNextTheme() {
    dw::ChooseNextTheme(lvAdvanc_);
}

void TChangeScheduler::ChooseNextPicture() {
    dw::ChooseNextPicture(lvILists_, lvILFiles_);
}

void TChangeScheduler::SetTimerIntervals() {
    timer3_.setInterval(ThemeChangeInterval());
    timer4_.setInterval(PictureChangeInterval());
}

void TChangeScheduler::Timer3Timer() {
    if (Options.Enabled && Options.state == ThemeMode && Options.advChType == 2 && lvAdvanc_.count() >= 2) {
        ChooseNextTheme();
        ActivateTheme(cadvTheme);
    }
}

void TChangeScheduler::Timer4Timer() {
    if (!(Options.Enabled && Options.state == ImageListMode && Options.ilChType == 2))
        return;
    // A picture that cannot be read is skipped for the next one, as many times as the view has
    // pictures; when none can be, the current picture stays the one on the desktop. A desktop
    // that refuses a good picture is its own error, as before.
    const QString shown = cImg;
    const int tries = std::max(1, lvILFiles_.count());
    for (int i = 0; i < tries; ++i) {
        // The choice gives every screen its picture already.
        ChooseNextPicture();
        QString problem;
        try {
            if (!cImg.isEmpty()) // an empty line means no picture, as SetWallpaperFromPicture takes it
                (void)ReadPictureSize(cImg);
        } catch (const Error& e) {
            problem = e.text();
        }
        if (problem.isEmpty()) {
            SetWallpaperFromPicture(cImg);
            return;
        }
        if (i + 1 == tries) {
            cImg = shown;
            raise(problem);
        }
        if (!skippedPictures_.contains(cImg)) {
            skippedPictures_.insert(cImg);
            display_.pictureSkipped(cImg, problem);
        }
    }
}

bool TChangeScheduler::ThemeToShow() {
    if (cadvTheme.isEmpty())
        ChooseNextTheme();
    return !cadvTheme.isEmpty();
}

void TChangeScheduler::StartupChange() {
    if (!Options.Enabled)
        return;
    if (Options.state != ThemeMode) {
        if (Options.ilChType == 1)
            ChooseNextPicture();
        showPicture([&] { showCurrentPicture(); });
        return;
    }
    // Theme mode without any theme keeps the desktop as it is.
    if (Options.advChType == 1 || cadvTheme.isEmpty())
        ChooseNextTheme();
    if (!cadvTheme.isEmpty())
        ActivateTheme(cadvTheme);
}

void TChangeScheduler::tbbOnOffClick() {
    Options.Enabled = !Options.Enabled;
    display_.setCheckMarks(Options.Enabled);
    if (Options.Enabled) {
        display_.setTrayIcon(1);
        thenAlways(
            [&] {
                if (Options.state == ThemeMode) {
                    if (ThemeToShow())
                        ActivateTheme(cadvTheme);
                } else {
                    showPicture([&] { showCurrentPicture(); });
                }
            },
            [&] {
                display_.setOnOffGlyph("IDB_BITMAP19");
                display_.repaintOnOff();
            });
        return;
    }
    display_.setTrayIcon(0);
    thenAlways(
        [&] {
            // With the desktop's own wallpaper captured, the restore below is the one change the
            // screen sees; no empty desktop in between.
            std::optional<DesktopRefreshPause> quiet;
            if (!SavedDesktopState.desktop.isEmpty())
                quiet.emplace();
            SetWallpaperFromPicture(QString());
            TurnActiveDesktopOff();
        },
        [&] { display_.setOnOffGlyph("IDB_BITMAP20"); });
    thenAlways([&] { RestoreDesktopState(); }, [&] { display_.repaintOnOff(); });
}

void TChangeScheduler::tbbONOFFPM2Click() {
    Options.Enabled = false;
    display_.setCheckMarks(false);
    display_.setTrayIcon(0);
    thenAlways(
        [&] {
            TurnActiveDesktopOff();
            SetWallpaperFromPicture(QString());
        },
        [&] {
            display_.setOnOffGlyph("IDB_BITMAP20");
            display_.repaintOnOff();
        });
}

void TChangeScheduler::SwitchOnThemeMode() {
    if (Options.state == ImageListMode) {
        Options.state = ThemeMode;
        display_.setModeGlyph("IDB_BITMAP2");
    }
    Options.Enabled = true;
    display_.setCheckMarks(true);
    display_.setTrayIcon(1);
    thenAlways(
        [&] {
            // Without any theme the desktop stays as it is.
            if (ThemeToShow())
                ActivateTheme(cadvTheme);
        },
        [&] {
            display_.setOnOffGlyph("IDB_BITMAP19");
            display_.repaintOnOff();
        });
}

void TChangeScheduler::SwitchOnImageListMode() {
    if (Options.state == ThemeMode) {
        Options.state = ImageListMode;
        display_.setModeGlyph("IDB_BITMAP3");
    }
    Options.Enabled = true;
    display_.setCheckMarks(true);
    display_.setTrayIcon(1);
    thenAlways([&] { showPicture([&] { showCurrentPicture(); }); },
               [&] {
                   display_.setOnOffGlyph("IDB_BITMAP19");
                   display_.repaintOnOff();
               });
}

void TChangeScheduler::tbbChStateClick() {
    Options.state = std::uint8_t(1 - (Options.state == ImageListMode ? 1 : 0));
    display_.setModeStatus(Options.state == ThemeMode ? 54 : 55);
    display_.setModeGlyph(Options.state == ThemeMode ? "IDB_BITMAP2" : "IDB_BITMAP3");
    display_.repaintOnOff();
    if (!Options.Enabled)
        return;
    if (Options.state == ThemeMode) {
        // Without a theme the desktop stays as it is; the theme page says how to get one.
        if (ThemeToShow())
            ActivateTheme(cadvTheme);
        display_.showPage(0);
    } else {
        showPicture([&] { showCurrentPicture(); });
        display_.showPage(1);
    }
}

} // namespace dw
