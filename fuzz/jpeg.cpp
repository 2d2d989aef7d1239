/*
 * Runs each input as a JPEG through checkPicture, where strict decoding may give a warning.
 */
#include "fuzz/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dw::fuzz::checkPicture(dw::fuzz::freshFolder("jpeg") + "/p.jpg", dw::fuzz::bytesOf(data, size), true);
    return 0;
}
