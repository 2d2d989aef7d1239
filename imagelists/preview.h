#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace dw {

// What the preview of a picture row shows, decided by the upper-cased extension.
struct PreviewPicture {
    enum Kind {
        Nothing, // not a kind the preview shows (PNG, GIF, ...): the preview stays empty
        Picture, // shown; a damaged JPEG may give what was decoded, or nothing
        Failed,  // a bitmap, icon or metafile the loader cannot read: "Error.:."
    };
    Kind kind = Nothing;
    bool jpeg = false;
    QImage image; // scaled down to about `target` when it is larger, never up
};

// Loads the preview of `path`; safe on a worker thread. A large photo is decoded with libjpeg's
// scaling, so it costs about what the panel shows, not its 24 megapixels.
PreviewPicture LoadPreview(const QString& path, QSize target);
// The picture at its own size, for making it the wallpaper: the same loader, no scaling. A null
// image when nothing can be read.
QImage LoadFullPicture(const QString& path);

} // namespace dw
