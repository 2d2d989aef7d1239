#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace dw {

// The file work behind the theme page's commands.

// The labels and the five style names a report is written with.
struct ThemeReportTexts {
    std::array<QString, 5> labels; // name, author, style, description, file
    std::array<QString, 5> styles; // the names of styles 0 to 4
};

// The report of one package: five entries, each label + ":  " + value + two CR characters. The
// package's theme.cfg is read in memory. Nothing when the package holds no non-empty theme.cfg.
// Throws Error when the package cannot be read.
std::optional<QString> ThemeReport(const QString& packagePath, const ThemeReportTexts& texts);

// Moves an installed package into advThemes/Recycled under its own name and returns where it went.
// A package of that name waiting there already is first renamed after its date
// ("sea (2026-12-24 07-30-00).vlq"), so neither is lost. Throws Error when the move fails.
QString MoveThemeToRecycled(const QString& packagePath);

// True when `path` lies directly in advThemes/Recycled.
bool IsInRecycledThemes(const QString& path);

class RowModel;

// The themes view's scan of a dropped folder: the packages of its sub-folders (but not of any
// named Recycled), then its own, each installed into advThemes and appended to the view. The rows
// already in the view stay. The first error ends the scan there; rows added before it stay.
void SearchAndAddThemes(RowModel& lvAdvanc, const QString& folder);

// The packages a file dialog chose, brought into advThemes. A package taken from advThemes/Recycled
// is deleted there once it is installed again. The first error ends it; rows added before stay.
void OpenThemePackages(RowModel& lvAdvanc, const QStringList& files);

} // namespace dw
