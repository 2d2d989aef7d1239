#include "resources/icons.h"
#include "tests/resources/inkmeter.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using dw::test::Coverage;

namespace {

// Picture-list buttons are small; every other glyph is a 32-pixel button picture.
int ExpectedGlyphSize(int n) {
    return n >= 13 && n <= 18 ? 16 : 32;
}

QImage IconAt(const QIcon& icon, int size) {
    return icon.pixmap(size, size).toImage();
}

// Two entries of a set must not be one picture twice: a table that names one file for two
// purposes is as broken as a missing file.
void ExpectAllDifferent(const QVector<QImage>& images, const char* what) {
    for (int i = 0; i < images.size(); ++i)
        for (int j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << what << " " << i << " and " << j << " are the same picture";
}

} // namespace

TEST(Glyphs, EveryNameLoadsAtItsSizeWithVisibleContent) {
    ASSERT_EQ(dw::GlyphNames().size(), 22);
    QVector<QImage> all;
    for (int n = 1; n <= 22; ++n) {
        const QString name = QStringLiteral("IDB_BITMAP%1").arg(n);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(dw::GlyphNames().at(n - 1), name);
        const QPixmap pm = dw::Glyph(name);
        ASSERT_FALSE(pm.isNull());
        const int s = ExpectedGlyphSize(n);
        EXPECT_EQ(pm.size(), QSize(s, s));
        EXPECT_EQ(dw::GlyphSize(name), QSize(s, s));
        EXPECT_GT(Coverage(pm.toImage()), 0.05);
        all << pm.toImage();
    }
    ExpectAllDifferent(all, "glyphs");
}

TEST(Glyphs, NamesOutsideTheSetGiveNothing) {
    for (const char* name : {"", "IDB_BITMAP", "IDB_BITMAP0", "IDB_BITMAP23", "IDB_BITMAP01", "IDB_BITMAP1x",
                             "IDB_BITMAP-1", "BITMAP1", " IDB_BITMAP1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dw::Glyph(name).isNull());
        EXPECT_TRUE(dw::GlyphSize(name).isEmpty());
    }
}

TEST(Glyphs, RepeatedLoadsGiveTheSamePicture) {
    EXPECT_EQ(dw::Glyph("IDB_BITMAP7").toImage(), dw::Glyph("IDB_BITMAP7").toImage());
}

TEST(IconSets, ListViewAndMenuImagesAreSmallAndDistinct) {
    struct Set {
        const char* what;
        QVector<QIcon> icons;
        int count;
    };
    for (const Set& set : {Set{"list view image", dw::ListViewImages(), 11},
                           Set{"main menu image", dw::MainMenuImages(), 9}}) {
        ASSERT_EQ(set.icons.size(), set.count) << set.what;
        QVector<QImage> images;
        for (int i = 0; i < set.icons.size(); ++i) {
            SCOPED_TRACE(std::string(set.what) + " " + std::to_string(i));
            ASSERT_FALSE(set.icons[i].isNull());
            const QImage img = IconAt(set.icons[i], 16);
            EXPECT_EQ(img.size(), QSize(16, 16));
            EXPECT_GT(Coverage(img), 0.05);
            // A double-size rendering for scaled screens, not an enlarged 16-pixel one.
            EXPECT_EQ(IconAt(set.icons[i], 32).size(), QSize(32, 32));
            images << img;
        }
        ExpectAllDifferent(images, set.what);
    }
}

TEST(TrayIcon, OnAndOffAreClearlyDifferentAtTraySize) {
    const QImage off = IconAt(dw::TrayIconImage(0), 22);
    const QImage on = IconAt(dw::TrayIconImage(1), 22);
    ASSERT_EQ(off.size(), QSize(22, 22));
    ASSERT_EQ(on.size(), QSize(22, 22));
    EXPECT_GT(Coverage(off), 0.5);
    EXPECT_GT(Coverage(on), 0.5);
    // "On" is in colour, "off" is grey: a difference the eye sees at once, not a pixel or two.
    EXPECT_GT(dw::test::MeanSaturation(on), dw::test::MeanSaturation(off) + 0.3);
    // Any other index is the "off" picture.
    for (int index : {-1, 2, 100})
        EXPECT_EQ(IconAt(dw::TrayIconImage(index), 22), off) << index;
}

TEST(Pictures, BannerLogoAndApplicationIcon) {
    const QImage banner = dw::Banner().toImage();
    EXPECT_EQ(banner.size(), QSize(326, 64));
    // The banner is a full picture behind the windows' text, with no holes.
    EXPECT_EQ(Coverage(banner), 1.0);
    const QImage logo = dw::Logo().toImage();
    EXPECT_EQ(logo.size(), QSize(105, 81));
    EXPECT_GT(Coverage(logo), 0.3);
    const QIcon app = dw::AppIcon();
    for (int s : {16, 32, 48, 256}) {
        const QImage img = IconAt(app, s);
        EXPECT_EQ(img.size(), QSize(s, s)) << s;
        EXPECT_GT(Coverage(img), 0.5) << s;
    }
}

TEST(Pictures, MissingOrBrokenSvgRendersNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile broken(dir.filePath("broken.svg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\"><rect");
    broken.close();
    EXPECT_TRUE(dw::RenderSvgResource(broken.fileName(), QSize(32, 32)).isNull());
    EXPECT_TRUE(dw::RenderSvgResource(":/dw/glyphs/no-such.svg", QSize(32, 32)).isNull());
    EXPECT_TRUE(dw::RenderSvgResource(":/dw/glyphs/apply.svg", QSize(0, 32)).isNull());
    EXPECT_FALSE(dw::RenderSvgResource(":/dw/glyphs/apply.svg", QSize(64, 64)).isNull());
}
