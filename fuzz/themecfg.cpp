// theme.cfg: the catalogue reads the name and style the file gives, and every file name it names
// resolves inside the package or is refused.

#include "fuzz/fuzzing.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "themes/advThemesUnit.h"
#include "themes/safeunpack.h"

#include <zip.h>

namespace {

// Builds a zip whose one member is `cfg`, stored as theme.cfg. A failure here is the harness's
// own, not a finding about the input, so it aborts.
void writePackage(const QString& path, const QByteArray& cfg) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        std::abort();
    // The final 0 leaves the buffer with the caller. libzip reads it when zip_close writes the
    // archive, so `cfg` must live until then.
    zip_source_t* source = zip_source_buffer(zip, cfg.constData(), zip_uint64_t(cfg.size()), 0);
    if (!source || zip_file_add(zip, "theme.cfg", source, ZIP_FL_ENC_UTF_8) < 0 || zip_close(zip) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray cfg = dw::fuzz::bytesOf(data, size);
    const QString package = dw::fuzz::freshFolder("themecfg") + "/t.vlq";
    writePackage(package, cfg);
    // The same bytes parsed without the zip are the reference for what ReadThemeInfo takes from
    // the package.
    const dw::IniFile ini = dw::IniFile::fromBytes(cfg);

    dw::TThemeInfo info;
    bool read = false;
    try {
        read = dw::ReadThemeInfo(package, info);
    } catch (const dw::Error&) {
        DW_FUZZ_CHECK(false); // a sound package with one member is always readable
    }
    // An empty theme.cfg must give false, not an error.
    DW_FUZZ_CHECK(read == !cfg.isEmpty());
    if (read) {
        DW_FUZZ_CHECK(info.Name == ini.readString("Name", "ThemeName", "No name"));
        DW_FUZZ_CHECK(info.Style < dw::ThemeStyleCount || info.Style == dw::OldFormStyle);
        // OldFormStyle has to mean exactly that the Style section has no keys.
        DW_FUZZ_CHECK((info.Style == dw::OldFormStyle) == !ini.sectionHasKeys("Style"));
    }
    for (const char* key : {"FlashMovie", "css", "startup", "resol", "jpg"}) {
        QStringList parts;
        // A refused name is a valid outcome; only accepted ones are checked part by part.
        if (!dw::ResolvePackagePath(ini.readString("Files", key), parts))
            continue;
        for (const QString& part : parts)
            DW_FUZZ_CHECK(!part.isEmpty() && part != "." && part != ".." && !part.contains('/') &&
                          !part.contains('\\'));
    }
    return 0;
}
