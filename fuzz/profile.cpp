// INI profiles: a save read again saves the same bytes, a written value reads back, and a value
// with a line break is refused and changes nothing.

#include "platform/profile.h"
#include "fuzz/fuzzing.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dw::IniFile ini = dw::IniFile::fromBytes(dw::fuzz::bytesOf(data, size));
    const QByteArray saved = ini.toBytes();
    DW_FUZZ_CHECK(dw::IniFile::fromBytes(saved).toBytes() == saved);

    ini.writeString("Fuzz Section", "Key", "value");
    DW_FUZZ_CHECK(ini.readString("fuzz section", "KEY") == "value");
    const QByteArray written = ini.toBytes();
    DW_FUZZ_CHECK(dw::IniFile::fromBytes(written).readString("Fuzz Section", "Key") == "value");
    bool refused = false;
    try {
        ini.writeString("Fuzz Section", "Key", "a\r\n[Other]");
    } catch (const dw::Error&) {
        refused = true;
    }
    DW_FUZZ_CHECK(refused && ini.toBytes() == written);
    return 0;
}
