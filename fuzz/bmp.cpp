/*
 * Runs each input as a BMP through checkPicture, where strict decoding must give no warning.
 */
#include "fuzz/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dw::fuzz::checkPicture(dw::fuzz::freshFolder("bmp") + "/p.bmp", dw::fuzz::bytesOf(data, size), false);
    return 0;
}
