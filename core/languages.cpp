#include "core/languages.h"

#include "core/options.h"
#include "platform/files.h"
#include "platform/profile.h"

#include "platform/errors.h"

#include <QBuffer>
#include <QImageReader>

namespace dw {

IniFile ReadLanguageFile(const QString& path) {
    return IniFile::fromBytes(ReadRegularFile(path, kMaxLanguageBytes, "a language file"));
}

QImage LoadIconImage(const QString& path) {
    if (path.isEmpty())
        return {};
    QByteArray bytes;
    try {
        bytes = ReadRegularFile(path, kMaxFlagBytes, "a flag");
    } catch (const Error&) {
        return {};
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A flag is a small picture; anything claiming to be huge is not one.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 1024 || size.height() > 1024))
        return {};
    return reader.read();
}

std::pair<QString, QImage> ReadLanguageInfo(const QString& path) {
    IniFile ini;
    try {
        ini = ReadLanguageFile(path);
    } catch (const Error&) {
        return {}; // not usable: no name
    }
    const QString name = ini.readString("LANGUAGE_NAME", "name");
    const QString flag = ini.readString("COUNTRY_FLAG", "filename");
    // The flag belongs to the Languages folder; a name that leads out of it ("\..\..\x.png", a
    // link elsewhere) gets the fallback flag.
    const QString languages = ProgramDir + "/Languages";
    QImage icon;
    if (!flag.isEmpty()) {
        const QString file = ProgramDir + BackslashesToSlashes(flag);
        if (IsInsideFolder(file, languages))
            icon = LoadIconImage(file);
    }
    if (icon.isNull())
        icon = LoadIconImage(languages + "/flags/flag.ico");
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
