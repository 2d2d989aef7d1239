#pragma once
// BMP and JPEG: what the strict decoder (the wallpaper setter) accepts, the lenient one (the
// preview) gives the same; a picture decoded at all has the size its header gives.

#include "core/picture.h"
#include "fuzz/fuzzing.h"
#include "platform/errors.h"

#include <optional>

namespace dw::fuzz {

inline std::optional<DecodedPicture> tryDecode(const QString& path, bool strict) {
    try {
        return strict ? DecodePictureStrict(path) : DecodePicture(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

inline void checkPicture(const QString& path, const QByteArray& bytes, bool jpeg) {
    writeFile(path, bytes);
    std::optional<QSize> header;
    try {
        header = ReadPictureSize(path);
    } catch (const Error&) {
    }
    const auto lenient = tryDecode(path, false);
    const auto strict = tryDecode(path, true);
    if (lenient) {
        DW_FUZZ_CHECK(header && lenient->size == *header);
        DW_FUZZ_CHECK(lenient->image.size() == *header);
        DW_FUZZ_CHECK(lenient->image.format() == QImage::Format_RGB32);
    }
    if (strict) {
        DW_FUZZ_CHECK(lenient && strict->image == lenient->image);
        if (!jpeg)
            DW_FUZZ_CHECK(strict->warning.isEmpty());
    }
}

} // namespace dw::fuzz
