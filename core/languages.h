#pragma once

#include "platform/profile.h"

#include <QImage>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace dw {

// One usable language file.
struct TMLang {
    QString Path; // the scanned folder + "/" + file name
    QString Name; // LANGUAGE_NAME/name, never empty
    QImage Flag;  // the language's flag; null when neither its own nor the fallback flag could be read
};

using TLanguageCatalogue = std::vector<std::unique_ptr<TMLang>>;

// Language files are read whole; no text table comes near this.
inline constexpr qint64 kMaxLanguageBytes = qint64(4) * 1024 * 1024;
inline constexpr qint64 kMaxFlagBytes = qint64(1) * 1024 * 1024;

// A language file: a regular file of at most kMaxLanguageBytes. Throws Error otherwise.
IniFile ReadLanguageFile(const QString& path);

// The display name and the flag of one language file. The flag is the file's COUNTRY_FLAG when
// that lies inside ProgramDir/Languages, else Languages/flags/flag.ico, else none. A file that
// cannot be read as a language file gives no name.
std::pair<QString, QImage> ReadLanguageInfo(const QString& path);

// Appends one entry per *.lng file of `folder` that has a display name, in folder order.
void ScanLanguages(const QString& folder, TLanguageCatalogue& list);

// Reads the first picture of an icon (or any picture) file; null when it is not one.
QImage LoadIconImage(const QString& path);

} // namespace dw
