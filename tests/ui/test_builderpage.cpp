// The builder page driven through its controls: the preview, the checks before anything is
// written, and Create.
#include "core/languages.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "tests/themes/packagefixture.h"
#include "tests/ui/uitest.h"
#include "themes/advThemesUnit.h"
#include "themes/builder.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/builderpage.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace dw;
using namespace dw::test;

namespace {

// The length 8 is given because the header holds zero bytes, and a plain C string would end at the
// first. "FWS" marks an uncompressed Flash movie and the next byte is its version, 6. That is
// enough for the movie check, though there is nothing to play.
const QByteArray kMovie = QByteArray("FWS\x06\x1e\x00\x00\x00", 8) + "some frames";

// Runs the real main window on a fixed screen and works on its builder page. Tests fill in the
// fields, start Create, and then read the package back from the theme folder.
class BuilderPageTest : public EnvTest {
protected:
    void SetUp() override {
        // The size matters for the position texts: Y=512 in the drag test is half of these 1024
        // lines.
        env.setScreen(1280, 1024);
        StartWindowEnvironment(env);
        // This global outlives a window, so a current theme left by an earlier test is cleared
        // before the new window is built.
        cadvTheme.clear();
        env.registerThemeCapabilities();
        env.write("m/fish.swf", kMovie);
        movie = env.path("m/fish.swf");
        w = std::make_unique<TfMain>();
        w->show();
        // Keyboard tests depend on focusWidget, which needs an active window.
        QApplication::setActiveWindow(w.get());
        // Borrowed from the main window, and no longer valid once w is reset.
        b = w->TabSheet1;
    }
    void TearDown() override {
        // The window goes before the environment it runs in. One test has already reset it by
        // then, which does no harm.
        w.reset();
        EndWindowEnvironment();
    }
    // Absolute path in the theme folder, or the folder itself for an empty name. Tests reach the
    // same files through env.read as "Driftwall/advThemes/...".
    QString advThemes(const QString& rel = {}) const {
        return env.home() + "/advThemes" + (rel.isEmpty() ? "" : "/" + rel);
    }
    void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        // Keys go to whichever widget really took the focus, as with a user, which may be an inner
        // edit line and not the field passed in.
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    void chooseColour(const char* name) {
        // By its colour: the entries' names come from the language file.
        const int i = b->cebgcolor->findData(QColor(QString(name).toLower()));
        ASSERT_GE(i, 0) << name;
        b->cebgcolor->setCurrentIndex(i);
    }
    // Presses the left button on `on` at `from` and moves it to `to`, in `on`'s coordinates.
    void drag(QWidget* on, QPoint from, QPoint to) {
        // The events are sent straight to the widget, so no real pointer is needed. The move
        // carries no changed button, but the left one as held, which is how Qt reports a drag.
        QMouseEvent press(QEvent::MouseButtonPress, from, on->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &press);
        QMouseEvent move(QEvent::MouseMove, to, on->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(on, &move);
        // The global position is worked out afresh, because the frame may have moved under the
        // pointer in the step before.
        QMouseEvent release(QEvent::MouseButtonRelease, to, on->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(on, &release);
    }
    // Answers the next modal message box with `button`, and remembers its text.
    void answerQuestion(QMessageBox::StandardButton button, QString* text) {
        // Call this before the action that opens the box, since the box blocks in its own event
        // loop and the timer fires there. `text` must stay valid until then. With the window as
        // context, the timer is dropped if the window dies first.
        QTimer::singleShot(0, w.get(), [button, text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            *text = box->text();
            box->button(button)->click();
        });
    }
    // Create, and until the package is packed when it started one.
    void create() {
        // The spy is set up before the click, so the end of a quick packing cannot be missed.
        QSignalSpy ended(b, &BuilderPage::packingEnded);
        b->bcreate->click();
        // A refused Create starts no packing, so there is nothing to wait for and the caller can
        // look at the messages at once.
        if (b->isPacking()) {
            ASSERT_TRUE(ended.wait(60000));
        }
    }
    // Runs the event loop until `cond` holds; false when `ms` passed first.
    static bool serveUntil(const std::function<bool()>& cond, int ms) {
        // The condition is tried before the deadline, so one that already holds gives true even
        // with no time left. Events are served between tries because the packing's progress
        // reaches the page through the event loop.
        QDeadlineTimer deadline(ms);
        while (!cond()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }
    // Hidden files count too, so a half-written package under a dot name would be noticed. A
    // folder that does not exist gives an empty list.
    QStringList installed() const { return QDir(advThemes()).entryList({"*"}, QDir::Files | QDir::Hidden); }

    QString movie;
    std::unique_ptr<TfMain> w;
    BuilderPage* b = nullptr;
};

} // namespace

TEST_F(BuilderPageTest, SeaInMaroonWithoutAPictureFromTheFields) {
    // One theme is installed beforehand, so the test can see that the new one is added after it
    // and takes its place as the current theme.
    test::WriteThemePackage(advThemes("a.vlq"), "Alpha");
    ASSERT_TRUE(AddThemePackage(w->lvAdvancModel, advThemes("a.vlq")));
    w->showPage(3);
    // Create needs both a movie and a name. It stays off with neither, and still off with the
    // movie alone.
    EXPECT_FALSE(b->bcreate->isEnabled());
    typeInto(b->foeffile->lineEdit(), movie);
    // The whole name of a movie that is there loads it and sends the keyboard on to the name.
    EXPECT_EQ(b->ShockwaveFlash1->movie(), movie);
    EXPECT_EQ(QApplication::focusWidget(), b->edname);
    EXPECT_FALSE(b->bcreate->isEnabled());
    QTest::keyClicks(b->edname, "Sea");
    EXPECT_TRUE(b->bcreate->isEnabled());
    chooseColour("Maroon");
    EXPECT_EQ(b->colourText(), QString("#800000"));
    b->edauthor->setText("Ann");
    b->meDescription->setPlainText("Waves");
    QSignalSpy ended(b, &BuilderPage::packingEnded);
    // Return in the name field does the same as the Create button. The spy already exists, so the
    // signal cannot slip by.
    QTest::keyClick(b->edname, Qt::Key_Return);
    ASSERT_TRUE(b->isPacking());
    ASSERT_TRUE(ended.wait(60000));

    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    const QString sea = advThemes("Sea.vlq");
    ASSERT_TRUE(QFileInfo::exists(sea));
    const auto members = ReadZip(sea);
    // The order of the members is part of the check, and the code below reads them by index. The
    // movie keeps its own file name without the folder.
    ASSERT_EQ(ZipNames(sea), QStringList({"index.htm", "theme.cfg", "fish.swf", "resol.js", "css.css"}));
    const QByteArray page = members[0].second;
    EXPECT_TRUE(page.contains("body{background-color:#800000;}\r\n"));
    EXPECT_FALSE(page.contains("<img"));
    // Compared byte for byte, so line ends, the order of the sections and the missing last line
    // end all count.
    EXPECT_EQ(members[1].second,
              "[Name]\r\nThemeName=Sea\r\n[Author]\r\nThemeAuthor=Ann\r\n[Style]\r\nindex=0\r\n"
              "[Description]\r\nDescription=Waves\r\n[Files]\r\nstartup=\\index.htm");
    EXPECT_EQ(members[2].second, kMovie);
    EXPECT_EQ(members[3].second, ResolutionScript());
    // Inside the style sheet the lines end in a bare carriage return, unlike the page, and only
    // the end has the full pair.
    EXPECT_TRUE(members[4].second.startsWith("body{\r\tbackground-color: #800000;\r"));
    EXPECT_TRUE(members[4].second.endsWith("}\r\n"));

    // The fields are empty again, Create is off, the theme page shows the new row last.
    EXPECT_TRUE(b->foeffile->text().isEmpty());
    EXPECT_TRUE(b->edname->text().isEmpty());
    EXPECT_FALSE(b->bcreate->isEnabled());
    // Page 0 is the theme page, so a finished package also takes the user away from the builder.
    EXPECT_EQ(w->activePage(), 0);
    ASSERT_EQ(w->lvAdvancModel.count(), 2);
    EXPECT_EQ(w->lvAdvancModel.caption(1), QString("Sea"));
    // This column holds the package's full path, which ties the row to the file.
    EXPECT_EQ(w->lvAdvancModel.subItem(1, 1), sea);
    EXPECT_EQ(cadvTheme, sea);
    // The other fields keep their values; nothing is left staged.
    EXPECT_EQ(b->edauthor->text(), QString("Ann"));
    EXPECT_EQ(b->colourText(), QString("#800000"));
    // The package is put together in the work folder, which has to be empty again afterwards.
    EXPECT_TRUE(QDir(ThemeWorkDir()).isEmpty());
}

TEST_F(BuilderPageTest, APictureMakesTheSixthMemberAndShowsInThePreview) {
    QImage jpeg(40, 30, QImage::Format_RGB32);
    jpeg.fill(QColor(10, 200, 30));
    ASSERT_TRUE(jpeg.save(env.path("m/sand.jpg"), "JPEG"));
    w->showPage(3);
    // Setting the text loads the preview straight away; no key or button is needed.
    b->fobgimg->setText(env.path("m/sand.jpg"));
    ASSERT_FALSE(b->Image1->pixmap().isNull());
    // JPEG does not keep colours exactly, so the test asks for clearly green, above 150, and not
    // for the 200 that was painted.
    EXPECT_EQ(b->Image1->pixmap().toImage().pixelColor(5, 5).green() > 150, true);
    // A picture that cannot be decoded is reported and the preview keeps what it showed.
    env.write("m/broken.jpg", "not a picture at all");
    b->fobgimg->setText(env.path("m/broken.jpg"));
    EXPECT_EQ(env.messages().size(), 1);
    EXPECT_EQ(b->Image1->pixmap().toImage().pixelColor(5, 5).green() > 150, true);
    env.clearMessages();
    // The broken file is still named in the field, so the good one is put back before Create.
    b->fobgimg->setText(env.path("m/sand.jpg"));
    b->foeffile->setText(movie);
    b->edname->setText("Dune");
    create();
    const QString dune = advThemes("Dune.vlq");
    // The picture stands between the movie and the script. Without a picture the other five keep
    // the same order.
    ASSERT_EQ(ZipNames(dune),
              QStringList({"index.htm", "theme.cfg", "fish.swf", "sand.jpg", "resol.js", "css.css"}));
    EXPECT_TRUE(
        ReadZip(dune)[0].second.contains("<body>\r\n<img src=\"sand.jpg\" width=100% height=100%>\r\n"));
    // The picture stays chosen after Create, while the movie and name fields are emptied.
    EXPECT_EQ(b->BackgroundPicture, env.path("m/sand.jpg"));
}

TEST_F(BuilderPageTest, PercentagesAreClampedAndSizeTheFrame) {
    w->showPage(3);
    const struct {
        const char* typed;
        int value;
        int frameWidth; // of the 221-pixel area
    } cases[] = {{"0", 1, 2}, {"150", 100, 221}, {"50", 50, 110}, {"7", 7, 15}};
    for (const auto& c : cases) {
        b->RxSpinEdit1->setFocus();
        // Without the selection the keys would be added to the number already there.
        b->RxSpinEdit1->selectAll();
        QTest::keyClicks(b->RxSpinEdit1, c.typed);
        // Leaving the field is what settles the typed number, so the checks come after Tab.
        QTest::keyClick(b->RxSpinEdit1, Qt::Key_Tab);
        EXPECT_EQ(b->RxSpinEdit1->value(), c.value) << c.typed;
        EXPECT_EQ(b->panel7->width(), c.frameWidth) << c.typed;
    }
    // A frame enlarged at the right edge is first moved back inside by its old width.
    b->RxSpinEdit1->setValue(10);
    b->panel7->move(b->Panel6->width() - b->panel7->width(), 0);
    b->RxSpinEdit1->setValue(60);
    // The left edge is kept from the old width and the new width is set afterwards. At 10 percent
    // the frame is 22 wide, so x is 221 - 22 = 199 and stays there while the width grows to 132.
    EXPECT_EQ(b->panel7->x(), b->Panel6->width() - FrameLength(10, 221));
    EXPECT_EQ(b->panel7->width(), FrameLength(60, 221));
}

TEST_F(BuilderPageTest, DraggingTheFrameToTheLeftEdgeHalfWayDownPlacesTheMovie) {
    w->showPage(3);
    ASSERT_EQ(b->Panel6->size(), QSize(221, 137));
    // The frame's corner lands one pixel right of and below the pointer and is then held at 0: -8
    // + 1 is below 0 and gives 0, and 68 + 1 gives 69.
    drag(b->Panel6, QPoint(120, 30), QPoint(-8, 68));
    EXPECT_EQ(b->panel7->pos(), QPoint(0, 69));
    // 69 of 137 is a little more than half; the half-high frame is kept inside the screen.
    EXPECT_EQ(b->lbalign->text(), QString("E|170: X=0  Y=512"));
    // From the frame itself the position counts from the area's corner.
    drag(b->panel7, QPoint(5, 5), QPoint(2, -1));
    EXPECT_EQ(b->panel7->pos(), QPoint(3, 69));
    // Now counted from (3, 69): the pointer is at (-1, 68) in the area, which gives (0, 69) again.
    drag(b->panel7, QPoint(5, 5), QPoint(-4, -1));
    EXPECT_EQ(b->panel7->pos(), QPoint(0, 69));
    // Without the button held nothing moves.
    QMouseEvent hover(QEvent::MouseMove, QPoint(100, 10), b->Panel6->mapToGlobal(QPoint(100, 10)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b->Panel6, &hover);
    EXPECT_EQ(b->panel7->pos(), QPoint(0, 69));

    b->foeffile->setText(movie);
    b->edname->setText("Left");
    create();
    const QByteArray page = ReadZip(advThemes("Left.vlq"))[0].second;
    // The page stores the place in whole percent: 69 / 137 is 50.4 and is written as 50.
    EXPECT_TRUE(page.contains("WriteLT(0,50)")) << page.toStdString();
}

TEST_F(BuilderPageTest, TheFrameTakesTheInverseOfTheBackgroundAndACustomColourCanBeMixed) {
    w->showPage(3);
    EXPECT_EQ(b->areaColor(), QColor(Qt::black));
    EXPECT_EQ(b->frameColor(), QColor(Qt::white));
    chooseColour("Maroon");
    EXPECT_EQ(b->areaColor(), QColor(128, 0, 0));
    // Each part is taken from 255: 255 - 128 is 127, and 255 - 0 is 255. The frame thus stands out
    // from the area behind it.
    EXPECT_EQ(b->frameColor(), QColor(127, 255, 255));

    QTimer::singleShot(0, w.get(), [] {
        auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->setCurrentColor(QColor(0x12, 0xab, 0x34));
        d->accept();
    });
    // The last entry opens the colour dialog and blocks until it closes, so the timer that answers
    // it is set up beforehand.
    b->cebgcolor->setCurrentIndex(b->cebgcolor->count() - 1);
    EXPECT_EQ(b->colourText(), QString("#12AB34"));
    // The inverse again: ff - 12 is ed, ff - ab is 54 and ff - 34 is cb, in hexadecimal.
    EXPECT_EQ(b->frameColor(), QColor(0xed, 0x54, 0xcb));
    EXPECT_EQ(b->cebgcolor->currentText(), QString("#12AB34"));

    // Cancelled: the colour stays as it was.
    QTimer::singleShot(0, w.get(), [] {
        auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->reject();
    });
    b->cebgcolor->setCurrentIndex(b->cebgcolor->count() - 1);
    // Choosing the entry for a mixed colour must not change the colour by itself; that takes an
    // accepted dialog.
    EXPECT_EQ(b->colourText(), QString("#12AB34"));
}

TEST_F(BuilderPageTest, NamesThatCannotBeAFileNameAreRefusedBeforeAnythingIsWritten) {
    w->showPage(3);
    const QStringList before = installed();
    // Three different refusals: 332 for separators, a leading dot or control characters, 331 for a
    // name of blanks, and 333 for one of 300 letters. The zero character is joined on separately
    // because a C string would end there.
    const struct {
        QString name;
        const char* text;
    } cases[] = {
        {"../../x", "E|332"},   {"a/b", "E|332"},
        {".hidden", "E|332"},   {"..", "E|332"},
        {"tab\there", "E|332"}, {QString("nul") + QChar(0) + "x", "E|332"},
        {"   ", "E|331"},       {QString(300, 'n'), "E|333"},
    };
    for (const auto& c : cases) {
        env.clearMessages();
        b->foeffile->setText(movie);
        b->edname->setText(c.name);
        // The button looks only for some text, so even a name of blanks enables it. The real check
        // of the name comes with the click.
        ASSERT_TRUE(b->bcreate->isEnabled());
        create();
        ASSERT_EQ(env.messages().size(), 1) << c.name.toStdString();
        // The test environment records a message as window title, tab and text.
        EXPECT_EQ(env.messages()[0], QString("Driftwall v1.2\t") + c.text) << c.name.toStdString();
        EXPECT_EQ(installed(), before) << c.name.toStdString();
        EXPECT_TRUE(QDir(ThemeWorkDir()).isEmpty());
        EXPECT_EQ(w->activePage(), 3);
    }
    // Where "../../x" would have ended up: two levels above the theme folder, or one level if a
    // single step had been taken.
    EXPECT_FALSE(QFileInfo::exists(env.path("x.vlq")));
    EXPECT_FALSE(QFileInfo::exists(env.home() + "/x.vlq"));

    // A movie that is not there.
    env.clearMessages();
    b->foeffile->setText(env.path("m/gone.swf"));
    b->edname->setText("Gone");
    create();
    // Both fields are filled and the name is good, so this refusal comes from the missing file
    // alone.
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tFile not found."}));
    EXPECT_EQ(installed(), before);
}

TEST_F(BuilderPageTest, OnlyAFlashMovieIsTakenAsTheMovieAndTheNewThemeIsShown) {
    w->showPage(3);
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(env.path("m/red.jpg"), "JPEG");
    env.write("m/notes.swf", "just some words, not a movie");
    // Only the three signature bytes, so the file ends before its header does.
    env.write("m/cut.swf", "FWS");
    // A good signature with version byte 0. The length is given because of the zero bytes in the
    // header.
    env.write("m/zero.swf", QByteArray("CWS\x00\x40\x00\x00\x00", 8) + "x");
    const QStringList before = installed();
    // The content decides and not the file's ending, since three of these are called .swf. A
    // picture gets its own text; the other two kinds share one.
    const struct {
        const char* file;
        MovieCheck::Kind kind;
        const char* text; // the test language's texts are their slot numbers
    } cases[] = {
        {"m/red.jpg", MovieCheck::Picture, "E|421"},
        {"m/notes.swf", MovieCheck::NoSignature, "E|422"},
        {"m/cut.swf", MovieCheck::DamagedHeader, "E|422"},
        {"m/zero.swf", MovieCheck::DamagedHeader, "E|422"}, // version 0
    };
    for (const auto& c : cases) {
        // The check is called directly first and then through Create, so a failure shows whether
        // the check or the page is wrong.
        EXPECT_EQ(CheckFlashMovie(env.path(c.file)).kind, c.kind) << c.file;
        env.clearMessages();
        b->foeffile->setText(env.path(c.file));
        b->edname->setText("Wrong");
        create();
        EXPECT_EQ(env.messages(), QStringList{QString("Driftwall v1.2\t") + c.text}) << c.file;
        EXPECT_EQ(installed(), before) << c.file;
    }
    EXPECT_EQ(CheckFlashMovie(env.path("m/red.jpg")).pictureFormat, QString("JPEG"));
    EXPECT_EQ(CheckFlashMovie(movie).kind, MovieCheck::FlashMovie);

    // A real movie while themes are on: the new theme is current and on the desktop at once.
    Options.Enabled = true;
    Options.state = ThemeMode;
    env.clearMessages();
    b->foeffile->setText(movie);
    b->edname->setText("Right");
    create();
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    EXPECT_EQ(cadvTheme, advThemes("Right.vlq"));
    EXPECT_TRUE(ReadDesktopState().activeDesktop);
    // The desktop shows a page from the work folder, so here that folder is in use after Create
    // and is not checked for being empty.
    EXPECT_TRUE(ReadDesktopState().htmlWallpaper.startsWith(ThemeWorkDir()))
        << ReadDesktopState().htmlWallpaper.toStdString();
}

TEST_F(BuilderPageTest, AnInstalledNameIsReplacedOnlyWhenTheUserSaysSoAndThenWhole) {
    WriteZip(advThemes("Sea.vlq"),
             {{"theme.cfg", CurrentCfg("Old sea")}, {"index.htm", "old"}, {"old.swf", "x"}});
    // The package was written behind the window's back, so the list is read again to hold its row
    // before the name is used a second time.
    w->lvAdvancModel.clear();
    ScanThemeFolder(w->lvAdvancModel, advThemes());
    ASSERT_EQ(w->lvAdvancModel.count(), 1);
    // The whole file is kept, so that a No can be checked byte by byte.
    const QByteArray old = env.read("Driftwall/advThemes/Sea.vlq");
    w->showPage(3);

    QString asked;
    // Set up before Create, which stops at the question until the box is answered.
    answerQuestion(QMessageBox::No, &asked);
    b->foeffile->setText(movie);
    b->edname->setText("Sea");
    create();
    EXPECT_EQ(asked, QString("E|335"));
    EXPECT_EQ(env.read("Driftwall/advThemes/Sea.vlq"), old);
    EXPECT_EQ(w->activePage(), 3);

    answerQuestion(QMessageBox::Yes, &asked);
    // After No the page stays open with its fields as they were, so Create can be pressed again
    // with nothing retyped.
    create();
    // The old package's own movie is gone from the list, which shows a new package and not new
    // members added to the old one.
    EXPECT_EQ(ZipNames(advThemes("Sea.vlq")),
              QStringList({"index.htm", "theme.cfg", "fish.swf", "resol.js", "css.css"}));
    ASSERT_EQ(w->lvAdvancModel.count(), 1); // the old row went with the old package
    EXPECT_EQ(w->lvAdvancModel.caption(0), QString("Sea"));
}

// The packing thread is held half-way by the test, so what the window does meanwhile is seen for
// sure: held on the main thread, the window could never let it go.
TEST_F(BuilderPageTest, ALargeMovieIsPackedWhileTheWindowGoesOnAndAQuitMeanwhileLosesNothing) {
    QByteArray big = kMovie;
    big.resize(8 << 20);
    QRandomGenerator random(24);
    // Random bytes hardly compress, so the packing has about 8 MiB of real work and many steps.
    // The fill starts at byte 64 to leave the header alone, and the count is in 4-byte units.
    random.fillRange(reinterpret_cast<quint32*>(big.data() + 64), (big.size() - 64) / 4);
    env.write("m/big.swf", big);
    // Shared by the test and the packing thread, which is why the fields are atomic and the
    // release is a semaphore. It must live until the packing has ended.
    struct Hold {
        std::atomic_int holds{0}; // how many packings are still to be held
        std::atomic_bool reached{false};
        std::atomic_bool sawStop{false};
        QSemaphore release;
    } hold;
    // Runs on the packing thread. `done` goes from 0 to 1, and `stopped` tells whether the page
    // wants the packing to end.
    b->onPackingStep = [&hold](double done, const std::function<bool()>& stopped) {
        // The first 30 percent go through, so there is progress to show. After that a step is held
        // only while a hold is still owed.
        if (done < 0.3 || hold.holds <= 0)
            return;
        --hold.holds;
        hold.reached = true;
        // Waits in slices of 10 ms, so a request to stop is seen soon. After 30 seconds it goes on
        // by itself, so a failed test does not leave the thread held.
        for (int waited = 0; waited < 30000; waited += 10) {
            if (hold.release.tryAcquire(1, 10))
                return;
            if (stopped()) {
                hold.sawStop = true;
                return;
            }
        }
    };
    w->showPage(3);

    hold.holds = 1;
    b->foeffile->setText(env.path("m/big.swf"));
    b->edname->setText("Big");
    QSignalSpy ended(b, &BuilderPage::packingEnded);
    // The button is pressed directly, because create() would wait for the very packing that is
    // being held.
    b->bcreate->click();
    ASSERT_TRUE(b->isPacking());
    // The step that holds it is not shown yet; the ones before it are.
    ASSERT_TRUE(serveUntil([&] { return hold.reached && b->packProgress->value() > 5; }, 20000))
        << b->packProgress->value();
    // Held half-way: the progress shows, and a second Create (button or Enter) starts nothing.
    EXPECT_TRUE(b->packProgress->isVisible());
    EXPECT_LT(b->packProgress->value(), 100);
    EXPECT_FALSE(b->bcreate->isEnabled());
    QTest::keyClick(b->edname, Qt::Key_Return);
    // Calls the handler past the disabled button, so the page itself has to refuse a second start.
    b->bcreateClick();
    // What is typed meanwhile is kept when the package is done.
    b->edauthor->setText("Bo");
    b->edname->setText("Next");
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    // Held half-way, the folder shows nothing, not even a hidden file. A package appears there
    // only when it is complete.
    EXPECT_EQ(installed(), QStringList());
    hold.release.release();
    ASSERT_TRUE(ended.wait(60000));
    // One signal for one package, so neither the Return nor the direct call was queued for later.
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(b->isPacking());
    EXPECT_FALSE(b->packProgress->isVisible());
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    EXPECT_EQ(installed(), QStringList({"Big.vlq"}));
    const auto members = ReadZip(advThemes("Big.vlq"));
    ASSERT_EQ(ZipNames(advThemes("Big.vlq")),
              QStringList({"index.htm", "theme.cfg", "big.swf", "resol.js", "css.css"}));
    EXPECT_TRUE(members[2].second == big);
    EXPECT_TRUE(members[1].second.contains("ThemeName=Big\r\n[Author]\r\nThemeAuthor=\r\n"));
    EXPECT_EQ(cadvTheme, advThemes("Big.vlq"));
    // The movie field still held what had been packed and is emptied, whereas the name had been
    // changed meanwhile and is kept.
    EXPECT_TRUE(b->foeffile->text().isEmpty());
    EXPECT_EQ(b->edname->text(), QString("Next"));
    EXPECT_EQ(w->activePage(), 0);
    EXPECT_TRUE(QDir(ThemeWorkDir()).isEmpty());

    // Replacing it, and the window closed half-way: the old package stays whole, nothing is left.
    const QByteArray old = env.read("Driftwall/advThemes/Big.vlq");
    w->showPage(3);
    hold.holds = 1;
    // Reset by hand, otherwise the wait below would be satisfied by the first packing.
    hold.reached = false;
    b->foeffile->setText(env.path("m/big.swf"));
    b->edname->setText("Big");
    QString asked;
    answerQuestion(QMessageBox::Yes, &asked);
    b->bcreate->click();
    ASSERT_TRUE(b->isPacking());
    ASSERT_TRUE(serveUntil([&] { return bool(hold.reached); }, 20000));
    // Destroying the window has to stop the packing and wait for its thread. That is why sawStop
    // can be checked right after this line, without serving events.
    w.reset();
    EXPECT_TRUE(hold.sawStop);
    EXPECT_EQ(installed(), QStringList({"Big.vlq"}));
    // Replacing had been agreed to, yet the old package may go only when the new one is complete.
    EXPECT_TRUE(env.read("Driftwall/advThemes/Big.vlq") == old);
    EXPECT_TRUE(QDir(ThemeWorkDir()).isEmpty());
}

TEST_F(BuilderPageTest, AKeyboardUserMovesThroughThePageInItsVisualOrder) {
    w->showPage(3);
    // Written in the order the eye follows down the page. Each file field counts twice, once for
    // its edit line and once for its browse button.
    const QList<QWidget*> order = {b->foeffile->lineEdit(),
                                   b->foeffile->browseButton(),
                                   b->fobgimg->lineEdit(),
                                   b->fobgimg->browseButton(),
                                   b->cebgcolor,
                                   b->edname,
                                   b->edauthor,
                                   b->meDescription,
                                   b->cbquality,
                                   b->RxSpinEdit1,
                                   b->RxSpinEdit2,
                                   b->bcreate};
    b->foeffile->setText(movie); // Create is enabled, so it takes part
    b->edname->setText("x");
    b->foeffile->lineEdit()->setFocus();
    // Starts at 1 because the first entry has been given the focus by hand. A failure prints the
    // step at which the order broke.
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
    // Every control says what it is.
    for (QWidget* c : b->findChildren<QWidget*>()) {
        // A spin box's own edit line is the spin box to the user.
        if (qobject_cast<QAbstractSpinBox*>(c->parentWidget()))
            continue;
        // The player's insides belong to the web engine; the player itself is named.
        if (b->ShockwaveFlash1->isAncestorOf(c))
            continue;
        // Limited to what Tab can reach and the user can see; the list box and editor parts that
        // take no Tab are passed over.
        if ((c->focusPolicy() & Qt::TabFocus) && c->isVisible()) {
            EXPECT_FALSE(c->accessibleName().isEmpty())
                << c->metaObject()->className() << " " << c->objectName().toStdString();
        }
    }
    // The two panels and the player are checked by name, because the loop covers them only if they
    // take the focus by Tab.
    EXPECT_FALSE(b->Panel6->accessibleName().isEmpty());
    EXPECT_FALSE(b->panel7->accessibleName().isEmpty());
    EXPECT_FALSE(b->ShockwaveFlash1->accessibleName().isEmpty());
}

TEST_F(BuilderPageTest, TheFramePlaysTheChosenMovieAtTheChosenQuality) {
    DW_REQUIRE_WEBENGINE();
    SetRuffleFolder(StagedRuffle());
    const QColor background(200, 30, 30);
    const QColor box(20, 40, 220);
    env.write("m/quarter.swf", QuarterMovie(background, box).bytes());
    w->showPage(3);
    // At 100 percent both ways the frame fills the preview area, which gives the largest picture
    // to sample.
    b->RxSpinEdit1->setValue(100);
    b->RxSpinEdit2->setValue(100);
    // Index 5 is "Best", as the player reports it below.
    b->cbquality->setCurrentIndex(5);
    b->foeffile->setText(env.path("m/quarter.swf"));
    EXPECT_EQ(b->ShockwaveFlash1->movie(), env.path("m/quarter.swf"));
    EXPECT_EQ(b->ShockwaveFlash1->quality2(), QString("Best"));
    bool reached = false;
    // The movie plays on the theme's chosen colour, not its own, as the desktop will show it.
    const QColor chosen(30, 170, 60);
    b->cebgcolor->setColor(chosen);
    // The page's handler is called directly here, so the player has the new colour before it is
    // checked on the next line.
    b->cebgcolorChange();
    EXPECT_EQ(b->ShockwaveFlash1->backgroundColour(), chosen);
    // The player draws in its own time, so pictures are grabbed until one fits. The box covers the
    // top left quarter: the point at one quarter must have its colour, and the point at three
    // quarters the chosen background.
    const QImage last =
        WaitForPicture([&] { return b->ShockwaveFlash1->grab().toImage(); },
                       [&](const QImage& i) {
                           return SameColour(i.pixelColor(i.width() / 4, i.height() / 4), box) &&
                                  SameColour(i.pixelColor(i.width() * 3 / 4, i.height() * 3 / 4), chosen);
                       },
                       &reached);
    EXPECT_TRUE(reached) << last.pixelColor(last.width() / 4, last.height() / 4).name().toStdString() << " "
                         << last.pixelColor(last.width() * 3 / 4, last.height() * 3 / 4).name().toStdString();
    // The pointer over the playing movie still drags the frame.
    b->RxSpinEdit1->setValue(50);
    b->RxSpinEdit2->setValue(50);
    // The frame starts at the corner, so the pointer at (40, 30) gives (41, 31) by the same
    // one-pixel step as in the drag test. At half size it still fits there, and nothing is held
    // back at the edges.
    drag(b->panel7, QPoint(10, 10), QPoint(40, 30));
    EXPECT_EQ(b->panel7->pos(), QPoint(41, 31));
    SetRuffleFolder(QString());
}
