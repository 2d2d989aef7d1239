#pragma once

#include "core/languages.h"

#include <QMap>
#include <QString>

#include <array>
#include <cstdint>

namespace dw {

inline constexpr std::uint8_t ThemeMode = 0;
inline constexpr std::uint8_t ImageListMode = 1;

inline const QString kOptionsKey = QStringLiteral("SOFTWARE\\Quorvane\\Driftwall\\Options");

// Every setting of the program, read once at start and written whenever one of them changes.
struct TOptions {
    bool FirstRun = true;
    TLanguageCatalogue LanguageCatalogue;
    QString LanguageFileName;
    std::int32_t lvadvSortType = 0;
    std::int32_t lvIListsSortType = 0;
    std::uint8_t state = 0;
    bool Enabled = true;
    bool ShowAboutWindow = true;
    bool RunAtStartup = true;
    std::uint8_t advChType = 2;
    std::uint8_t advRandOrOrder = 1;
    std::int32_t advMin = 1;
    std::uint8_t AdvSec = 0;
    std::uint8_t ilChType = 2;
    std::uint8_t ilRandOrOrder = 1;
    std::int32_t ilMin = 1;
    std::uint8_t ilSec = 0;
    std::uint8_t ilShowType = 0;
    std::uint8_t ilDisplType = 0;
    std::uint8_t LastPos = 0;
    std::array<std::uint8_t, 6> ilgrDispl{2, 2, 2, 0, 0, 1};
    std::array<std::uint8_t, 6> ilgrDisplEdit{2, 2, 2, 0, 0, 1};
    std::int32_t ilgrDisplInt = 100222;
    std::int32_t ActivePage = 0;
    // 0: one picture for the whole desktop; 1: each screen a picture of its own.
    std::uint8_t ilEachScreen = 0;
    // Themes and the power they cost; each 0 keeps a theme playing as before.
    bool advPauseOnBattery = false;
    bool advPauseOnPowerSaver = false;
    bool advPauseOnFullScreen = false; // every screen, while any screen shows a full-screen window
    std::int32_t advFrameRate = 0;     // frames a second at most: 0 as the movie asks, or 30, 15
    bool advLockScreen = false;        // the current picture on the lock screen too
};

extern TOptions Options;
extern QString ProgramDir;
extern QString cadvTheme;
extern QString cIList;
extern QString cImg;
// With a picture for each screen: the picture of every screen but the primary one (whose picture
// is cImg), by screen name. Kept while the option is off, so switching it on again shows them.
extern QMap<QString, QString> cScreenImgs;
extern std::array<QString, 6> Links;
// The maker's web address the about window shows (links.ini, key "maker" beside the six links;
// the support mail is link5).
extern QString MakerLink;
// Whether a web or mail address only holds a place (empty, or on a domain reserved for examples:
// example.com/.net/.org, .example, .invalid, .test, .localhost): such a link is not offered.
bool IsPlaceholderLink(const QString& address);
// The application's help-file name: the current language's HELPFILE value, a path below ProgramDir
// that begins with a separator ("nofile" when the language gives none). Set when a language is applied.
extern QString HelpFileName;

// DRIFTWALL_HOME when set; else for an installed program $XDG_DATA_HOME/driftwall, for a portable
// one the folder of the running executable; no trailing separator.
QString DetermineProgramDir();
// The read-only data of an installed program: `<prefix>/share/driftwall` when `executableDir` is
// `<prefix>/bin` and that folder exists; empty for a portable installation.
QString InstalledDataDir(const QString& executableDir);
// $XDG_DATA_HOME/driftwall (default ~/.local/share/driftwall): the installed program's own folder.
QString UserDataDir();
// At the first start of an installed program: `to` is made as a copy of `from`, complete or not at
// all (so a start broken off half-way is tried again). Later starts leave it as it is, unless the
// installed data has changed since (a new version): then the program's own files (languages,
// components, links, everything but imgLists and advThemes) are brought up to date, while the
// user's lists, pictures and themes stay as they are. Throws Error.
void FillFromInstalledData(const QString& from, const QString& to);
// The name of the file in the user's folder that remembers which installed data it was made from.
inline constexpr const char* kInstalledDataStamp = ".installed-data";

// Splits the stored decimal form into six digits, least significant first, and back.
std::array<std::uint8_t, 6> DisplayDigitsFromInt(std::int32_t value);
std::int32_t DisplayDigitsToInt(const std::array<std::uint8_t, 6>& digits);

// Settings start-up: seeds the random numbers, fixes ProgramDir (and makes it the current folder),
// builds the language catalogue, reads the registry, writes the first-run lists, reads links.ini.
// Throws Error when a first-run list cannot be written.
void LoadOptions();
// Writes every setting to the registry; throws Error when the key cannot be written.
void SaveOptions();
// What SaveOptions writes, as one string: equal snapshots mean equal keys.
QByteArray OptionsSnapshot();
// Whether a saved setting differs from what the key last received (true before the first save).
bool OptionsChangedSinceSave();
// Writes the settings key at once when a setting changed since the last save; true when it wrote.
// Throws Error as SaveOptions does. The program also calls it by itself after every turn of its
// event loop (core/autosave.h), so a change needs no call to be kept.
bool SaveOptionsIfChanged();
// cScreenImgs as the settings key stores it (a JSON object of names and paths) and back; text
// that is not such an object reads as no pictures.
QString ScreenPicturesText(const QMap<QString, QString>& pictures);
QMap<QString, QString> ScreenPicturesFromText(const QString& text);
// Back to the defaults (tests; a second start in one process).
void ResetOptions();

// The data folders below ProgramDir; missing ones are made at start.
void EnsureDataFolders();

// The two first-run image lists, as the first run writes them.
QByteArray FirstRunQuorvaneList(const QString& programDir);
QByteArray FirstRunAbstractList(const QString& programDir);

} // namespace dw
