#pragma once

#include "core/rowmodel.h"
#include "platform/profile.h"
#include "themes/safeunpack.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace dw {

// ---------------------------------------------------------------------------------------------
// Package format

// What the catalogue reads from a package's theme.cfg.
struct TThemeInfo {
    std::uint8_t Style = 255; // 0..4, or OldFormStyle for a theme.cfg in the older form
    QString Name;
};
inline constexpr std::uint8_t OldFormStyle = 255;
inline constexpr int ThemeStyleCount = 5;

struct TFlashOptions {
    long double WidthPercent = 100;
    long double HeightPercent = 100;
    std::int32_t Quality = 2;
    QString BgColor;
};

struct tTheme {
    QString Name; // "js" selects the script-sized markup
    QString Author;
    QString Description;
    TFlashOptions Flash;
};

inline constexpr std::array<const char*, 6> QualityNames{"low",    "autolow", "autohigh",
                                                         "medium", "high",    "best"};
inline constexpr int DefaultQuality = 2;
// The quality word of an index; an index naming no word gives the default, "autohigh".
QString QualityName(int index);

// The style of a current-form theme.cfg from its `index` value: the low 8 bits, and a style this
// program has no icon or name for shows as style 0.
std::uint8_t ThemeStyleFromIndex(qint64 index);

// Where the markup sends a browser that lacks the Flash player. Settings of the options key
// (HKEY_LOCAL_MACHINE), string values "FlashDownloadLocation" and "FlashPluginPage"; the
// defaults below when they are absent or empty.
inline const QString DefaultFlashDownloadLocation =
    QStringLiteral("https://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab");
inline const QString DefaultFlashPluginPage = QStringLiteral("https://www.macromedia.com/go/getflashplayer");
QString FlashDownloadLocation();
QString FlashPluginPage();

// Rounds half to even.
qint64 RoundHalfEven(long double value);
// General floating format with at most `digits` significant digits: "1024", "50", "33.33",
// "1.235E4".
QByteArray FormatGeneral(long double value, int digits = 4);

// Appends the Flash object markup, each line ended by CR LF. The desktop size is taken now.
void WriteMovieMarkup(QByteArray& out, const tTheme& theme, const QString& movie, double left, double top);
// The start page of a converted package.
QByteArray ConvertedStartPage(const tTheme& theme, const QString& css, const QString& bgcolor,
                              const QString& movie);

// Rewrites an older-form package at `path` in the current form. Throws Error when the package
// cannot be read or unpacked (nothing at `path` has changed then); false when the new package
// could not be written (the old one is still in place).
bool ConvertOldPackage(const QString& path);

// The theme.cfg file of an unpacked package in `folder` (its name compared without regard to
// case); empty when there is none.
QString FindThemeCfg(const QString& folder);
// theme.cfg is a few lines of text; a larger one is refused.
inline constexpr qint64 MaxThemeCfgBytes = qint64(1) << 20;
// Reads an unpacked theme.cfg; a missing file reads as empty. Throws Error when it is too large.
IniFile LoadThemeCfg(const QString& path);

// ---------------------------------------------------------------------------------------------
// Catalogue: the rows of the themes view, caption = theme name, sub-item 0 = date text,
// sub-item 1 = package path.

inline constexpr int ThemeIconMissingCapability = 5;

// False when the package holds no non-empty theme.cfg at its root. Reads the archive's directory
// and that one member. Throws Error when the package cannot be read.
bool ReadThemeInfo(const QString& path, TThemeInfo& info);
// Converts, installs and lists one package; true when a row was added. Throws Error.
bool AddThemePackage(RowModel& lvAdvanc, const QString& path);
// Lists every package of a folder tree. A package that cannot be read does not stop the scan:
// the others are listed and the first error is thrown at the end.
void ScanThemeFolder(RowModel& lvAdvanc, const QString& folder);
bool RecycledThemesExist();
// Why a package can never be shown (too many members, a hostile name, ...), or empty when it can.
// Throws Error when the package cannot be read.
QString ThemePackageProblem(const QString& path);
// The date text of a package file's last write (its UTC date, the short date format of the default
// locale: the chosen language's), or "?".
QString ThemeDateText(const QString& path);
// -1 when `a` is earlier than `b`, else 1. A text that is no date ("?") is later than any date.
int CompareDateTexts(const QString& a, const QString& b);
// Negative, zero or positive, by the sort column and direction of `sort`.
int lvAdvancCompare(const ListRow& a, const ListRow& b, const HeaderSortState& sort);
// The header click: sets the header images, Options.lvadvSortType and the sort column, and sorts.
void lvAdvancColumnClick(RowModel& lvAdvanc, int column);
// The sort saved in Options.lvadvSortType, put back at start (a value naming no column gives 0).
void RestoreThemeSort(RowModel& lvAdvanc);
// Sorts by the current sort state (after Open).
void SortThemes(RowModel& lvAdvanc);

// ---------------------------------------------------------------------------------------------
// Activation

// Unpacks the package into a new work folder and shows its start page as the HTML wallpaper.
// The main thread keeps serving events while the package is unpacked. A call that arrives
// meanwhile does not start a second unpack: its path is kept (a later call replaces it) and
// activated when the running one is done, so the theme asked for last is the one shown.
// Throws Error when the package cannot be unpacked or the desktop refuses.
void ActivateTheme(const QString& path);
bool ThemeActivationRunning();
QString ThemeWorkDir(); // ProgramDir + "/advThemes/WorkDir"

// Test seam: called on the unpacking thread before each member is written.
void SetActivationUnpackHook(std::function<void(const QString& member)> hook);

} // namespace dw
