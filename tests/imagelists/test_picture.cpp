/*
 * Checks reading picture sizes, decoding JPEG and bitmap files, and writing 24-bit bitmaps. A test
 * makes a picture in memory, or takes one from the corpus, encodes it, damages the bytes where a
 * failure is wanted, writes them into the test's folder and hands the path to the reader. Decoded
 * pixels are compared through maxDifference with a tolerance that fits the encoding: zero for
 * bitmaps written here, more for JPEG. Failures come back as text through errorOf. DecodePicture
 * may return a partial JPEG with a warning where DecodePictureStrict throws, so several tests run
 * both on the same file.
 */
#include "core/picture.h"
#include "platform/errors.h"
#include "tests/imagelists/fixtures.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

using namespace dw;
using namespace dw::test;

namespace {

// Turns a thrown Error into its text so that a test can search it. When nothing is thrown the
// result is a marker containing none of the messages looked for, so an expected failure that does
// not happen fails the check as well. Exceptions of other types pass through to the test
// framework.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.text();
    }
    return "<no error>";
}

// Largest difference of any channel between two images of one size.
int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    // The loops run over the size of a, and b is read at the same coordinates. The caller must
    // therefore know that both sizes agree, which is why tests assert the size before they
    // compare. Alpha is left out of the result.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST_F(EnvTest, PictureSizeComesFromTheHeaderAndTheKindFromTheExtension) {
    const QImage pic = Gradient(320, 200);
    WriteBytes(env.path("a.jpg"), Encode(pic, "JPG"));
    WriteBytes(env.path("b.JPEG"), Encode(pic, "JPG"));
    WriteBytes(env.path("c.bmp"), Encode(Gradient(33, 17), "BMP"));
    WriteBytes(env.path("d.BMP"), Encode(Gradient(33, 17), "BMP"));
    // From here on contents and extensions disagree on purpose. The expected errors show that the
    // extension picks the reader: a PNG called .gif and a JPEG called .bmp both fail as bitmaps,
    // while a bitmap called .jpg fails as a JPEG.
    WriteBytes(env.path("e.gif"), Encode(pic, "PNG"));
    WriteBytes(env.path("f.bmp"), Encode(pic, "JPG"));
    WriteBytes(env.path("g.jpg"), Encode(pic, "BMP"));
    WriteBytes(env.path("h.jpg"), "");
    WriteBytes(env.path("i.bmp"), "");
    const QByteArray jpeg = Encode(pic, "JPG");
    WriteBytes(env.path("cut.jpg"), jpeg.left(jpeg.size() / 2)); // the header survives the cut

    // A null error means that the size must be read; otherwise the size is left empty and error is
    // a phrase that the message must contain.
    struct Case {
        const char* file;
        QSize size;
        const char* error;
    } cases[] = {
        {"a.jpg", {320, 200}, nullptr},        {"b.JPEG", {320, 200}, nullptr},
        {"c.bmp", {33, 17}, nullptr},          {"d.BMP", {33, 17}, nullptr},
        {"cut.jpg", {320, 200}, nullptr},      {"e.gif", {}, "not a Windows bitmap"},
        {"f.bmp", {}, "not a Windows bitmap"}, {"g.jpg", {}, "Not a JPEG file"},
        {"h.jpg", {}, "Empty input file"},     {"i.bmp", {}, "not a Windows bitmap"},
        {"missing.jpg", {}, "No such file"},   {"missing.bmp", {}, "No such file"},
    };
    for (const Case& c : cases) {
        const QString path = env.path(c.file);
        if (!c.error) {
            EXPECT_EQ(ReadPictureSize(path), c.size) << c.file;
            continue;
        }
        const QString text = errorOf([&] { ReadPictureSize(path); });
        EXPECT_TRUE(text.contains(c.error)) << c.file << ": " << text.toStdString();
        // The message has to name the file as well as the reason, since the caller may show it by
        // itself.
        EXPECT_TRUE(text.contains(path)) << c.file << ": " << text.toStdString();
        // A full decode must refuse the file for the same reason as the size read, so the two
        // cannot disagree about what is a picture.
        EXPECT_TRUE(errorOf([&] { DecodePicture(path); }).contains(c.error)) << c.file;
    }
}

TEST_F(EnvTest, JpegDecodesInTheRightChannelOrderAndScalesByTheDct) {
    const QImage pic = Gradient(800, 600);
    const QString path = env.path("p.jpg");
    // A high quality keeps the coding loss small. The tight limit of 12 below can then tell a
    // wrong channel order from ordinary JPEG rounding.
    Save(pic, path, "JPG", 98);

    const DecodedPicture full = DecodePicture(path);
    EXPECT_EQ(full.size, QSize(800, 600));
    ASSERT_EQ(full.image.size(), QSize(800, 600));
    EXPECT_EQ(full.image.format(), QImage::Format_RGB32);
    EXPECT_TRUE(full.warning.isEmpty());
    EXPECT_LE(maxDifference(full.image, pic), 12);

    struct Case {
        // The decoded size is a number of eighths of 800 x 600 that covers 1.5 times the target
        // both ways. For 300 x 100 the needs are 450 of 800, or 4.5 eighths, and 150 of 600, or 2
        // eighths. The larger need rounds up to 5 eighths, giving 500 x 375. For 700 x 100 the
        // width needs 1050, more than there is, so the picture stays whole.
        QSize target, decoded;
    } cases[] = {
        {{200, 150}, {400, 300}},   // 3/8 would cover 1.5 x the target; 4/8 is larger and quicker
        {{300, 100}, {500, 375}},   // 5/8: the wider need decides
        {{50, 10}, {100, 75}},      // 1/8 is the smallest step
        {{700, 100}, {800, 600}},   // nothing smaller covers it
        {{350, 100}, {800, 600}},   // 6/8 would; the whole picture is quicker
        {{1600, 1200}, {800, 600}}, // a larger target: the picture's own size
        {{1600, 10}, {800, 600}},
    };
    for (const Case& c : cases) {
        const DecodedPicture d = DecodePicture(path, c.target);
        EXPECT_EQ(d.image.size(), c.decoded) << c.target.width() << "x" << c.target.height();
        // The size field keeps reporting the dimensions of the file, however small the decoded
        // image is.
        EXPECT_EQ(d.size, QSize(800, 600));
        // Qt's smooth scaling of the original serves as the reference. The two methods of
        // shrinking average pixels differently, and JPEG loss comes on top, so the limit is wider
        // than for the full decode.
        const QImage reference = pic.scaled(c.decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(maxDifference(d.image, reference), 16) << c.target.width() << "x" << c.target.height();
    }
}

TEST_F(EnvTest, FourComponentJpegsAreConvertedNotRefused) {
    struct Case {
        // The four samples as they stand in the file. With the Adobe marker they are inverted, so
        // 255 means no ink: 255, 0, 0, 255 is no cyan, full magenta, full yellow and no black,
        // which is red. In the half black case each channel becomes 255 * 128 / 255 = 128. Without
        // the marker 0 means no ink, so 0, 255, 255, 0 is the same red.
        unsigned char stored[4];
        bool ycck, adobe;
        QRgb expected;
    } cases[] = {
        {{255, 0, 0, 255}, false, true, qRgb(255, 0, 0)},         // Adobe CMYK, inverted: red
        {{255, 0, 0, 255}, true, true, qRgb(255, 0, 0)},          // Adobe YCCK: red
        {{255, 255, 255, 128}, false, true, qRgb(128, 128, 128)}, // half black
        {{0, 255, 255, 0}, false, false, qRgb(255, 0, 0)},        // plain CMYK, not inverted: red
        {{255, 0, 255, 0}, false, false, qRgb(0, 255, 0)},
    };
    for (const Case& c : cases) {
        const QString path = env.path("cmyk.jpg");
        WriteBytes(path, FourComponentJpeg(24, 16, c.stored, c.ycck, c.adobe));
        // The strict decoder is used here, so a four-component file that it refuses fails the test
        // with an exception.
        const DecodedPicture d = DecodePictureStrict(path);
        ASSERT_EQ(d.image.size(), QSize(24, 16));
        EXPECT_LE(maxDifference(d.image, Solid(24, 16, c.expected)), 6)
            << int(c.stored[0]) << "," << int(c.stored[3]) << " ycck " << c.ycck << " -> "
            << QColor(d.image.pixel(5, 5)).name().toStdString();
    }
}

TEST_F(EnvTest, TruncatedJpegGivesWhatWasDecodedOrAnErrorWhenStrict) {
    const QImage pic = Gradient(640, 480);
    const QByteArray jpeg = Encode(pic, "JPG", 90);
    const QString path = env.path("cut.jpg");
    // Keeping 60 percent of the bytes leaves the top of the picture whole and loses the bottom.
    // The comparison below uses only the first 100 of 480 rows, well before the cut, and the grey
    // check uses the very last row, well after it.
    WriteBytes(path, jpeg.left(jpeg.size() * 6 / 10));

    const DecodedPicture d = DecodePicture(path);
    EXPECT_TRUE(d.warning.contains("Premature end of JPEG file")) << d.warning.toStdString();
    ASSERT_EQ(d.image.size(), QSize(640, 480));
    EXPECT_LE(maxDifference(d.image.copy(0, 0, 640, 100), pic.copy(0, 0, 640, 100)), 16);
    // Accepts 120 to 136 in each channel, which leaves room for rounding in the colour conversion.
    const auto grey = [](QRgb c) {
        return std::abs(qRed(c) - 128) <= 8 && std::abs(qGreen(c) - 128) <= 8 &&
               std::abs(qBlue(c) - 128) <= 8;
    };
    // The missing part is mid grey: neither the picture nor black.
    EXPECT_TRUE(grey(d.image.pixel(320, 479))) << std::hex << d.image.pixel(320, 479);

    // What the lenient decoder reports as a warning is the strict decoder's error, with the path
    // added.
    const QString strict = errorOf([&] { DecodePictureStrict(path); });
    EXPECT_TRUE(strict.contains("Premature end of JPEG file")) << strict.toStdString();
    EXPECT_TRUE(strict.contains(path));

    // A second frame header in the scan data is fatal to libjpeg; the lenient decoder still keeps
    // the rows it had, and the error becomes its warning.
    const int sof = jpeg.indexOf("\xff\xc0");
    // The marker has to be found before its position is used to copy the header; indexOf gives -1
    // when it is absent.
    ASSERT_GT(sof, 0);
    // The 19 bytes are the whole frame header: two for the marker and 17 for the segment, which is
    // 8 plus 3 for each of the three colour components.
    WriteBytes(path, jpeg.left(jpeg.size() * 6 / 10) + jpeg.mid(sof, 19));
    const DecodedPicture broken = DecodePicture(path);
    EXPECT_EQ(broken.image.size(), QSize(640, 480));
    EXPECT_FALSE(broken.warning.isEmpty());
    EXPECT_LE(maxDifference(broken.image.copy(0, 0, 640, 100), pic.copy(0, 0, 640, 100)), 16);
    EXPECT_TRUE(grey(broken.image.pixel(320, 479))) << std::hex << broken.image.pixel(320, 479);
    EXPECT_THROW(DecodePictureStrict(path), Error);
}

// The wallpaper's decode splits a large picture into bands decoded at once; it must give the very
// pixels of a decode in one go, and fail where that one would.
TEST_F(EnvTest, ALargeJpegDecodedInBandsIsTheSameAsInOneGo) {
    const auto detailed = [](int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A small generator with a fixed seed, wrapping at 32 bits, so each run makes the
                // same picture.
                seed = seed * 1664525u + 1013904223u;
                // Red grows to the right and green downwards, so a band put at the wrong height
                // would show. Blue is noise from the top six bits, 0 to 63 times 4, or 0 to 252,
                // and gives the encoder detail in every block.
                img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, int(seed >> 26) * 4));
            }
        return img;
    };
    const QImage colour = detailed(1600, 1203); // an odd height: bands of unequal rows
    const QImage large = detailed(3200, 2400);
    struct Case {
        const char* name;
        QImage picture;
        bool progressive;
        // An empty target asks for the picture's full size.
        QSize target;
    } cases[] = {
        {"colour", colour, false, {}},
        {"grey", colour.convertToFormat(QImage::Format_Grayscale8), false, {}},
        {"scaled by the DCT", large, false, {1280, 720}},
        {"progressive", colour, true, {}},
    };
    for (const Case& c : cases) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The writer is set up by hand because the progressive case needs an option of its own. It
        // writes through the buffer straight into jpeg, so the bytes are complete once write has
        // returned.
        QImageWriter writer(&buffer, "JPG");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(c.progressive);
        ASSERT_TRUE(writer.write(c.picture)) << c.name;
        const QString path = env.path("band.jpg");
        WriteBytes(path, jpeg);
        // The lenient decode is the reference for the strict one, which is the decode that works
        // in bands. Both get the same target, so that they settle on the same scale.
        const DecodedPicture inOneGo = DecodePicture(path, c.target);
        const DecodedPicture strict = DecodePictureStrict(path, c.target);
        // Two null images compare equal, so without this check a pair of empty results would pass
        // the pixel comparison below.
        ASSERT_FALSE(strict.image.isNull()) << c.name;
        EXPECT_EQ(strict.size, c.picture.size()) << c.name;
        EXPECT_EQ(strict.image.size(), inOneGo.image.size()) << c.name;
        // Exact equality, with no tolerance: rows next to a band border must not differ even by
        // rounding.
        EXPECT_TRUE(strict.image == inOneGo.image) << c.name;
        EXPECT_TRUE(strict.warning.isEmpty()) << c.name << ": " << strict.warning.toStdString();
    }

    const QByteArray whole = Encode(colour, "JPG", 90);
    // A cut in either place has to surface as the same error, whichever band meets the end of the
    // data.
    for (const int percent : {30, 80}) { // in the first band, and in the second
        const QString path = env.path("cut-band.jpg");
        WriteBytes(path, whole.left(whole.size() * percent / 100));
        const QString text = errorOf([&] { DecodePictureStrict(path); });
        EXPECT_TRUE(text.contains("Premature end of JPEG file")) << percent << ": " << text.toStdString();
    }
}

TEST_F(EnvTest, JpegCorpusDecodes) {
    for (const char* f : {"jpeg/testorig.jpg", "jpeg/testimgint.jpg", "jpeg/testimgari.jpg",
                          "jpeg/pil_sample_cmyk.jpg", "jpeg/truncated_jpeg.jpg"}) {
        DW_REQUIRE_CORPUS(f);
    }
    for (const char* f : {"jpeg/testorig.jpg", "jpeg/testimgint.jpg", "jpeg/testimgari.jpg"}) {
        const DecodedPicture d = DecodePictureStrict(CorpusFile(f));
        EXPECT_EQ(d.image.size(), QSize(227, 149)) << f;
        EXPECT_EQ(ReadPictureSize(CorpusFile(f)), QSize(227, 149)) << f;
    }
    // Both encodings of the IJG picture decode to nearly the same pixels.
    EXPECT_LE(maxDifference(DecodePicture(CorpusFile("jpeg/testorig.jpg")).image,
                            DecodePicture(CorpusFile("jpeg/testimgari.jpg")).image),
              40);

    const DecodedPicture cmyk = DecodePictureStrict(CorpusFile("jpeg/pil_sample_cmyk.jpg"));
    EXPECT_EQ(cmyk.image.size(), QSize(100, 100));

    // The header of this file is whole, so its size can be read although its pixels are
    // incomplete. The lenient decoder fills in the full size and warns, and the strict one throws.
    const QString cut = CorpusFile("jpeg/truncated_jpeg.jpg");
    EXPECT_EQ(ReadPictureSize(cut), QSize(100, 100));
    const DecodedPicture partial = DecodePicture(cut);
    EXPECT_EQ(partial.image.size(), QSize(100, 100));
    EXPECT_TRUE(partial.warning.contains("Premature end of JPEG file")) << partial.warning.toStdString();
    EXPECT_THROW(DecodePictureStrict(cut), Error);
}

TEST_F(EnvTest, BitmapCorpusGoodDecodesBadIsRefusedQuestionableDoesNotCrash) {
    DW_REQUIRE_CORPUS("bmp/g/pal8.bmp");
    // The folders g, b, q and html are siblings, so their common parent is found by going one
    // level up from a known file.
    const QDir corpus(QFileInfo(CorpusFile("bmp/g/pal8.bmp")).absolutePath() + "/..");
    for (const QString& f : QDir(corpus.filePath("g")).entryList({"*.bmp"})) {
        const QString path = corpus.filePath("g/" + f);
        // Catching the error inside the loop reports the file by name and lets the remaining files
        // run; otherwise the first refusal would end the test.
        try {
            const DecodedPicture d = DecodePicture(path);
            EXPECT_EQ(d.image.size(), ReadPictureSize(path)) << f.toStdString();
            EXPECT_EQ(d.image.format(), QImage::Format_RGB32);
            const QString reference = corpus.filePath("html/" + QFileInfo(f).completeBaseName() + ".png");
            // The references round a little differently; 5-bit channels are widened by shifting
            // here, by bit replication there.
            if (QFileInfo::exists(reference)) {
                // The limit of 7 is the largest gap between the two ways of widening 5 bits. For
                // 31, shifting gives 31 * 8 = 248, and replication adds the top three bits again
                // for 255.
                EXPECT_LE(maxDifference(d.image, QImage(reference)), f.startsWith("rgb16") ? 7 : 1)
                    << f.toStdString();
            }
        } catch (const Error& e) {
            ADD_FAILURE() << f.toStdString() << ": " << e.text().toStdString();
        }
    }
    // The same picture, stored top-down, RLE-compressed and with other headers.
    const QImage pal8 = DecodePicture(corpus.filePath("g/pal8.bmp")).image;
    for (const char* f :
         {"g/pal8topdown.bmp", "g/pal8rle.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp", "g/pal8os2.bmp"})
        EXPECT_EQ(maxDifference(DecodePicture(corpus.filePath(f)).image, pal8), 0) << f;

    // Each bad file has to be refused with the reader's own wording. A file that decodes gives the
    // no-error marker instead, which fails the check.
    for (const QString& f : QDir(corpus.filePath("b")).entryList({"*.bmp"})) {
        const QString text = errorOf([&] { DecodePicture(corpus.filePath("b/" + f)); });
        EXPECT_TRUE(text.startsWith("Cannot read the picture"))
            << f.toStdString() << ": " << text.toStdString();
    }
    // Either outcome is accepted here, a picture or an Error. What fails is a null image returned
    // without an error.
    for (const QString& f : QDir(corpus.filePath("q")).entryList({"*.bmp"})) {
        try {
            const DecodedPicture d = DecodePicture(corpus.filePath("q/" + f));
            EXPECT_FALSE(d.image.isNull()) << f.toStdString();
        } catch (const Error&) {
        }
    }
}

TEST_F(EnvTest, BitmapsAreWrittenAs24BitAndReadBackUnchanged) {
    // Widths around the four pixels written at a time, with every padding a row can have.
    for (const int width : {1, 2, 3, 4, 5, 7, 8, 9}) {
        QImage any(width, 3, QImage::Format_RGB32);
        for (int y = 0; y < any.height(); ++y)
            for (int x = 0; x < width; ++x)
                any.setPixel(x, y, qRgb(x * 31 + y, 255 - x * 17, y * 90 + x));
        const QByteArray bmp = EncodeBitmap24(any);
        // Rounds a row up to a multiple of four bytes. Width 5 gives 15 bytes, and (15 + 3) & ~3
        // is 16, so one byte of padding; width 4 gives 12 and needs none.
        const int rowBytes = (width * 3 + 3) & ~3;
        // The 54 bytes are the file header of 14 and the info header of 40; the pixels follow at
        // once because 24-bit files need no palette.
        ASSERT_EQ(bmp.size(), 54 + rowBytes * 3) << width;
        for (int y = 0; y < 3; ++y)
            for (int k = width * 3; k < rowBytes; ++k)
                EXPECT_EQ(bmp[54 + y * rowBytes + k], '\0') << width << " row " << y;
        // Qt's reader checks the output here, independently of this program's own reader, which
        // gets its turn further down.
        EXPECT_EQ(maxDifference(QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB32), any), 0)
            << width;
    }

    const QImage pic = Gradient(13, 7); // 39 bytes a row: one byte of padding
    const QString path = env.path("out.bmp");
    WriteBitmap24(path, pic);
    const QByteArray bytes = env.read("out.bmp");
    ASSERT_EQ(bytes.size(), 54 + 40 * 7);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    // Bytes 28 and 29 of the file hold the bits per pixel, low byte first.
    EXPECT_EQ(uchar(bytes[28]), 24);
    const DecodedPicture back = DecodePicture(path);
    EXPECT_EQ(maxDifference(back.image, pic), 0);
    EXPECT_EQ(ReadPictureSize(path), QSize(13, 7));

    // Pixel data cut short, by rows or by one byte: refused, not shown with rows made up. The
    // header's file and image sizes may be 0 (they are, from many writers), so the rows count.
    const QByteArray indexed = Encode(Gradient(64, 32).convertToFormat(QImage::Format_Indexed8), "BMP");
    for (const QByteArray& whole : {bytes, indexed}) {
        QByteArray noImageSize = whole;
        // Offset 34 holds the image size and offset 2 the file size. Both are overwritten in
        // place, so the length stays the same and the cuts below can be reckoned from whole.
        noImageSize.replace(34, 4, QByteArray(4, '\0'));
        noImageSize.replace(2, 4, QByteArray(4, '\0')); // the file size, which readers ignore
        // For the 334 bytes of the 13 x 7 picture this leaves 333 and then 334 - 111 = 223 bytes.
        // Both lengths lie beyond the 54 header bytes, so it is the pixel data that is short.
        for (qsizetype cutBy : {qsizetype(1), whole.size() / 3}) {
            const QString cut = env.path("cut.bmp");
            WriteBytes(cut, noImageSize.left(whole.size() - cutBy));
            const QString text = errorOf([&] { DecodePicture(cut); });
            EXPECT_TRUE(text.startsWith("Cannot read the picture")) << cutBy << ": " << text.toStdString();
            EXPECT_TRUE(text.contains("the pixel data is cut short")) << cutBy << ": " << text.toStdString();
        }
    }
}
