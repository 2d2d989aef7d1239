// The themes page shows each theme's preview, made by the real web engine once the page is seen.
#include "core/options.h"
#include "player/themepreviews.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "tests/ui/uitest.h"
#include "themes/previews.h"
#include "ui/mainwindow.h"
#include "ui/pages/listview.h"
#include "ui/pages/themespage.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

// Builds theme packages of one flat colour each, so a test can tell whose preview it holds by
// looking at a single pixel. The packages must be in place before the window is created, because
// the test expects both rows as soon as TfMain exists.
class ThemesPreviewPageTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        StartWindowEnvironment(env);
        SetRuffleFolder(StagedRuffle());
        // Rows are picked by number below, so the sort setting is pinned: Amber is row 0 and Teal
        // row 1.
        Options.lvadvSortType = 0;
        env.registerThemeCapabilities();
    }
    void TearDown() override {
        SetRuffleFolder(QString());
        EndWindowEnvironment();
    }
    // Zips a one-colour movie page and its theme.cfg into advThemes. The returned path is also the
    // key under which the page hands out the preview.
    QString package(const QString& name, QColor colour) {
        const QString folder = env.path("src/" + name);
        WriteMoviePage(folder, QuarterMovie(colour, colour));
        const QString path = env.home() + "/advThemes/" + name + ".vlq";
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        const QByteArray cfg = "[Name]\r\nThemeName=" + name.toUtf8() +
                               "\r\n[Style]\r\nindex=0\r\n[Files]\r\nstartup=\\index.htm\r\n";
        // The last argument 0 leaves the buffer with the caller. libzip reads it at zip_close, so
        // cfg has to live until then.
        zip_file_add(z, "theme.cfg", zip_source_buffer(z, cfg.constData(), zip_uint64_t(cfg.size()), 0), 0);
        // Files go in by bare name at the archive root, where startup=\index.htm points;
        // subfolders are not packed.
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            zip_file_add(z, QFile::encodeName(f).constData(),
                         zip_source_file(z, QFile::encodeName(folder + '/' + f).constData(), 0, -1), 0);
        // The archive is written here, and the source files are read here too, so the folder must
        // still exist.
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
};

// Samples the middle pixel, away from any border or blended edge.
QColor centre(const QPixmap& p) {
    const QImage i = p.toImage();
    return i.pixelColor(i.width() / 2, i.height() / 2);
}

} // namespace

TEST_F(ThemesPreviewPageTest, PreviewsAreMadeOnceThePageIsSeenAndTheSelectedThemeShowsLarger) {
    const QString amber = package("Amber", QColor(230, 150, 20));
    const QString teal = package("Teal", QColor(20, 160, 150));
    auto w = std::make_unique<TfMain>();
    ThemesPage* page = w->pageAdvThemes;
    ASSERT_EQ(w->lvAdvancModel.count(), 2);
    // A program that stays in the tray plays no theme for its previews.
    EXPECT_FALSE(page->previews()->busy());
    EXPECT_TRUE(page->preview(amber).isNull());

    w->show();
    w->showPage(0);
    w->lvAdvancModel.select(1); // Teal
    // Previews are made while the event loop runs, so the progress text has to be caught before
    // waiting for the pictures themselves.
    ASSERT_TRUE(WaitUntil([&] { return page->previewProgress->isVisible(); }, 10000));
    EXPECT_EQ(page->previewProgress->text(), QString("E|574"));
    ASSERT_TRUE(
        WaitUntil([&] { return !page->preview(amber).isNull() && !page->preview(teal).isNull(); }, 60000));
    EXPECT_TRUE(SameColour(centre(page->preview(amber)), QColor(230, 150, 20)));
    EXPECT_TRUE(SameColour(centre(page->preview(teal)), QColor(20, 160, 150)));
    ASSERT_TRUE(WaitUntil([&] { return !page->previewProgress->isVisible(); }, 10000));
    // The selected theme, larger, with its name.
    EXPECT_EQ(page->previewName->text(), QString("Teal"));
    EXPECT_TRUE(SameColour(centre(page->previewPicture->pixmap()), QColor(20, 160, 150)));
    EXPECT_GT(page->previewPicture->pixmap().width(), 64);
    // Emptied first, so that Amber alone is selected afterwards.
    w->lvAdvancModel.clearSelection();
    w->lvAdvancModel.select(0);
    EXPECT_EQ(page->previewName->text(), QString("Amber"));
    EXPECT_TRUE(SameColour(centre(page->previewPicture->pixmap()), QColor(230, 150, 20)));

    // The next start takes them from the cache: nothing is played again.
    w.reset();
    // The first window is destroyed before this one is built; assignment alone would have both
    // alive for a moment.
    w = std::make_unique<TfMain>();
    w->show();
    // The page pointer belonged to the first window and dangles now, hence the fresh lookup.
    EXPECT_FALSE(w->pageAdvThemes->previews()->busy());
    EXPECT_TRUE(SameColour(centre(w->pageAdvThemes->preview(teal)), QColor(20, 160, 150)));
}
