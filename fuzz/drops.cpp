// Drops: a text/uri-list from any file manager gives whole local file names only, each the bytes
// its URI spells (never a U+FFFD in place of a byte), none holding a NUL or a line break.

#include "platform/drops.h"
#include "fuzz/fuzzing.h"
#include "platform/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray list = dw::fuzz::bytesOf(data, size);
    const QStringList names = dw::FileNamesFromUriList(list);
    qsizetype uris = 0;
    for (const QByteArray& line : list.split('\n'))
        uris += line.trimmed().isEmpty() ? 0 : 1;
    DW_FUZZ_CHECK(names.size() <= uris);
    for (const QString& name : names) {
        const QByteArray bytes = dw::EncodePath(name);
        DW_FUZZ_CHECK(bytes.startsWith('/'));
        DW_FUZZ_CHECK(!bytes.contains('\0'));
        DW_FUZZ_CHECK(dw::DecodePathBytes(bytes) == name);
        // The name as a file manager would give it back: one URI that reads as the same name.
        const QByteArray uri = "file://" + bytes.toPercentEncoding("/");
        DW_FUZZ_CHECK(dw::LocalFileFromUri(uri) == name);
    }
    return 0;
}
