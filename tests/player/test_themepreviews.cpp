// Previews of installed themes, played off screen by the real web engine and kept in the cache.
#include "core/options.h"
#include "player/themepreviews.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "themes/advThemesUnit.h"
#include "themes/previews.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineView>

#include <map>
#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

// Every file of `folder` at the root of a new package, with a theme.cfg that starts `startup`.
void Pack(const QString& folder, const QString& package, const QString& startup = "\\index.htm") {
    int err = 0;
    // ZIP_TRUNCATE drops whatever an earlier file of this name held, so the package has only the
    // entries added below.
    zip_t* z = zip_open(QFile::encodeName(package).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    const QByteArray cfg = "[Name]\r\nThemeName=" + QFileInfo(package).baseName().toUtf8() +
                           "\r\n[Style]\r\nindex=0\r\n[Files]\r\nstartup=" + startup.toUtf8() + "\r\n";
    // libzip does not copy the buffer: it reads these bytes in zip_close, so cfg has to live until
    // then.
    zip_file_add(z, "theme.cfg", zip_source_buffer(z, cfg.constData(), zip_uint64_t(cfg.size()), 0), 0);
    // Only the files directly in the folder are taken. Their contents too are read in zip_close,
    // so the folder must stay as it is until that call.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        zip_file_add(z, QFile::encodeName(name).constData(),
                     zip_source_file(z, QFile::encodeName(folder + '/' + name).constData(), 0, -1), 0);
    // The archive is written here, so a source file that can't be read shows up as a failure of
    // this call.
    ASSERT_EQ(zip_close(z), 0);
}

class ThemePreviewTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        SetRuffleFolder(StagedRuffle());
        ProgramDir = env.home();
        // zip_open creates a file but not its folder, so this must exist before the first package
        // is packed.
        QDir().mkpath(ProgramDir + "/advThemes");
    }
    void TearDown() override { SetRuffleFolder(QString()); }

    // The page's files stay in src/<name> after packing, outside advThemes, so a test can pack
    // them again.
    QString moviePackage(const QString& name, QColor background, QColor box) {
        const QString folder = env.path("src/" + name);
        WriteMoviePage(folder, QuarterMovie(background, box));
        const QString package = env.home() + "/advThemes/" + name + ".vlq";
        Pack(folder, package);
        return package;
    }
    // Takes the point as fractions from 0 up to but not including 1, so the checks hold at
    // whatever size the preview has: 0.75 of a width of 400 is column 300.
    static QColor at(const QImage& i, double x, double y) {
        return i.pixelColor(int(i.width() * x), int(i.height() * y));
    }
};

} // namespace

TEST_F(ThemePreviewTest, EachPackageGetsAPictureOfItsPlayingMovieKeptInTheCacheOneAfterTheOther) {
    const QString red = moviePackage("red", QColor(200, 30, 30), QColor(250, 250, 250));
    const QString blue = moviePackage("blue", QColor(30, 40, 200), QColor(20, 200, 40));
    const QString broken = env.home() + "/advThemes/broken.vlq";
    // Packs red's files, which moviePackage has already written, but names a start page that is
    // not among them.
    Pack(env.path("src/red"), broken, "\\nothere.htm");

    ThemePreviewMaker maker;
    maker.setPlayTime(200);
    maker.setPageSize({400, 300});
    std::map<QString, QImage> made;
    QList<std::pair<int, int>> progress;
    QObject::connect(&maker, &ThemePreviewMaker::made,
                     [&](const QString& p, const QImage& i) { made[p] = i; });
    QObject::connect(&maker, &ThemePreviewMaker::progress,
                     [&](int d, int t) { progress << std::pair(d, t); });
    // The broken package stands in the middle, so blue's picture also shows that a failure does
    // not stop the queue.
    maker.request({red, broken, blue});
    maker.request({red}); // already queued: not made twice
    // A package that fails must be reported too, with a null image, or the map would never reach
    // three entries.
    ASSERT_TRUE(WaitUntil([&] { return made.size() == 3 && !maker.busy(); }, 60000));

    EXPECT_EQ(progress.first(), std::pair(0, 3));
    EXPECT_EQ(progress.last(), std::pair(3, 3));
    // One report at the start and one for each package: a second run of red would add to this
    // count, while the map, keyed by package, would hide it.
    EXPECT_EQ(progress.size(), 4);
    for (const auto& [package, colours] :
         std::map<QString, std::pair<QColor, QColor>>{{red, {QColor(200, 30, 30), QColor(250, 250, 250)}},
                                                      {blue, {QColor(30, 40, 200), QColor(20, 200, 40)}}}) {
        const QImage& i = made[package];
        ASSERT_FALSE(i.isNull()) << package.toStdString();
        EXPECT_LE(i.width(), ThemePreviewMaker::previewWidth);
        // The movie's own picture: its box in the top left quarter, its background elsewhere.
        EXPECT_TRUE(SameColour(at(i, 0.75, 0.75), colours.first)) << package.toStdString();
        EXPECT_TRUE(SameColour(at(i, 0.2, 0.2), colours.second)) << package.toStdString();
        const QImage kept = LoadThemePreview(package);
        ASSERT_FALSE(kept.isNull());
        EXPECT_TRUE(SameColour(at(kept, 0.75, 0.75), colours.first));
    }
    EXPECT_TRUE(made[broken].isNull());
    EXPECT_TRUE(LoadThemePreview(broken).isNull());
    // Nothing of the unpacked packages is left behind.
    ASSERT_TRUE(WaitUntil(
        [&] { return QDir(ThemeWorkDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(); }));

    // Once made, a preview is not made again.
    made.clear();
    maker.request({red, blue});
    // Checked without running the event loop in between: the request itself must find both
    // pictures in the cache and queue nothing.
    EXPECT_FALSE(maker.busy());
    EXPECT_TRUE(made.empty());
}
