#pragma once

#include <QImage>
#include <QString>

namespace dw {

// Previews of installed themes are kept in the user's cache, one file per package path, size and
// modification time: a package that is replaced or changed gets a new preview, never a stale one.
QString ThemePreviewFolder(); // $XDG_CACHE_HOME/driftwall/previews
// Empty when the package cannot be read (then there is nothing to keep a preview for).
QString ThemePreviewFile(const QString& package);
// The preview made for the package as it is now; null when there is none.
QImage LoadThemePreview(const QString& package);
// Written to a new file that replaces the old one. False when it cannot be written.
bool SaveThemePreview(const QString& package, const QImage& image);

// The start page of a package unpacked into `folder`: the page theme.cfg names (or velliq.htm),
// and only one inside the folder. Throws Error naming `package` when there is none.
QString ThemeStartPage(const QString& folder, const QString& package);

} // namespace dw
