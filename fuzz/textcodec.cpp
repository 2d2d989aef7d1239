// The text codec: valid UTF-8 decodes as UTF-8 and gives its bytes back; anything else is
// Windows-1252, one character for each byte. Path bytes survive their decoding.

#include "platform/textcodec.h"
#include "fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = dw::fuzz::bytesOf(data, size);
    const QString text = dw::DecodeText(bytes);
    if (dw::IsValidUtf8(bytes)) {
        DW_FUZZ_CHECK(text.toUtf8() == bytes);
    } else {
        DW_FUZZ_CHECK(text == dw::DecodeWindows1252(bytes));
        DW_FUZZ_CHECK(text.size() == bytes.size());
    }
    // A file name, whatever its bytes, comes back as it was.
    DW_FUZZ_CHECK(dw::EncodePath(dw::DecodePathBytes(bytes)) == bytes);
    return 0;
}
