#pragma once

#include <QString>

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

} // namespace dw
