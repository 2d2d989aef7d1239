/*
 * Checks the way from a picture file to the wallpaper in force. A test sets the screen size and
 * the display options, calls SetWallpaperFromPicture and then looks at three results: the bitmap
 * written to disk, the stored wallpaper and tile settings, and what the test desktop was told to
 * show. Pictures that cannot be decoded, or a bitmap that cannot be written, must leave all three
 * as they were. Further tests cover size classes, run-length bitmaps, and file names whose bytes
 * are not valid UTF-8, which have to survive lists and settings unchanged.
 */
#include "core/desktop.h"
#include "core/options.h"
#include "core/picture.h"
#include "core/resolutionagent.h"
#include "imagelists/ilists.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/textcodec.h"
#include "tests/imagelists/fixtures.h"
#include "tests/support/testenv.h"

#include <QDir>

#include <algorithm>
#include <cstdio>

using namespace dw;
using namespace dw::test;

namespace {

// Prepares the data folders and a folder for pictures, and gives access to the wallpaper from both
// sides: inForce reads the stored settings, shown loads the bitmap file.
class WallpaperTest : public EnvTest {
protected:
    void SetUp() override {
        EnsureDataFolders();
        QDir().mkpath(env.path("pics"));
    }

    QString pic(const QString& name) const { return env.path("pics/" + name); }
    // Writes a fresh picture and returns its path, so that it can stand inside a call. The same
    // name used again overwrites the earlier file.
    QString jpeg(const QString& name, int w, int h) const {
        Save(Gradient(w, h), pic(name), "JPG");
        return pic(name);
    }
    WallpaperInForce inForce() const { return ReadWallpaperInForce(false); }
    // Loaded from disk on each call, so it reflects the latest write.
    QImage shown() const { return QImage(WallpaperBitmap(), "BMP"); }
};

// Returns the text of the Error, or a marker that contains none of the expected messages when
// nothing was thrown.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.text();
    }
    return "<no error>";
}

} // namespace

TEST(SizeRange, ClassesAtTheirBorders) {
    // A picture reaches a class only when both its width and its height do. So 199 x 800 stays in
    // class 1 for its width, and 800 x 599 stays in class 3 for its height. The lower borders
    // themselves belong to the class: 100 x 75 is already 1.
    struct Case {
        int w, h, range;
    } cases[] = {
        {99, 75, 0},    {100, 74, 0},   {100, 75, 1},   {199, 800, 1},   {200, 149, 1},
        {200, 150, 2},  {399, 300, 2},  {400, 300, 3},  {800, 599, 3},   {800, 600, 4},
        {1023, 768, 4}, {1024, 767, 4}, {1024, 768, 5}, {5000, 4000, 5}, {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeRange(c.w, c.h), c.range) << c.w << "x" << c.h;
}

TEST_F(WallpaperTest, DefaultSizeClassesOnA1280x1024Desktop) {
    env.setScreen(1280, 1024);
    // With this setting the size class picks the display type. The digits of 100222, counted from
    // the right starting at 0, match the table: digit 1 is 2, tiled; digits 3 and 4 are 0,
    // stretched; digit 5 is 1, centred. A picture of 640 x 480 is in class 3 and is therefore
    // stretched.
    Options.ilShowType = 1; // ilgrDispl keeps its default 100222
    struct Case {
        int w, h;
        QSize bitmap;
        // The stored tile setting, which is 1 only for tiling. A stretched or centred picture has
        // 0, and the two differ in the size of the bitmap.
        const char* tile;
    } cases[] = {
        {150, 100, {150, 100}, "1"},     // range 1: tiled at its own size
        {640, 480, {1280, 1024}, "0"},   // range 3: stretched
        {800, 600, {1280, 1024}, "0"},   // range 4: stretched
        {1024, 768, {1024, 768}, "0"},   // range 5: centred at its own size
        {1600, 1200, {1280, 1024}, "0"}, // larger than the desktop: stretched whatever its type
        {1024, 1200, {1280, 1024}, "0"}, // portrait, taller than the desktop: stretched
        {1250, 1000, {1250, 1000}, "0"}, // wider than the desktop is high, but it fits: centred
    };
    for (const Case& c : cases) {
        SetWallpaperFromPicture(jpeg("p.jpg", c.w, c.h));
        EXPECT_EQ(shown().size(), c.bitmap) << c.w << "x" << c.h;
        EXPECT_EQ(inForce().wallpaper, WallpaperBitmap());
        EXPECT_EQ(inForce().tile, QString(c.tile)) << c.w << "x" << c.h;
        // The desktop must also have been told, not only the settings changed.
        EXPECT_EQ(env.desktop().shown.back().wallpaper, WallpaperBitmap());
    }
    EXPECT_EQ(env.read(WallpaperBitmap()).at(28), 24); // 24 bits per pixel
}

TEST_F(WallpaperTest, ExactlyDesktopSizedKeepsItsSizeOnePixelWiderIsStretched) {
    env.setScreen(1024, 768);
    struct Case {
        // Types 0, 1 and 2 stretch, centre and tile. A picture larger than the screen in either
        // direction is stretched whatever the type, but the tile setting still follows the type:
        // type 2 with 1025 x 768 gives a bitmap of 1024 x 768 and tile 1.
        int type, w, h;
        QSize bitmap;
        const char* tile;
    } cases[] = {
        {1, 1024, 768, {1024, 768}, "0"}, {1, 1025, 768, {1024, 768}, "0"}, {2, 1024, 768, {1024, 768}, "1"},
        {2, 1025, 768, {1024, 768}, "1"}, {2, 300, 200, {300, 200}, "1"},   {1, 300, 200, {300, 200}, "0"},
        {0, 300, 200, {1024, 768}, "0"},  {7, 300, 200, {300, 200}, "0"},   // an unknown type centres
        {1, 700, 900, {1024, 768}, "0"},  {2, 600, 1000, {1024, 768}, "1"}, // portraits too tall
    };
    for (const Case& c : cases) {
        // Turns off the choice by size class, so the one type set below applies to each picture.
        Options.ilShowType = 0;
        Options.ilDisplType = std::uint8_t(c.type);
        SetWallpaperFromPicture(jpeg("p.jpg", c.w, c.h));
        const QImage img = shown();
        EXPECT_EQ(img.size(), c.bitmap) << c.type << " " << c.w;
        EXPECT_EQ(inForce().tile, QString(c.tile)) << c.type << " " << c.w;
        // The own-size bitmap is the picture itself; the stretched one still shows its corners.
        EXPECT_GE(qGreen(img.pixel(0, img.height() - 1)), 240);
        // The test picture is green at the bottom left, red at the top right, and without red at
        // the top left. A bitmap written upside down or mirrored would put these colours in other
        // corners.
        EXPECT_GE(qRed(img.pixel(img.width() - 1, 0)), 240);
        EXPECT_LE(qRed(img.pixel(0, 0)), 15);
    }
}

TEST_F(WallpaperTest, StretchingIsSmoothBothWays) {
    Options.ilDisplType = 0;
    // A one-pixel checkerboard shrunk by half averages to grey; nearest-neighbour would keep it
    // black and white.
    QImage checker(2048, 1536, QImage::Format_RGB32);
    // The picture is exactly twice the screen size each way, so each result pixel covers two black
    // and two white ones, an average of 127.5.
    for (int y = 0; y < checker.height(); ++y)
        for (int x = 0; x < checker.width(); ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    Save(checker, pic("checker.bmp"), "BMP");
    SetWallpaperFromPicture(pic("checker.bmp"));
    QImage img = shown();
    ASSERT_EQ(img.size(), QSize(1024, 768));
    for (const QPoint p : {QPoint(0, 0), QPoint(511, 300), QPoint(1023, 767)})
        EXPECT_NEAR(qGreen(img.pixel(p)), 128, 4) << p.x() << "," << p.y();

    // Two pixels enlarged: the middle is a blend, not a hard edge.
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(255, 255, 255));
    Save(two, pic("two.bmp"), "BMP");
    SetWallpaperFromPicture(pic("two.bmp"));
    img = shown();
    // Counts the pixels of the middle row that are clearly neither black nor white. A hard edge
    // between the two halves would give none.
    int blends = 0;
    for (int x = 0; x < img.width(); ++x)
        blends += qGreen(img.pixel(x, 384)) > 20 && qGreen(img.pixel(x, 384)) < 235;
    EXPECT_GT(blends, 200);
}

TEST_F(WallpaperTest, EmptyPathRemovesTheWallpaper) {
    SetWallpaperFromPicture(jpeg("p.jpg", 300, 200));
    // An empty path is a request to clear the wallpaper, not an error: an empty name and no tiling
    // are stored, and the desktop is told as well.
    SetWallpaperFromPicture("");
    EXPECT_EQ(inForce().wallpaper, QString(""));
    EXPECT_EQ(inForce().tile, QString("0"));
    EXPECT_EQ(env.desktop().shown.back().wallpaper, QString(""));
}

TEST_F(WallpaperTest, ExtensionsDecideTheDecoderAndTheBitmapItselfCanBeShownAgain) {
    Options.ilDisplType = 1;
    Save(Gradient(320, 240), pic("upper.JPEG"), "JPG");
    SetWallpaperFromPicture(pic("upper.JPEG"));
    const QImage first = shown();
    EXPECT_EQ(first.size(), QSize(320, 240));
    const QByteArray bytes = env.read(WallpaperBitmap());

    // Source and target are the same file here. The picture has to be loaded completely before the
    // file is overwritten, and writing it back must give identical bytes.
    SetWallpaperFromPicture(WallpaperBitmap()); // loaded as a bitmap and written back
    EXPECT_EQ(env.read(WallpaperBitmap()), bytes);
    EXPECT_EQ(inForce().wallpaper, WallpaperBitmap());

    Save(Gradient(320, 240), pic("real.bmp"), "BMP");
    // A genuine bitmap under the name .gif, and next to it a PNG under the same extension: the
    // first is shown and the second refused, since only the contents of the file differ.
    QFile::copy(pic("real.bmp"), pic("bitmap.gif"));
    Save(Gradient(32, 24), pic("png.gif"), "PNG");
    EXPECT_TRUE(errorOf([&] { SetWallpaperFromPicture(pic("png.gif")); }).contains("not a Windows bitmap"));
    SetWallpaperFromPicture(pic("bitmap.gif")); // any other extension is a bitmap, whatever its name
    EXPECT_EQ(shown().size(), QSize(320, 240));
}

TEST_F(WallpaperTest, TheResolutionAgentGivesTheDesktopSize) {
    env.setScreen(800, 600);
    TRAgent agent;
    // The global points at a local object, so it has to be set back to null before the agent goes
    // out of scope, as happens below once the wallpaper has been made.
    RAgent = &agent;
    env.setScreen(640, 480); // the setter asks the agent again
    Options.ilDisplType = 0;
    // A square picture, yet the bitmap takes the full 640 x 480: stretching does not keep the
    // proportions.
    SetWallpaperFromPicture(jpeg("p.jpg", 100, 100));
    RAgent = nullptr;
    EXPECT_EQ(shown().size(), QSize(640, 480));
    EXPECT_EQ(agent.ScreenSizeText(), QString("640x480"));
}

TEST_F(WallpaperTest, WhenTheBitmapCannotBeWrittenTheWallpaperStays) {
    SetWallpaperFromPicture(jpeg("good.jpg", 300, 200));
    const int shownBefore = env.desktop().shown.size();
    // With its folder gone the bitmap cannot be written. The error must name that file, and the
    // failure must come before the desktop is told or the settings change.
    QDir(env.home() + "/imgLists/WorkDir").removeRecursively();
    EXPECT_TRUE(errorOf([&] { SetWallpaperFromPicture(jpeg("p.jpg", 300, 200)); }).contains("wallpaper.bmp"));
    EXPECT_EQ(env.desktop().shown.size(), shownBefore);
    EXPECT_EQ(inForce().wallpaper, WallpaperBitmap());
}

TEST_F(WallpaperTest, PicturesWhoseDataIsAllThereAreShownDespiteWarnings) {
    env.setScreen(1280, 1024);
    const QImage gradient = Gradient(320, 240);
    const QByteArray clean = Encode(gradient, "JPG", 90);
    // Bytes between two header segments, as some cameras and scanners write them: libjpeg warns of
    // "extraneous bytes before marker" and still decodes every pixel.
    const int dqt = clean.indexOf("\xff\xdb");
    ASSERT_GT(dqt, 0);
    // The three extra bytes contain no 0xff, so none of them can pass for the start of a marker.
    // Their length is given explicitly.
    WriteBytes(pic("extra.jpg"), clean.left(dqt) + QByteArray("\x12\x34\x56", 3) + clean.mid(dqt));
    WriteBytes(pic("clean.jpg"), clean);
    const DecodedPicture lenient = DecodePicture(pic("extra.jpg"));
    EXPECT_TRUE(lenient.warning.contains("extraneous bytes before marker")) << lenient.warning.toStdString();
    // The strict decoder refuses missing data, not each warning: this file passes and gives the
    // same pixels as the one without the extra bytes.
    EXPECT_EQ(DecodePictureStrict(pic("extra.jpg")).image, DecodePictureStrict(pic("clean.jpg")).image);
    SetWallpaperFromPicture(pic("extra.jpg"));
    EXPECT_EQ(QImage(WallpaperBitmap()).size(), QSize(1280, 1024));
    EXPECT_EQ(inForce().wallpaper, WallpaperBitmap());

    // An RLE bitmap that ends where its last row does needs no end mark; the preview shows one that
    // ends early as far as it goes.
    WriteBytes(pic("full.bmp"), Rle8(16, 2, 4, QByteArray("\x10\x01\x00\x00\x10\x02", 6)));
    // The stream is a run of 16 pixels of colour 1, an end of line and a run of 16 of colour 2.
    // That fills two rows of 16, so nothing is missing. The test palette has colour n as red n and
    // green 255 - n, hence 2, 253, 0 for colour 2.
    const DecodedPicture full = DecodePictureStrict(pic("full.bmp"));
    EXPECT_TRUE(full.warning.isEmpty());
    EXPECT_EQ(full.image.pixel(15, 0), qRgb(2, 253, 0)); // the second row of the stream is the top
    EXPECT_EQ(full.image.pixel(15, 1), qRgb(1, 254, 0));
    // One row of four is painted and the data stops after its end of line, so three rows are
    // missing and there is no end mark to account for them.
    WriteBytes(pic("short.bmp"), Rle8(16, 4, 4, QByteArray("\x10\x01\x00\x00", 4)));
    const DecodedPicture part = DecodePicture(pic("short.bmp"));
    EXPECT_TRUE(part.warning.contains("ends before the picture does")) << part.warning.toStdString();
    EXPECT_EQ(part.image.size(), QSize(16, 4));
    EXPECT_EQ(part.image.pixel(0, 3), qRgb(1, 254, 0)); // bottom-up: the first row is the lowest
    EXPECT_EQ(part.image.pixel(0, 0), qRgb(0, 255, 0)); // never painted: the first palette colour

    // Pixels a delta skips and those after an early end mark are the first palette colour too, not
    // whatever the memory held.
    WriteBytes(pic("skips.bmp"), Rle8(64, 2, 4, QByteArray("\x00\x02\x04\x00\x03\x01\x00\x01", 8)));
    // The delta moves 4 pixels right and no row up, the run paints 3 pixels of colour 1, and the
    // end mark follows. Only x from 4 to 6 in the lowest row is painted, and that row is y = 1 in
    // the image. The explicit end mark is why the strict decoder accepts the file.
    const DecodedPicture skips = DecodePictureStrict(pic("skips.bmp"));
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(skips.image.pixel(x, y), y == 1 && x >= 4 && x < 7 ? qRgb(1, 254, 0) : qRgb(0, 255, 0))
                << x << "," << y;
}

TEST_F(WallpaperTest, AListLineWhoseBytesAreNoUtf8StillNamesItsPicture) {
    env.setScreen(320, 240);
    // Pictures named in Windows-1252 and with bytes of no encoding, made by their raw names.
    const QByteArray folder = QFile::encodeName(env.path("pics")) + '/';
    const QByteArray names[] = {"caf\xe9.jpg", "\xff\xfe.bmp", "ok\xc3\xa9.jpg"};
    const QByteArray jpegBytes = Encode(Gradient(320, 240), "JPG", 90);
    const QByteArray bmpBytes = Encode(Gradient(32, 24), "BMP");
    QByteArray list;
    for (const QByteArray& name : names) {
        // The C library takes the name's bytes as they are.
        FILE* f = std::fopen((folder + name).constData(), "wb");
        ASSERT_TRUE(f);
        const QByteArray& bytes = name.endsWith(".bmp") ? bmpBytes : jpegBytes;
        ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
        std::fclose(f);
        list += folder + name + "?1*1\r\n";
    }
    env.write("Driftwall/imgLists/l.lst", list);
    RowModel listsView(kListsColumns), picturesView(kPicturesColumns);
    AddListFile(listsView, env.home() + "/imgLists/l.lst");
    FillPictureView(picturesView, listsView, 0);
    // Read once before the loop. The list grows with each picture added below, while these three
    // lines stay as they were.
    const QVector<QByteArray> lines = ReadListLines(env.home() + "/imgLists/l.lst");
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString path = LinePath(lines[i]);
        EXPECT_EQ(picturesView.caption(i), path);
        // The text shown for the path must turn back into exactly the bytes of the file name;
        // otherwise the file could not be opened from its line.
        EXPECT_EQ(EncodePath(path), folder + names[i]);
        EXPECT_TRUE(FileExists(path));
        EXPECT_EQ(ReadPictureSize(path), names[i].endsWith(".bmp") ? QSize(32, 24) : QSize(320, 240));
        SetWallpaperFromPicture(path);
        // The JPEGs have the size of the screen already. The 32 x 24 bitmap comes out at that size
        // too, so it was stretched.
        EXPECT_EQ(shown().size(), QSize(320, 240));

        // The list gets the same bytes when the picture is added again, and the setting survives a restart.
        AddPictureToList(listsView, 0, path, false, nullptr);
        EXPECT_TRUE(env.read("Driftwall/imgLists/l.lst")
                        .endsWith(folder + names[i] + '?' +
                                  (names[i].endsWith(".bmp") ? "32*24" : "320*240") + "\r\n"));
        auto key = Registry::instance().openKey(RegRoot::LocalMachine,
                                                "SOFTWARE\\Quorvane\\Driftwall\\Options", true);
        // The path is written, the key closed and the registry loaded again, so the value compared
        // below comes from what was stored and not from memory.
        key->writeString("cImg", path);
        key->close();
        env.reloadRegistry();
        EXPECT_EQ(Registry::instance()
                      .openKey(RegRoot::LocalMachine, "SOFTWARE\\Quorvane\\Driftwall\\Options", false)
                      ->readString("cImg"),
                  path);
    }
}

TEST(PathBytes, EveryNameSurvivesTheRoundTrip) {
    // Valid names stand beside broken ones of several kinds. The last entry gives its length
    // because the text would otherwise end at the zero byte.
    const QByteArray cases[] = {
        "plain/name.jpg",
        "caf\xc3\xa9",
        "caf\xe9",
        "\xff\xfe",
        "\xed\xa0\x80" /* an encoded surrogate */,
        "\xc0\xaf" /* overlong */,
        "\xf4\x90\x80\x80" /* past U+10FFFF */,
        "a\xe2\x82" /* cut short */,
        "\xf0\x9f\x98\x80",
        "\xe2\x82\xac\x80\xe2\x82\xac",
        QByteArray("a\0b", 3),
    };
    for (const QByteArray& bytes : cases) {
        const QString text = DecodePathBytes(bytes);
        EXPECT_EQ(EncodePath(text), bytes) << bytes.toHex().toStdString();
        // Valid UTF-8 must decode to the ordinary text. In other names at least one byte turns
        // into a lone low surrogate, a value that valid UTF-8 cannot produce, and so can be turned
        // back.
        if (IsValidUtf8(bytes))
            EXPECT_EQ(text, QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
        else
            EXPECT_TRUE(std::any_of(text.begin(), text.end(),
                                    [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }));
    }
    // A byte that does not fit is kept as 0xDC00 plus its value: 0xe9 becomes 0xDCE9.
    EXPECT_EQ(DecodePathBytes("caf\xe9"), QString("caf") + QChar(0xDCE9));
    EXPECT_EQ(EncodePath(QString::fromUtf8("\xf0\x9f\x98\x80")),
              QByteArray("\xf0\x9f\x98\x80")); // a pair is no escape
}

TEST_F(WallpaperTest, BrokenPicturesLeaveTheListAndTheWallpaperAsTheyWere) {
    const QByteArray goodJpeg = Encode(Gradient(640, 480), "JPG", 90);
    const QByteArray goodBmp = Encode(Gradient(64, 48), "BMP");
    QByteArray huge = goodBmp; // a real 64 x 48 bitmap whose header claims 100 000 x 100 000
    Put32(huge, 18, 100000);
    Put32(huge, 22, 100000);
    QByteArray hugeJpeg = goodJpeg; // the frame header claims 30 000 x 30 000
    const int sof = hugeJpeg.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    // Behind the two marker bytes come two for the length and one for the precision, so the height
    // starts at offset 5 and the width at offset 7, high byte first. 30000 is 117 * 256 + 48,
    // stored as 117 and 48.
    hugeJpeg[sof + 5] = char(30000 >> 8);
    hugeJpeg[sof + 6] = char(30000 & 255);
    hugeJpeg[sof + 7] = char(30000 >> 8);
    hugeJpeg[sof + 8] = char(30000 & 255);
    // 16 pixels a row, but the first run paints 200.
    const QByteArray badRle = Rle8(16, 4, 4, QByteArray("\xc8\x01\x00\x01", 4));
    // One row of four painted, then the stream stops without its end mark: three rows never come.
    const QByteArray endlessRle = Rle8(16, 4, 4, QByteArray("\x10\x01\x00\x00", 4));

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
        // Separates files refused when their size is read from those whose damage shows only when
        // the pixels are decoded. The second kind can still be added to a list.
        bool headerBroken; // the add refuses it too
    } cases[] = {
        {"cut.jpg", goodJpeg.left(goodJpeg.size() / 2), "Premature end of JPEG file", false},
        {"jpeg.bmp", goodJpeg, "not a Windows bitmap", true},
        {"bitmap.jpg", goodBmp, "Not a JPEG file", true},
        {"huge.bmp", huge, "100000 x 100000", true},
        {"huge.jpg", hugeJpeg, "JPEG", false},
        {"palette.bmp", Paletted8(16, 4, 4, 200), "outside the palette", false},
        {"bigpalette.bmp", Paletted8(16, 4, 300, 1), "palette of 300 colours", true},
        {"rle.bmp", badRle, "outside the picture", false},
        {"rleend.bmp", endlessRle, "RLE8 data ends before the picture does", false},
        {"empty.bmp", {}, "not a Windows bitmap", true},
        {"empty.jpg", {}, "Empty input file", true},
        {"missing.jpg", {}, "No such file", true},
    };

    RowModel listsView(kListsColumns);
    env.write("Driftwall/imgLists/l.lst", "/p/a.jpg?1*1\r\n");
    AddListFile(listsView, env.home() + "/imgLists/l.lst");
    // A good wallpaper is set first, so that there is something each failure could spoil.
    SetWallpaperFromPicture(jpeg("good.jpg", 300, 200));
    const QByteArray wallpaperBefore = env.read(WallpaperBitmap());
    const int shownBefore = env.desktop().shown.size();

    for (const Case& c : cases) {
        const QString path = pic(c.name);
        // This file is deliberately not created; an empty one would give a different error.
        if (QString(c.name) != "missing.jpg")
            WriteBytes(path, c.bytes);
        const QString text = errorOf([&] { SetWallpaperFromPicture(path); });
        EXPECT_TRUE(text.contains(c.error)) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(path)) << c.name << ": " << text.toStdString();
        // The comparison is of bytes, so a file truncated or partly rewritten before the error
        // would be noticed too.
        EXPECT_EQ(env.read(WallpaperBitmap()), wallpaperBefore) << c.name;
        EXPECT_EQ(env.desktop().shown.size(), shownBefore) << c.name;
        EXPECT_EQ(inForce().wallpaper, WallpaperBitmap()) << c.name;

        const QString add = errorOf([&] { AddPictureToList(listsView, 0, path, false, nullptr); });
        if (c.headerBroken) {
            EXPECT_TRUE(add.contains(c.error)) << c.name << ": " << add.toStdString();
            // Neither the list file nor the count shown for it may change when the add is refused.
            EXPECT_EQ(env.read("Driftwall/imgLists/l.lst"), QByteArray("/p/a.jpg?1*1\r\n")) << c.name;
            EXPECT_EQ(listsView.subItem(0, 0), QString("1")) << c.name;
        } else {
            // A sound header is all the add reads.
            EXPECT_EQ(add, QString("<no error>")) << c.name;
            EXPECT_TRUE(env.read("Driftwall/imgLists/l.lst")
                            .endsWith(QFile::encodeName(path) + '?' +
                                      QByteArray::number(ReadPictureSize(path).width()) + '*' +
                                      QByteArray::number(ReadPictureSize(path).height()) + "\r\n"))
                << c.name;
            // Undoes the successful add in both places, the file and the count in the list row, so
            // that the next case starts from one line again.
            env.write("Driftwall/imgLists/l.lst", "/p/a.jpg?1*1\r\n");
            listsView.setSubItem(0, 0, "1");
        }
    }
}
