// Renders every picture of resources/ onto one sheet, at its own size on a light and a dark
// ground and magnified without smoothing, so the set can be checked by eye:
//   contactsheet out.png [flags-folder]
#include "resources/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <cstdio>

namespace {

struct Item {
    QString label;
    QImage image;
};

// Small pictures four times, large ones less, so that every cell stays readable.
int Zoom(const QSize& s) {
    // The longer side decides: 16 gives 10, cut to 4; 64 gives 2; 300 gives 0, raised to 1.
    return std::clamp(160 / std::max(s.width(), s.height()), 1, 4);
}

// Draws a title and its pictures from `y` down, starting a new line when a cell would cross the
// right edge. Returns the y at which the next group can begin.
int DrawRow(QPainter& p, int y, const QString& title, const QVector<Item>& items, int sheetWidth) {
    p.setPen(QColor(0x2e, 0x3b, 0x4e));
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(12, y + 16, title);
    y += 24;
    f.setPixelSize(10);
    f.setBold(false);
    p.setFont(f);
    int x = 12, rowH = 0;
    for (const Item& it : items) {
        const QSize s = it.image.size();
        const int kZoom = Zoom(s);
        // Room for the magnified picture beside two plain widths and the gaps, but at least 90 for
        // the label. A 32 x 32 picture is magnified four times and needs 128 + 64 + 30 = 222
        // pixels, so six fit across a sheet of 1500.
        const int cellW = std::max(s.width() * kZoom + 2 * s.width() + 30, 90);
        const int cellH = std::max(s.height() * kZoom, 2 * s.height() + 4) + 18;
        if (x + cellW > sheetWidth) {
            x = 12;
            y += rowH + 8;
            rowH = 0;
        }
        // Own size on light and dark ground.
        p.fillRect(x, y, s.width() + 8, s.height() + 8, QColor(0xf4, 0xf6, 0xf8));
        p.drawImage(x + 4, y + 4, it.image);
        p.fillRect(x, y + s.height() + 10, s.width() + 8, s.height() + 8, QColor(0x3a, 0x3f, 0x46));
        p.drawImage(x + 4, y + s.height() + 14, it.image);
        // Magnified, pixel by pixel.
        const int zx = x + s.width() + 14;
        p.fillRect(zx, y, s.width() * kZoom, s.height() * kZoom, QColor(0xff, 0xff, 0xff));
        // The painter's smooth scaling hint is never set, so enlarging repeats whole pixels.
        p.drawImage(QRect(zx, y, s.width() * kZoom, s.height() * kZoom), it.image);
        p.setPen(QColor(0x56, 0x70, 0x8c));
        p.drawText(x, y + std::max(s.height() * kZoom, 2 * s.height() + 18) + 12, it.label);
        x += cellW + 10;
        // The tallest cell so far sets how far down the next line starts.
        rowH = std::max(rowH, cellH + 8);
    }
    return y + rowH + 12;
}

QImage IconImage(const QIcon& icon, int size) {
    // QIcon may return a smaller picture than requested, so DrawRow goes by the image's real size.
    return icon.pixmap(size, size).toImage();
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before the first pixmap is made, as Qt requires.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: contactsheet out.png [flags-folder]\n");
        return 2;
    }
    QVector<Item> glyphs, small, list, menu, tray, brand, flags;
    // Glyphs 16 wide go to their own group. The label leaves out the first ten characters of the
    // name.
    for (const QString& n : dw::GlyphNames())
        (dw::GlyphSize(n).width() == 16 ? small : glyphs) << Item{n.mid(10), dw::Glyph(n).toImage()};
    const QVector<QIcon> lv = dw::ListViewImages();
    for (int i = 0; i < lv.size(); ++i)
        list << Item{QString::number(i), IconImage(lv[i], 16)};
    const QVector<QIcon> mm = dw::MainMenuImages();
    for (int i = 0; i < mm.size(); ++i)
        menu << Item{QString::number(i), IconImage(mm[i], 16)};
    // Two icons at three sizes give six cells, labelled from "0 @16" to "1 @32".
    for (int i = 0; i < 2; ++i)
        for (int s : {16, 22, 32})
            tray << Item{QStringLiteral("%1 @%2").arg(i).arg(s), IconImage(dw::TrayIconImage(i), s)};
    for (int s : {16, 32, 48})
        tray << Item{QStringLiteral("app @%1").arg(s), IconImage(dw::AppIcon(), s)};
    brand << Item{"logo", dw::Logo().toImage()} << Item{"banner", dw::Banner().toImage()};
    if (argc > 2) {
        for (const QFileInfo& fi : QDir(argv[2]).entryInfoList({"*.ico"}, QDir::Files, QDir::Name)) {
            QImageReader r(fi.filePath());
            // One .ico file can hold several pictures; each gets a cell, numbered from 0 after the
            // file's base name.
            for (int i = 0; i < r.imageCount(); ++i) {
                r.jumpToImage(i);
                const QImage img = r.read();
                flags << Item{QStringLiteral("%1 #%2").arg(fi.baseName()).arg(i), img};
            }
        }
    }
    const int width = 1500;
    // The height is fixed because the rows are not measured beforehand. The painter clips what
    // falls below it, and the save further down trims the unused part.
    QImage sheet(width, 2400, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xe4, 0xe8, 0xec));
    QPainter p(&sheet);
    int y = 8;
    y = DrawRow(p, y, "Glyphs 32 x 32", glyphs, width);
    y = DrawRow(p, y, "Picture buttons 16 x 16", small, width);
    y = DrawRow(p, y, "List view images", list, width);
    y = DrawRow(p, y, "Main menu images", menu, width);
    y = DrawRow(p, y, "Tray and application icons", tray, width);
    if (!flags.isEmpty())
        y = DrawRow(p, y, "Flags", flags, width);
    y = DrawRow(p, y, "Logo and banner", brand, width);
    // Painting has to end before the sheet is copied and saved.
    p.end();
    // `y` can pass the sheet's end when there are many pictures, hence the min(). The file format
    // follows from the suffix of the output name.
    if (!sheet.copy(0, 0, width, std::min(y, sheet.height())).save(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
