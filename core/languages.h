#pragma once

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

// The display name and the flag of one language file. The flag is the file's COUNTRY_FLAG,
// else Languages/flags/flag.ico, else none.
std::pair<QString, QImage> ReadLanguageInfo(const QString& path);

// Appends one entry per *.lng file of `folder` that has a display name, in folder order.
void ScanLanguages(const QString& folder, TLanguageCatalogue& list);

// Reads the first picture of an icon (or any picture) file; null when it is not one.
QImage LoadIconImage(const QString& path);

} // namespace dw
