#include "resources/icons.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares a function of the global namespace, so it must be called from there.
// Without it the linker drops the compiled resources of this static library.
static void InitDriftwallResources() {
    Q_INIT_RESOURCE(resources);
}

namespace dw {

namespace {

void EnsureResources() {
    static const bool done = [] {
        InitDriftwallResources();
        return true;
    }();
    (void)done;
}

struct GlyphFile {
    const char* file;
    int size;
};

// Index = resource number - 1.
constexpr GlyphFile kGlyphs[] = {
    {"glyphs/options.svg", 32},          // 1  options page
    {"glyphs/imagelists.svg", 32},       // 2  image-list mode and page
    {"glyphs/themes.svg", 32},           // 3  theme mode and page
    {"glyphs/help.svg", 32},             // 4  help
    {"glyphs/create.svg", 32},           // 5  builder, create
    {"glyphs/apply.svg", 32},            // 6  apply
    {"glyphs/open.svg", 32},             // 7  open, add
    {"glyphs/download.svg", 32},         // 8  download
    {"glyphs/report.svg", 32},           // 9  report
    {"glyphs/delete.svg", 32},           // 10 delete for good
    {"glyphs/recycle-full.svg", 32},     // 11 remove, restore available
    {"glyphs/recycle-empty.svg", 32},    // 12 remove, nothing to restore
    {"small/picture-add.svg", 16},       // 13 add picture
    {"small/picture-remove.svg", 16},    // 14 remove picture
    {"small/picture-wallpaper.svg", 16}, // 15 picture as wallpaper
    {"small/picture-edit.svg", 16},      // 16 change picture
    {"small/move-up.svg", 16},           // 17 move up
    {"small/move-down.svg", 16},         // 18 move down
    {"glyphs/changing-on.svg", 32},      // 19 automatic changing on
    {"glyphs/changing-off.svg", 32},     // 20 automatic changing off
    {"glyphs/back.svg", 32},             // 21 back
    {"glyphs/about.svg", 32},            // 22 about
};
constexpr int kGlyphCount = int(sizeof(kGlyphs) / sizeof(kGlyphs[0]));

constexpr const char* kListViewFiles[] = {
    "small/theme0.svg",         "small/theme1.svg",          "small/theme2.svg",
    "small/theme3.svg",         "small/theme4.svg",          "small/theme-unavailable.svg",
    "small/sort-ascending.svg", "small/sort-descending.svg", "small/imagelist.svg",
    "small/picture-jpeg.svg",   "small/picture-bmp.svg",
};

constexpr const char* kMainMenuFiles[] = {
    "small/display-settings.svg", "small/hide-window.svg", "small/exit.svg",
    "small/options-small.svg",    "small/theme0.svg",      "small/imagelist.svg",
    "small/about-small.svg",      "small/web.svg",         "small/help-small.svg",
};

QString ResourcePath(const char* file) {
    return QStringLiteral(":/dw/") + QLatin1String(file);
}

int GlyphIndex(const QString& name) {
    static const QString prefix = QStringLiteral("IDB_BITMAP");
    if (!name.startsWith(prefix))
        return -1;
    const QString digits = name.mid(prefix.size());
    if (digits.isEmpty() || digits.startsWith('0'))
        return -1;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= kGlyphCount ? n - 1 : -1;
}

QPixmap CachedPixmap(const QString& path, const QSize& size) {
    const QString key = QStringLiteral("dw:%1@%2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    const QImage img = RenderSvgResource(path, size);
    if (img.isNull())
        return {};
    pm = QPixmap::fromImage(img);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon IconOf(const char* file, std::initializer_list<int> sizes) {
    const QString path = ResourcePath(file);
    QIcon icon;
    for (int s : sizes) {
        const QPixmap pm = CachedPixmap(path, QSize(s, s));
        if (!pm.isNull())
            icon.addPixmap(pm);
    }
    return icon;
}

// A 16-pixel image with a double-size rendering beside it, for screens that scale.
QIcon SmallIcon(const char* file) {
    return IconOf(file, {16, 32});
}

} // namespace

QImage RenderSvgResource(const QString& path, const QSize& size) {
    EnsureResources();
    if (size.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, QRectF(0, 0, size.width(), size.height()));
    p.end();
    return img;
}

QStringList GlyphNames() {
    QStringList names;
    for (int i = 1; i <= kGlyphCount; ++i)
        names << QStringLiteral("IDB_BITMAP%1").arg(i);
    return names;
}

QSize GlyphSize(const QString& name) {
    const int i = GlyphIndex(name);
    return i < 0 ? QSize() : QSize(kGlyphs[i].size, kGlyphs[i].size);
}

QPixmap Glyph(const QString& name) {
    const int i = GlyphIndex(name);
    if (i < 0)
        return {};
    return CachedPixmap(ResourcePath(kGlyphs[i].file), QSize(kGlyphs[i].size, kGlyphs[i].size));
}

QVector<QIcon> ListViewImages() {
    QVector<QIcon> icons;
    for (const char* f : kListViewFiles)
        icons << SmallIcon(f);
    return icons;
}

QVector<QIcon> MainMenuImages() {
    QVector<QIcon> icons;
    for (const char* f : kMainMenuFiles)
        icons << SmallIcon(f);
    return icons;
}

QIcon TrayIconImage(int index) {
    // "On" is the application's own picture; "off" is the same picture in greys.
    return IconOf(index == 1 ? "brand/app.svg" : "brand/tray-off.svg", {16, 22, 24, 32, 48, 64});
}

QPixmap Banner() {
    return CachedPixmap(ResourcePath("brand/banner.svg"), QSize(326, 64));
}

QPixmap Logo() {
    return CachedPixmap(ResourcePath("brand/logo.svg"), QSize(105, 81));
}

QIcon AppIcon() {
    return IconOf("brand/app.svg", {16, 22, 24, 32, 48, 64, 128, 256});
}

} // namespace dw
