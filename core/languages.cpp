#include "core/languages.h"

#include "core/options.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <QImageReader>

namespace dw {

QImage LoadIconImage(const QString& path) {
    if (path.isEmpty() || !FileExists(path))
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // A flag is a small picture; anything claiming to be huge is not one.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 1024 || size.height() > 1024))
        return {};
    return reader.read();
}

std::pair<QString, QImage> ReadLanguageInfo(const QString& path) {
    const IniFile ini = IniFile::load(path);
    const QString name = ini.readString("LANGUAGE_NAME", "name");
    const QString flag = ini.readString("COUNTRY_FLAG", "filename");
    QImage icon;
    if (!flag.isEmpty())
        icon = LoadIconImage(ProgramDir + BackslashesToSlashes(flag));
    if (icon.isNull())
        icon = LoadIconImage(ProgramDir + "/Languages/flags/flag.ico");
    return {name, icon};
}

void ScanLanguages(const QString& folder, TLanguageCatalogue& list) {
    for (const FindEntry& e : FindEntries(folder, "*.lng")) {
        if (e.isDirectory)
            continue;
        const QString path = folder + '/' + e.name;
        auto [name, icon] = ReadLanguageInfo(path);
        if (name.isEmpty())
            continue;
        list.push_back(std::make_unique<TMLang>(TMLang{path, name, icon}));
    }
}

} // namespace dw
