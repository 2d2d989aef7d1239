#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace dw {

// What the builder page holds when Create runs.
struct ThemeBuild {
    QString movie;   // the Flash movie's path
    QString picture; // the background picture's path; empty for none
    QString name;    // the theme's name, also the package's file name
    QString author;
    QString description; // lines separated by '\n'
    int quality = 4;     // index into QualityNames
    int widthPercent = 50;
    int heightPercent = 50;
    QString colour; // "#RRGGBB"
    // The movie frame's position in percent of the preview area.
    double leftPercent = 0;
    double topPercent = 0;
};

// "#RRGGBB", upper case.
QString ThemeColourText(int red, int green, int blue);

// The generated files, byte for byte.
QByteArray ThemeStyleSheet(const QString& colour);
QByteArray ResolutionScript();
QByteArray ThemeStartPage(const ThemeBuild& build);
QByteArray ThemeCfgText(const ThemeBuild& build);

// Each writes its file into `stage` + "/Files". Throw Error.
void WriteThemeStyleSheet(const QString& stage, const ThemeBuild& build);
void WriteResolutionScript(const QString& stage);
void WriteThemeStartPage(const QString& stage, const ThemeBuild& build);

// What a build running on a thread of its own tells and asks: how far it has come (0 to 1) and
// whether it is to stop. Both are called on the building thread.
struct BuildMonitor {
    std::function<void(double done)> progress;
    std::function<bool()> stop;
};

// Writes the package `target` from the staged files: index.htm, theme.cfg, the movie, the picture
// (when there is one), resol.js, css.css, each under its file name alone. The archive is written
// whole beside `target` and renamed over it, so a failure leaves no half package and an older
// package of that name is replaced, never added to. False when stopped before the rename, with
// `target` untouched. Throws Error.
bool PackTheme(const QString& stage, const ThemeBuild& build, const QString& target,
               const BuildMonitor& monitor = {});

// Whether a theme name can be the package's file name. It becomes "<name>.vlq" directly in
// advThemes, so it must not name a folder, a hidden file or anything outside.
enum class ThemeNameProblem {
    None,
    Empty,        // nothing but blanks
    NotAFileName, // '/', a leading '.', control characters
    TooLong,      // more than the file system allows for one name
};
ThemeNameProblem CheckThemeName(const QString& name);

// The members are stored under their file names alone, so the movie and the picture may not take
// the name of a generated member or of each other (names compared without regard to case, as
// members are found).
bool ThemeMediaNamesClash(const ThemeBuild& build);

// ProgramDir + "/advThemes/" + name + ".vlq".
QString ThemePackagePath(const QString& name);

// What a file given as the movie is. A Flash movie begins with FWS (plain), CWS (zlib) or ZWS
// (LZMA), a version and its length.
struct MovieCheck {
    enum Kind { FlashMovie, Picture, NoSignature, DamagedHeader } kind = FlashMovie;
    QString pictureFormat; // "JPEG", "PNG", ... for a picture
};
MovieCheck CheckFlashMovie(const QString& path);

enum class BuildResult { Built, MovieMissing, PictureMissing, Stopped };

// Stages the theme in a work folder below advThemes/WorkDir, writes the generated files, packs
// them into ThemePackagePath(name), and removes the work folder again. A missing movie or picture
// stops it before anything is packed; so does the monitor's stop, with the work folder removed and
// any package of that name left as it was. Throws Error when the name is unusable, the media
// names clash or a file cannot be written. Safe on a thread other than the main one.
BuildResult BuildTheme(const ThemeBuild& build, const BuildMonitor& monitor = {});

// --- the preview of the screen on the builder page

// A percentage of the screen typed into a size box: below 1 is 1, above 100 is 100.
int ClampThemePercent(int value);
// The frame's length for a percentage of the preview area's length, rounded half to even.
int FrameLength(int percent, int areaLength);
// Where a drag puts the frame's edge: 0 left of the area, area - frame past its far end, else the
// pointer + 1.
int DraggedFrameEdge(int pointer, int areaLength, int frameLength);
// The frame's edge in screen pixels, rounded half to even.
int FrameEdgeOnScreen(int edge, int areaLength, int screenLength);
// Where a frame of `framePercent` of the area starts, in percent of the area, from its edge in the
// preview: the preview's whole pixels may put it a little past the far end (111 of 221 for a half),
// so it is kept where the whole frame stays inside (50).
double FrameEdgePercent(int edge, int areaLength, int framePercent);
// The frame's edge on the screen by that percentage.
int FrameEdgeOnScreen(int edge, int areaLength, int screenLength, int framePercent);

} // namespace dw
