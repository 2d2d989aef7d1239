/*
 * Turns a picture file into an image, shrunk to a panel or at its own size. The upper-cased
 * extension picks the path: bitmaps, icons and metafiles go through QImageReader, JPEGs through
 * DecodePicture, and other kinds give a null image. An Error from opening or decoding ends here as
 * a null image too.
 */
#include "imagelists/preview.h"

#include "core/picture.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <QFile>
#include <QImageReader>

namespace dw {

namespace {

bool isLoaderKind(const QString& ext) {
    return ext == ".BMP" || ext == ".ICO" || ext == ".WMF" || ext == ".EMF";
}

// An invalid target, such as a default QSize, means no limit, and a null image passes through
// unchanged. A 1000x500 image for a 200x200 target becomes 200x100.
QImage shrink(const QImage& image, QSize target) {
    if (!target.isValid() || (image.width() <= target.width() && image.height() <= target.height()))
        return image;
    return image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage loadWithLoader(const QString& path) {
    // The platform's loader reads the file by its content, as the system's picture object does.
    QFile file;
    try {
        OpenRegularFile(path, file);
    } catch (const Error&) {
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

PreviewPicture LoadPreview(const QString& path, QSize target) {
    PreviewPicture out;
    const QString ext = ExtractFileExt(path).toUpper();
    if (isLoaderKind(ext)) {
        const QImage image = loadWithLoader(path);
        out.kind = image.isNull() ? PreviewPicture::Failed : PreviewPicture::Picture;
        out.image = shrink(image, target);
    } else if (ext == ".JPG" || ext == ".JPEG") {
        // Set before decoding, so a JPEG that throws still reports Picture, where an unreadable
        // bitmap reports Failed.
        out.kind = PreviewPicture::Picture;
        out.jpeg = true;
        try {
            out.image = shrink(DecodePicture(path, target).image, target);
        } catch (const Error&) {
            // Decoding errors are not shown: the preview shows what was decoded, here nothing.
        }
    }
    return out;
}

QImage LoadFullPicture(const QString& path) {
    const QString ext = ExtractFileExt(path).toUpper();
    if (isLoaderKind(ext))
        return loadWithLoader(path);
    if (ext == ".JPG" || ext == ".JPEG") {
        try {
            return DecodePicture(path).image;
        } catch (const Error&) {
        }
    }
    return {};
}

} // namespace dw
