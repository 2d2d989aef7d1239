#include "platform/desktops/rootpicture.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace dw {

namespace {

// One connection per change, like the classic root setters: its pixmap outlives it
// (RetainPermanent) and the next setter frees it.
class Connection {
public:
    explicit Connection(const std::function<void(const QString&)>& unreachable) {
        display_ = qEnvironmentVariable("DISPLAY");
        if (display_.isEmpty())
            unreachable(DesktopText(DtNoVariable).arg("DISPLAY"));
        int n = 0;
        c_ = xcb_connect(nullptr, &n);
        if (xcb_connection_has_error(c_)) {
            xcb_disconnect(c_);
            unreachable(DesktopText(DtNoDisplay).arg(display_));
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = n; it.rem && i > 0; --i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c_);
            unreachable(QString("the display \"%1\" has no screen %2.").arg(display_).arg(n));
        }
        screen_ = it.data;
    }
    ~Connection() { xcb_disconnect(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* c() const { return c_; }
    xcb_window_t root() const { return screen_->root; }
    xcb_screen_t* screen() const { return screen_; }
    const QString& display() const { return display_; }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // A PIXMAP property of the root window, 0 when it is absent.
    xcb_pixmap_t pixmapProperty(xcb_atom_t a) {
        auto* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, root(), a, XCB_ATOM_PIXMAP, 0, 1), nullptr);
        xcb_pixmap_t p = 0;
        if (r && r->format == 32 && r->type == XCB_ATOM_PIXMAP && xcb_get_property_value_length(r) == 4)
            p = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(r));
        std::free(r);
        return p;
    }

    // The X error of a checked request as text, empty when it succeeded.
    QString check(xcb_void_cookie_t cookie, const char* what) {
        xcb_generic_error_t* e = xcb_request_check(c_, cookie);
        if (!e)
            return {};
        const QString text = QString("the X server refused %1 (X error %2).").arg(what).arg(e->error_code);
        std::free(e);
        return text;
    }

    // Bytes per pixel row of a 32-bit ZPixmap, the only layout we draw (depth 24 or 32 true colour).
    bool supportsRgb32() const {
        if (screen_->root_depth != 24 && screen_->root_depth != 32)
            return false;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return false;
        bool bpp32 = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == screen_->root_depth)
                bpp32 = f.data->bits_per_pixel == 32;
        if (!bpp32)
            return false;
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen_->root_visual)
                    return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                           v.data->blue_mask == 0xff;
        return false;
    }

    // Rows per request so that one PutImage or GetImage stays below the server's request limit.
    int rowsPerRequest(int width) const {
        const quint64 maxBytes = quint64(xcb_get_maximum_request_length(c_)) * 4;
        const quint64 rowBytes = quint64(width) * 4;
        const quint64 rows = maxBytes > 64 ? (maxBytes - 64) / rowBytes : 0;
        return int(std::min<quint64>(rows, 1 << 15));
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    QString display_;
};

QString savedFileFor(const QString& display) {
    const QByteArray h =
        QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return PictureDesktop::SavedFolder() + "/x11-root-" + QString::fromLatin1(h) + ".png";
}

} // namespace

namespace {

// A pixmap of the root's depth holding `imageIn`, in `pix`. Returns an error text, empty on success
// (nothing is left to free then).
QString pixmapOf(Connection& x, const QImage& imageIn, xcb_pixmap_t& pix) {
    if (!x.supportsRgb32())
        return QString("the screen's colour depth %1 is not supported (24 or 32 bits only).")
            .arg(x.screen()->root_depth);
    const QImage image = imageIn.convertToFormat(QImage::Format_RGB32);
    const int rows = x.rowsPerRequest(image.width());
    if (rows < 1)
        return QString("the screen is too wide (%1 pixels) for one request of this server.")
            .arg(image.width());
    xcb_connection_t* c = x.c();
    pix = xcb_generate_id(c);
    QString err = x.check(xcb_create_pixmap_checked(c, x.screen()->root_depth, pix, x.root(),
                                                    uint16_t(image.width()), uint16_t(image.height())),
                          "a pixmap of the screen's size");
    if (!err.isEmpty())
        return err;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pix, 0, nullptr);
    for (int y = 0; y < image.height() && err.isEmpty(); y += rows) {
        const int n = std::min(rows, image.height() - y);
        err = x.check(xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, uint16_t(image.width()),
                                            uint16_t(n), 0, int16_t(y), 0, x.screen()->root_depth,
                                            uint32_t(image.bytesPerLine() * n), image.constScanLine(y)),
                      "the picture's pixels");
    }
    xcb_free_gc(c, gc);
    if (!err.isEmpty())
        xcb_free_pixmap(c, pix);
    return err;
}

// Makes `image` (already the root's size, or any size for a restore) the root's background.
// Returns an error text, empty on success.
QString setRootPixmap(Connection& x, const QImage& imageIn, bool announce) {
    xcb_connection_t* c = x.c();
    const xcb_atom_t rootpmap = x.atom("_XROOTPMAP_ID");
    const xcb_atom_t esetroot = x.atom("ESETROOT_PMAP_ID");
    const xcb_atom_t ours = x.atom("_DRIFTWALL_ROOTPMAP_ID");
    xcb_pixmap_t pix = 0;
    QString err = pixmapOf(x, imageIn, pix);
    if (!err.isEmpty())
        return err;

    // The previous setter kept its pixmap alive with RetainPermanent; when both atoms name it, it
    // was such a setter (not a running desktop), and ending its client frees the pixmap.
    const xcb_pixmap_t oldE = x.pixmapProperty(esetroot);
    if (oldE && oldE == x.pixmapProperty(rootpmap))
        x.check(xcb_kill_client_checked(c, oldE), "freeing the previous wallpaper");

    if (announce) {
        for (xcb_atom_t a : {rootpmap, esetroot, ours})
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), a, XCB_ATOM_PIXMAP, 32, 1, &pix);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), rootpmap, XCB_ATOM_PIXMAP, 32, 1, &pix);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), esetroot, XCB_ATOM_PIXMAP, 32, 1, &pix);
        xcb_delete_property(c, x.root(), ours);
    }
    const uint32_t value = pix;
    err = x.check(xcb_change_window_attributes_checked(c, x.root(), XCB_CW_BACK_PIXMAP, &value),
                  "the root window's background");
    if (!err.isEmpty())
        return err;
    xcb_clear_area(c, 0, x.root(), 0, 0, 0, 0);
    return x.check(xcb_set_close_down_mode_checked(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT),
                   "keeping the wallpaper after we leave");
}

} // namespace

void X11Desktop::setWallpaper(const Wallpaper& w) {
    Connection x([this](const QString& what) { unreachable(what); });
    const QSize root(x.screen()->width_in_pixels, x.screen()->height_in_pixels);
    QImage picture = WrittenPicture::pixelsOf(w.path);
    if (!w.path.isEmpty() && picture.isNull()) {
        QImageReader reader(w.path);
        picture = reader.read();
        if (picture.isNull())
            fail(DesktopText(DtBadPicture).arg(w.path, reader.errorString()));
    }
    const QString err = setRootPixmap(x, ComposeWallpaper(picture, w.style, root), true);
    if (!err.isEmpty())
        fail(err);
}

void X11Desktop::setScreenWallpapers(const QVector<ScreenPicture>& screens) {
    Connection x([this](const QString& what) { unreachable(what); });
    QImage root(x.screen()->width_in_pixels, x.screen()->height_in_pixels, QImage::Format_RGB32);
    if (root.isNull())
        fail(QString("not enough memory for a picture of %1x%2.")
                 .arg(x.screen()->width_in_pixels)
                 .arg(x.screen()->height_in_pixels));
    root.fill(Qt::black);
    {
        QPainter p(&root);
        for (const ScreenPicture& s : screens) {
            QImage picture = WrittenPicture::pixelsOf(s.wallpaper.path);
            QImageReader reader(s.wallpaper.path);
            if (picture.isNull())
                picture = reader.read();
            if (picture.isNull())
                fail(DesktopText(DtBadPicture).arg(s.wallpaper.path, reader.errorString()));
            p.drawImage(s.rect.topLeft(), ComposeWallpaper(picture, s.wallpaper.style, s.rect.size()));
        }
    }
    const QString err = setRootPixmap(x, root, true);
    if (!err.isEmpty())
        fail(err);
}

namespace {

// The pixels of `area` of a drawable of the root's depth, null when the server refuses them.
QImage readPixels(Connection& x, xcb_drawable_t drawable, QRect area) {
    xcb_connection_t* c = x.c();
    const int w = area.width(), h = area.height();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int rows = std::max(1, x.rowsPerRequest(w));
    for (int y = 0; y < h; y += rows) {
        const int n = std::min(rows, h - y);
        auto* r = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(area.x()),
                                                    int16_t(area.y() + y), uint16_t(w), uint16_t(n), ~0u),
                                      nullptr);
        if (!r || xcb_get_image_data_length(r) < w * n * 4) {
            std::free(r);
            return {};
        }
        const uint8_t* data = xcb_get_image_data(r);
        for (int i = 0; i < n; ++i)
            memcpy(image.scanLine(y + i), data + size_t(i) * w * 4, size_t(w) * 4);
        std::free(r);
    }
    return image;
}

// The root's own background as the server draws it, whatever set it (a colour, a pixmap with or
// without the atoms, the server's default): a window that takes its parent's background, above
// the others for the moment of one read. Null when it cannot be read.
QImage readRootBackground(Connection& x) {
    xcb_connection_t* c = x.c();
    const QRect area(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels);
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    if (!x.check(xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, probe, x.root(), 0, 0,
                                           uint16_t(area.width()), uint16_t(area.height()), 0,
                                           XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual,
                                           XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values),
                 "a window over the screen")
             .isEmpty())
        return {};
    // Mapping paints the background before the next request is handled.
    xcb_map_window(c, probe);
    const QImage image = readPixels(x, probe, area);
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return image;
}

// The one colour of a picture, or nothing when it has more than one.
std::optional<QRgb> plainColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0) & 0xffffff;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int i = 0; i < image.width(); ++i)
            if ((line[i] & 0xffffff) != first)
                return std::nullopt;
    }
    return first;
}

// True when `shown` is `tile` repeated from the top left corner, as the root draws its pixmap.
bool showsTiled(const QImage& shown, const QImage& tile) {
    if (shown.size() == tile.size())
        return shown == tile;
    if (tile.isNull())
        return false;
    for (int y = 0; y < shown.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const QRgb* t = reinterpret_cast<const QRgb*>(tile.constScanLine(y % tile.height()));
        for (int i = 0; i < shown.width(); ++i)
            if ((s[i] ^ t[i % tile.width()]) & 0xffffff)
                return false;
    }
    return true;
}

// Frees the pixmap of the last root setter when both atoms name it (such a setter keeps it
// alive with RetainPermanent) and removes the atoms.
void dropRootPixmapAtoms(Connection& x) {
    const xcb_atom_t rootpmap = x.atom("_XROOTPMAP_ID");
    const xcb_atom_t esetroot = x.atom("ESETROOT_PMAP_ID");
    const xcb_pixmap_t oldE = x.pixmapProperty(esetroot);
    if (oldE && oldE == x.pixmapProperty(rootpmap))
        x.check(xcb_kill_client_checked(x.c(), oldE), "freeing the previous wallpaper");
    for (xcb_atom_t a : {rootpmap, esetroot, x.atom("_DRIFTWALL_ROOTPMAP_ID")})
        xcb_delete_property(x.c(), x.root(), a);
}

// Makes `image` the root's background with no atoms naming it, as setters without them do: the
// root keeps the pixmap alive itself, so nothing is left to free later.
QString setUnannouncedRootPixmap(Connection& x, const QImage& imageIn) {
    xcb_connection_t* c = x.c();
    xcb_pixmap_t pix = 0;
    QString err = pixmapOf(x, imageIn, pix);
    if (!err.isEmpty())
        return err;
    if (err.isEmpty()) {
        dropRootPixmapAtoms(x);
        const uint32_t value = pix;
        err = x.check(xcb_change_window_attributes_checked(c, x.root(), XCB_CW_BACK_PIXMAP, &value),
                      "the root window's background");
    }
    xcb_free_pixmap(c, pix);
    if (err.isEmpty())
        err = x.check(xcb_clear_area_checked(c, 0, x.root(), 0, 0, 0, 0), "redrawing the root window");
    return err;
}

} // namespace

QJsonObject X11Desktop::capture() {
    Connection x([this](const QString& what) { unreachable(what); });
    xcb_connection_t* c = x.c();
    const xcb_pixmap_t pm = x.pixmapProperty(x.atom("_XROOTPMAP_ID"));
    QJsonObject out{{"desktop", name()}, {"kind", "none"}};
    if (pm && pm == x.pixmapProperty(x.atom("_DRIFTWALL_ROOTPMAP_ID"))) {
        out["ours"] = true;
        return out;
    }
    if (!x.supportsRgb32())
        return out;
    // What the root shows; the atoms' pixmap when they name it (a setter may have changed the
    // root since without them).
    const QImage shown = readRootBackground(x);
    QImage image;
    bool announced = false;
    if (pm) {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, pm), nullptr);
        if (g && g->depth == x.screen()->root_depth) {
            image = readPixels(x, pm, QRect(0, 0, g->width, g->height));
            announced = !image.isNull() && (shown.isNull() || showsTiled(shown, image));
        }
        std::free(g);
    }
    if (!announced) {
        image = shown;
        if (image.isNull())
            return out;
        if (const std::optional<QRgb> colour = plainColour(image)) {
            out["kind"] = "colour";
            out["colour"] = QColor(*colour).name();
            return out;
        }
    }
    const QString file = savedFileFor(x.display());
    try {
        ForceDirectories(SavedFolder());
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "PNG");
        WriteFileAtomic(file, png);
    } catch (const Error& e) {
        raise(DesktopText(DtNotCaptured).arg(title(), e.text()));
    }
    out["kind"] = "pixels";
    out["file"] = file;
    out["atoms"] = announced;
    return out;
}

void X11Desktop::restore(const QJsonObject& captured) {
    Connection x([this](const QString& what) { unreachable(what); });
    xcb_connection_t* c = x.c();
    const QString kind = captured.value("kind").toString();
    if (kind == "pixels") {
        const QString file = captured.value("file").toString();
        QImage image(file);
        if (image.isNull())
            notRestored(DesktopText(DtBadPicture).arg(file, QImageReader(file).errorString()));
        // Kept for the next restore: every pause puts it back, and so does the exit.
        const QString err = captured.value("atoms").toBool(true) ? setRootPixmap(x, image, false)
                                                                 : setUnannouncedRootPixmap(x, image);
        if (!err.isEmpty())
            notRestored(err);
        return;
    }
    dropRootPixmapAtoms(x);
    QString err;
    const QColor colour(captured.value("colour").toString());
    if (kind == "colour" && colour.isValid()) {
        const uint32_t pixel = colour.rgb() & 0xffffff;
        err = x.check(xcb_change_window_attributes_checked(c, x.root(), XCB_CW_BACK_PIXEL, &pixel),
                      "the root window's colour");
    } else {
        // No picture at the start: the server's own background comes back.
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        err = x.check(xcb_change_window_attributes_checked(c, x.root(), XCB_CW_BACK_PIXMAP, &none),
                      "the root window's background");
    }
    if (err.isEmpty())
        err = x.check(xcb_clear_area_checked(c, 0, x.root(), 0, 0, 0, 0), "redrawing the root window");
    if (!err.isEmpty())
        notRestored(err);
}

void X11Desktop::discard(const QJsonObject& captured) {
    const QString file = captured.value("file").toString();
    if (captured.value("kind").toString() == "pixels" &&
        QFileInfo(file).absolutePath() == QDir(SavedFolder()).absolutePath())
        DeleteFileIfExists(file);
}

} // namespace dw
