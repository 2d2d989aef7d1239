// Language files: the name is the file's own, and a flag comes from inside the Languages folder
// only (the one picture there is the language file itself; the one beside the program must never
// be taken).

#include "core/languages.h"
#include "core/options.h"
#include "fuzz/fuzzing.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = dw::fuzz::bytesOf(data, size);
    const QString home = dw::fuzz::freshFolder("language");
    QDir().mkpath(home + "/Languages");
    QImage outside(7, 13, QImage::Format_RGB32);
    outside.fill(Qt::red);
    outside.save(home + "/outside.png", "PNG");
    dw::fuzz::writeFile(home + "/Languages/x.lng", bytes);
    dw::ProgramDir = home;

    const auto [name, flag] = dw::ReadLanguageInfo(home + "/Languages/x.lng");
    DW_FUZZ_CHECK(name == dw::IniFile::fromBytes(bytes).readString("LANGUAGE_NAME", "name"));
    DW_FUZZ_CHECK(flag.isNull() || flag == dw::LoadIconImage(home + "/Languages/x.lng"));

    dw::TLanguageCatalogue list;
    dw::ScanLanguages(home + "/Languages", list);
    DW_FUZZ_CHECK(list.size() == (name.isEmpty() ? 0u : 1u));
    return 0;
}
