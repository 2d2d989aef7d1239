// links.ini: the file the program reads its six links from, as a file on disk. It reads as its
// bytes do, and anything but a regular file of a bounded size is refused at once.

#include "fuzz/fuzzing.h"
#include "platform/errors.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = dw::fuzz::bytesOf(data, size);
    const QString file = dw::fuzz::freshFolder("links") + "/links.ini";
    dw::fuzz::writeFile(file, bytes);
    const dw::IniFile fromBytes = dw::IniFile::fromBytes(bytes);
    dw::IniFile loaded;
    bool refused = false;
    try {
        loaded = dw::IniFile::load(file, qint64(size / 2));
    } catch (const dw::Error&) {
        refused = true;
    }
    // Half the file's size as the bound: only an empty file fits.
    DW_FUZZ_CHECK(refused == (size > 0));
    loaded = dw::IniFile::load(file);
    for (int n = 0; n < 6; ++n) {
        const QString key = "link" + QString::number(n);
        const QString link = loaded.readString("INTERNET_LINKS", key);
        DW_FUZZ_CHECK(link == fromBytes.readString("INTERNET_LINKS", key));
        DW_FUZZ_CHECK(!link.contains('\r') && !link.contains('\n'));
    }
    DW_FUZZ_CHECK(loaded.toBytes() == fromBytes.toBytes());
    return 0;
}
