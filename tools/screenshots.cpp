// Takes pictures of the main window: every page, in each language given, with some sample themes
// and lists, for checking the layout by eye; then the theme builder with a movie playing in its frame.
//   screenshots <installation folder> <output folder> [language file name...]
#include "core/lifecycle.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/env.h"
#include "platform/files.h"
#include "player/playerwidget.h"
#include "player/themepreviews.h"
#include "player/webengine.h"
#include "tests/support/swf.h"
#include "ui/about.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/builderpage.h"
#include "ui/pages/themespage.h"
#include "ui/style.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <zip.h>

namespace {

// Expects the target folder itself to exist and each subfolder to come up before its contents, as
// files are copied without making their parents. Hidden entries are passed over, and QFile::copy
// leaves files that already exist alone.
void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        // Keeps the part below the source: from "/a/inst", the file "/a/inst/x/y" yields "/x/y",
        // which goes behind the target.
        const QString dst = to + src.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else
            QFile::copy(src, dst);
    }
}

// A sample theme: a movie of a few coloured shapes on a background of its own, so that its preview
// shows something of it.
void samplePackage(const QString& path, const QString& name, int style, QColor background, QColor a,
                   QColor b) {
    // Without frames of its own this movie is a still picture of two boxes.
    dw::test::SwfMovie m;
    m.stage = {400, 300};
    m.background = background;
    m.boxes.push_back({QRect(30, 170, 340, 90), a});
    m.boxes.push_back({QRect(250, 40, 80, 80), b});
    const QByteArray movie = m.bytes();
    const QByteArray page =
        "<html><head><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}</style></head>"
        "<body><embed src=\"movie.swf\" type=\"application/x-shockwave-flash\" width=\"100%\" "
        "height=\"100%\"></embed></body></html>\r\n";
    int err = 0;
    // Truncating drops the entries of an archive already there under this name.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The three files depend on each other's names: the startup line here points to index.htm, and
    // that page embeds movie.swf. Rename them together.
    const QByteArray cfg = QString("[Name]\r\nThemeName=%1\r\n[Author]\r\nThemeAuthor=Driftwall\r\n[Style]"
                                   "\r\nindex=%2\r\n[Files]\r\n"
                                   "startup=\\index.htm\r\n")
                               .arg(name)
                               .arg(style)
                               .toUtf8();
    // libzip does not copy these buffers and reads them only in zip_close. The 0 says that they
    // remain ours to free, so cfg, page and movie must live until the archive is closed.
    zip_file_add(z, "theme.cfg", zip_source_buffer(z, cfg.constData(), zip_uint64_t(cfg.size()), 0), 0);
    zip_file_add(z, "index.htm", zip_source_buffer(z, page.constData(), zip_uint64_t(page.size()), 0), 0);
    zip_file_add(z, "movie.swf", zip_source_buffer(z, movie.constData(), zip_uint64_t(movie.size()), 0), 0);
    zip_close(z);
}

// Gives timers, repaints and other pending work ten turns over at least 200 ms. It waits for no
// particular state, so callers that need one repeat it against a deadline.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

} // namespace

// Works on a copy of the installation in a temporary folder, so the samples and lists used here
// never end up in the folder given. A picture that cannot be saved sets the exit code to 1, but
// the rest are still taken.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: screenshots <installation folder> <output folder> [language files...]\n");
        return 2;
    }
    // Declared before the application and the window, so it is deleted after both are gone.
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/Driftwall";
    QDir().mkpath(home);
    copyTree(QString::fromLocal8Bit(argv[1]), home);
    // The environment has to be complete before the application and the modules start, since
    // whatever reads a variable earlier would still get the old value.
    qputenv("DRIFTWALL_HOME", home.toUtf8());
    qputenv("DRIFTWALL_REGISTRY", (tmp.path() + "/registry").toUtf8());
    qputenv("DRIFTWALL_MESSAGE_LOG", (tmp.path() + "/messages.log").toUtf8());
    // A screen size set by the caller wins over this default.
    if (qEnvironmentVariableIsEmpty("DRIFTWALL_SCREEN"))
        qputenv("DRIFTWALL_SCREEN", "1920x1080");
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (tmp.path() + "/cache").toUtf8());

    // Stands before the QApplication because Qt WebEngine needs its set-up done before the
    // application object exists.
    dw::PrepareWebEngine();
    QApplication app(argc, argv);
    dw::ApplyDriftwallStyle(app);
    // Taken from the installation folder itself, not from the copy.
    dw::SetRuffleFolder(QString::fromLocal8Bit(argv[1]) + "/ruffle");
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    QStringList languages;
    for (int i = 3; i < argc; ++i)
        languages << QString::fromLocal8Bit(argv[i]);
    if (languages.isEmpty())
        languages << "english.lng";

    dw::InitializeModules();
    samplePackage(home + "/advThemes/dunes.vlq", "Dunes at dusk", 0, QColor(120, 60, 90),
                  QColor(220, 150, 70), QColor(250, 210, 120));
    samplePackage(home + "/advThemes/aurora.vlq", "Aurora", 1, QColor(10, 20, 50), QColor(40, 200, 120),
                  QColor(150, 90, 220));
    samplePackage(home + "/advThemes/tide.vlq", "Tide pools", 3, QColor(20, 70, 140), QColor(40, 170, 180),
                  QColor(230, 230, 240));
    dw::cadvTheme = home + "/advThemes/aurora.vlq";
    dw::cIList = home + "/imgLists/abstract.lst";
    dw::Options.Enabled = false;

    int rc = 0;
    {
        dw::TfMain w;
        w.resize(628, 506);
        w.show();
        settle();
        // The themes page with its previews: wait until every theme has one (or a while).
        {
            // A theme without a preview gives a null image. An empty list counts as finished, so
            // nothing waits for it.
            const auto allMade = [&] {
                for (int i = 0; i < w.lvAdvancModel.count(); ++i)
                    if (w.pageAdvThemes->preview(w.lvAdvancModel.subItem(i, 1)).isNull())
                        return false;
                return true;
            };
            // Running out of these 90 seconds is no error: the pictures are then taken with
            // whatever previews are there.
            QDeadlineTimer deadline(90000);
            while (!deadline.hasExpired() && !allMade())
                settle();
        }
        for (const QString& lng : languages) {
            dw::Options.LanguageFileName = home + "/Languages/" + lng;
            // The texts are loaded first and then put on the window; the other way round, the
            // pictures would show the language before.
            w.Language().Load(dw::Options.LanguageFileName);
            w.ApplyLanguage();
            const QString base = QFileInfo(lng).completeBaseName();
            for (int page = 0; page < 5; ++page) {
                // The image-list page in image-list mode, the others in theme mode: both mode texts show.
                dw::Options.state = page == 1 ? dw::ImageListMode : dw::ThemeMode;
                w.showPage(page);
                w.UpdateStatusBar();
                if (page == 1 && w.lvIListsModel.count() > 0) {
                    w.lvIListsModel.select(0);
                }
                settle();
                // Page 2 has three tabs, picked by the tags 10, 20 and 30, and each gets its own
                // picture. One language thus makes eight files: four single pages, three tabs and
                // the about window, from english-page0.png to english-about.png.
                const int tabs = page == 2 ? 3 : 1;
                for (int tab = 0; tab < tabs; ++tab) {
                    if (page == 2)
                        w.OtherItemClick(10 * (tab + 1));
                    settle();
                    const QString file = page == 2 ? QString("%1/%2-page2-%3.png").arg(out, base).arg(tab)
                                                   : QString("%1/%2-page%3.png").arg(out, base).arg(page);
                    if (!w.grab().save(file))
                        rc = 1;
                    std::printf("%s\n", file.toLocal8Bit().constData());
                }
            }
            {
                // The about window in the same language.
                dw::TfAbout about(w);
                about.ApplyAboutTexts();
                about.show();
                settle();
                const QString file = QString("%1/%2-about.png").arg(out, base);
                if (!about.grab().save(file))
                    rc = 1;
                std::printf("%s\n", file.toLocal8Bit().constData());
            }
            w.TrayIconDblClick();
        }
        // Without a Ruffle folder no movie can play, so this part is left out and the exit code
        // stays as it is.
        if (!dw::RuffleFolder().isEmpty()) {
            // The builder with a movie playing in its frame, in the last language.
            dw::test::SwfMovie m;
            m.stage = {400, 300};
            m.background = QColor(20, 70, 140);
            m.boxes.push_back({QRect(40, 40, 140, 100), QColor(240, 190, 30)});
            m.boxes.push_back({QRect(220, 150, 140, 110), QColor(200, 40, 60)});
            // Offsets for 48 frames, 4 pixels right and 2 down each time, ending at (188, 94).
            for (int i = 0; i < 48; ++i)
                m.frames.push_back(QPoint(4 * i, 2 * i));
            const QString movie = tmp.path() + "/fish.swf";
            QFile f(movie);
            if (f.open(QIODevice::WriteOnly))
                f.write(m.bytes());
            // Closed before the path goes to the page, so that the whole movie is on disk when it
            // is read.
            f.close();
            w.showPage(3);
            dw::BuilderPage* b = w.TabSheet1;
            b->RxSpinEdit1->setValue(80);
            b->RxSpinEdit2->setValue(80);
            b->foeffile->setText(movie);
            // Until the movie's colours are in the frame, or a while.
            QDeadlineTimer deadline(30000);
            while (!deadline.hasExpired()) {
                settle();
                // Looks at one pixel, three quarters across and down. On the 400 by 300 stage that
                // is (300, 225), inside the second box at its starting place. Its red and green
                // must be within 30 of 200 and 40; the background, with red 20, and the first box,
                // with green 190, both fail that.
                const QImage frame = b->ShockwaveFlash1->grab().toImage();
                const QColor c = frame.isNull()
                                     ? QColor()
                                     : frame.pixelColor(frame.width() * 3 / 4, frame.height() * 3 / 4);
                if (c.isValid() && std::abs(c.red() - 200) < 30 && std::abs(c.green() - 40) < 30)
                    break;
            }
            const QString file = QString("%1/builder-playing.png").arg(out);
            // After a timeout the picture is not even tried and the run counts as failed. The name
            // is printed all the same, with a note.
            if (deadline.hasExpired() || !w.grab().save(file))
                rc = 1;
            std::printf("%s%s\n", file.toLocal8Bit().constData(),
                        deadline.hasExpired() ? " (the movie did not show)" : "");
        }
    }
    // The block above has ended by now, so the window is destroyed before the modules are shut
    // down.
    dw::FinalizeModules();
    return rc;
}
