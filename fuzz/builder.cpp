// The builder's texts into theme.cfg and back: whatever the user types as name, author and
// description, the file reads back the name and author as typed (breaks as blanks), the
// description's first line as typed, and its own sections and keys unchanged.
// Input: name NUL author NUL description.

#include "themes/builder.h"
#include "fuzz/fuzzing.h"
#include "platform/profile.h"
#include "platform/textcodec.h"

#include <QRegularExpression>

namespace {

QString oneLine(QString s) {
    return s.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QList<QByteArray> parts = dw::fuzz::bytesOf(data, size).split('\0');
    dw::ThemeBuild b;
    b.name = QString::fromUtf8(parts.value(0));
    b.author = QString::fromUtf8(parts.value(1));
    b.description = QString::fromUtf8(parts.value(2));
    // What a text box can hold: no NUL (they were the separators) and valid text.
    if (!dw::IsValidUtf8(parts.value(0)) || !dw::IsValidUtf8(parts.value(1)) ||
        !dw::IsValidUtf8(parts.value(2)))
        return 0;
    const dw::IniFile ini = dw::IniFile::fromBytes(dw::ThemeCfgText(b));
    DW_FUZZ_CHECK(ini.readString("Name", "ThemeName") == oneLine(b.name));
    DW_FUZZ_CHECK(ini.readString("Author", "ThemeAuthor") == oneLine(b.author));
    QString first = b.description;
    first = first.left(first.indexOf(QRegularExpression("[\r\n]")));
    DW_FUZZ_CHECK(ini.readString("Description", "Description") == first);
    DW_FUZZ_CHECK(ini.readString("Files", "startup") == "\\index.htm");
    DW_FUZZ_CHECK(ini.readString("Style", "index") == "0");
    DW_FUZZ_CHECK(ini.keys("Name") == QStringList({"ThemeName"}));
    DW_FUZZ_CHECK(ini.keys("Author") == QStringList({"ThemeAuthor"}));
    DW_FUZZ_CHECK(ini.keys("Style") == QStringList({"index"}));
    DW_FUZZ_CHECK(ini.keys("Files") == QStringList({"startup"}));
    return 0;
}
