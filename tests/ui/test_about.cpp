// The start-up splash and the about window, in the real start-up and the real main window.
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/ui/uitest.h"
#include "ui/about.h"
#include "ui/application.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/themespage.h"
#include "ui/splash.h"
#include "ui/widgets.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Coordinates are image pixels counted from the top left. Callers check the picture's size first,
// because QImage gives an invalid colour outside its bounds.
QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Reads the colour from the palette, not from the screen, so a hover effect shows here only
// because the label swaps its Window colour.
QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

// The splash as the start-up shows it: what was on screen while it ran.
struct SplashRun {
    int shown = 0;
    // Taken at the moment the splash is asked for, so it tells whether the main window had been
    // built by then.
    bool mainExisted = false;
    QSize size;
    Qt::WindowFlags flags;
    QImage picture;
    // Milliseconds, read from the splash's own timer. The value stays 0 when no visible splash was
    // found.
    int interval = 0;
    // Milliseconds that the wrapped showSplash call took. It covers the splash's whole time on
    // screen because that call returns only after the splash is gone.
    qint64 elapsed = 0;
};

// Wraps the application's showSplash hook, so call it after InstallStartWindows and before
// startUp. Both arguments are captured by reference and must outlive the start-up.
void watchSplash(DriftwallApplication& app, SplashRun& run) {
    // Copied before the hook is replaced; calling app.showSplash from inside the new one would
    // recurse without end.
    auto real = app.showSplash;
    app.showSplash = [&app, &run, real] {
        ++run.shown;
        run.mainExisted = app.mainWindow() != nullptr;
        // Queued before real() is called, since real() blocks and the timer fires in the event
        // loop running inside it. After 100 ms the splash is up and far from its 3000 ms end, so
        // it can be measured and grabbed.
        QTimer::singleShot(100, [&run] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<TfSplash*>(w); s && s->isVisible()) {
                    run.size = s->size();
                    run.flags = s->windowFlags();
                    run.picture = s->grab().toImage();
                    run.interval = s->Timer1.interval();
                }
        });
        QElapsedTimer t;
        t.start();
        real();
        run.elapsed = t.elapsed();
    };
}

// Stores the setting that startUp reads, so it has to run before startUp. 1 asks for the splash, 0
// leaves it out.
void writeShowAbout(bool on) {
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
    k->writeDword("ShowAboutWindow", on ? 1 : 0);
    k->close();
}

// Keeps a main window with its about window as a child, both built but not shown. Tests open the
// about window through whileShown, which goes by way of the menu handler.
class AboutTest : public EnvTest {
protected:
    void SetUp() override {
        ProgramDir = env.home();
        EnsureDataFolders();
        // The prefix makes each text show its language and its slot: slot 153 reads "A|153" in
        // Alpha and "B|153" in Beta.
        test::WriteLanguage(env.home() + "/Languages/a.lng", "Alpha", "A|");
        test::WriteLanguage(env.home() + "/Languages/b.lng", "Beta", "B|");
        // Fills the catalogue from the files just written, so both must be there first. The
        // language menu then offers the two of them.
        ScanLanguages(env.home() + "/Languages", Options.LanguageCatalogue);
        Options.LanguageFileName = env.home() + "/Languages/a.lng";
        Options.Enabled = false;
        // The addresses are set before the windows are built, because the about window takes its
        // texts from them and the first test reads those without applying them again.
        Links[0] = "https://driftwall-home.net/home";
        Links[4] = "https://driftwall-home.net/about";
        Links[5] = "mailto:help@driftwall-home.net";
        MakerLink = "https://maker.driftwall-home.net/";
        // The agent exists before the main window is made and is deleted after it, so the window
        // has it for its whole life.
        RAgent = new TRAgent();
        w = std::make_unique<TfMain>();
        InstallStartWindows(app);
        app.createAboutWindow(*w);
        // The about window belongs to the main window's object tree, so this pointer is borrowed
        // and the fixture must not delete it.
        about = w->findChild<TfAbout*>();
        ASSERT_TRUE(about);
    }
    void TearDown() override {
        // Destroys the about window too. The agent goes afterwards, and the global is cleared so
        // that no stale pointer reaches the next test.
        w.reset();
        delete RAgent;
        RAgent = nullptr;
    }
    // Opens the about window from the menu and runs `inside` while it is up.
    void whileShown(const std::function<void()>& inside) {
        bool ran = false;
        // Queued before the window opens, because OtherItemClick returns only when the modal
        // window has closed. The timer therefore fires inside the window's own event loop. A
        // failed ASSERT in `inside` leaves just that function, so the close below still runs and
        // the test cannot hang there.
        QTimer::singleShot(0, [&] {
            ran = true;
            inside();
            if (about->isVisible())
                about->close();
        });
        w->OtherItemClick(100);
        // Catches a menu click that came back without ever running the window's event loop.
        EXPECT_TRUE(ran);
    }
    // Title, three plain texts, maker link, mail address, home link and OK, in that order. The
    // expected lists in the tests follow the same order.
    QStringList texts() const {
        return {about->windowTitle(),     about->LMDLabel1->text(), about->LMDLabel2->text(),
                about->LMDLabel7->text(), about->LMDLabel6->text(), about->LMDLabel5->text(),
                about->bOK->text()};
    }

    DriftwallApplication app;
    std::unique_ptr<TfMain> w;
    TfAbout* about = nullptr;
};

} // namespace

TEST_F(EnvTest, SplashShowsTheBannerAndAStripForThreeSecondsBeforeTheMainWindow) {
    // The setting is written first, since startUp decides from it whether to show the splash.
    writeShowAbout(true);
    DriftwallApplication app;
    InstallStartWindows(app);
    SplashRun run;
    watchSplash(app, run);
    ASSERT_TRUE(app.startUp());
    EXPECT_EQ(run.shown, 1);
    // The splash comes up before the main window is built, not on top of it.
    EXPECT_FALSE(run.mainExisted);
    EXPECT_EQ(run.size, QSize(326, 65));
    EXPECT_TRUE(run.flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(run.flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(run.interval, 3000);
    // The test never closes the splash. The limit leaves 100 ms of slack below the 3000 ms
    // interval.
    EXPECT_GE(run.elapsed, 2900); // it closed itself, not before its time
    // Row 64, under the banner: the gradient's first colour between the two 2-pixel strips.
    ASSERT_EQ(run.picture.height(), 65);
    // The picture is 326 pixels wide, so columns 0, 1, 324 and 325 are frame and columns 2 to 323
    // are fill. Column 163 is the middle.
    const QColor frame(50, 68, 61), fill(22, 122, 164);
    EXPECT_EQ(pixel(run.picture, 0, 64), frame);
    EXPECT_EQ(pixel(run.picture, 1, 64), frame);
    EXPECT_EQ(pixel(run.picture, 2, 64), fill);
    EXPECT_EQ(pixel(run.picture, 163, 64), fill);
    EXPECT_EQ(pixel(run.picture, 324, 64), frame);
    EXPECT_EQ(pixel(run.picture, 325, 64), frame);
    EXPECT_NE(pixel(run.picture, 163, 32), fill); // the banner above it
    EXPECT_TRUE(app.mainWindow()->isVisible());
    app.shutDown();
    // Looks through all top-level widgets, hidden ones included, so a splash that was merely
    // hidden would be found.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TfSplash*>(top)) << "the splash is destroyed when closed";
}

TEST_F(EnvTest, NoSplashWhenTheSettingIsOff) {
    writeShowAbout(false);
    DriftwallApplication app;
    InstallStartWindows(app);
    SplashRun run;
    watchSplash(app, run);
    ASSERT_TRUE(app.startUp());
    // The wrapper is in place here as well, so 0 means the start-up never asked for a splash. The
    // main window must come up all the same.
    EXPECT_EQ(run.shown, 0);
    EXPECT_TRUE(app.mainWindow());
    app.shutDown();
}

TEST_F(AboutTest, LanguageSwitchWhileHiddenReachesTheWindowBeforeItShows) {
    // The mail label shows Links[5] without its "mailto:" part. The three addresses do not depend
    // on the language; the other four texts carry its prefix.
    EXPECT_EQ(texts(), QStringList({"A|153", "A|154", "A|155", MakerLink, QString("help@driftwall-home.net"),
                                    Links[0], "A|384"}));
    ASSERT_FALSE(about->isVisible());
    // The second menu entry is Beta, as the "B|" texts below show. The about window stays hidden,
    // so the new texts must reach it without a show event.
    w->LangItemClick(w->languageMenu->actions()[1]);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(texts(), QStringList({"B|153", "B|154", "B|155", MakerLink, QString("help@driftwall-home.net"),
                                    Links[0], "B|384"}));
    EXPECT_EQ(about->LMDLabel4->text(), QString("B|382"));
}

TEST_F(AboutTest, HoverUnderlinesOnlyThatLinkAndLeavingRestoresIt) {
    whileShown([&] {
        // Hover effects need a window that is really on screen, so wait for it before moving the
        // mouse.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        QApplication::setActiveWindow(about);
        const QList<QLabel*> links = {about->LMDLabel7, about->LMDLabel6, about->LMDLabel5};
        for (QLabel* link : links) {
            // The whole font is kept, so the check after leaving covers size and weight as well as
            // the underline.
            const QFont before = link->font();
            ASSERT_TRUE(before.bold());
            QTest::mouseMove(link, QPoint(3, link->height() / 2));
            // Lets the enter and leave events be handled before the fonts are read.
            QApplication::processEvents();
            for (QLabel* other : links)
                EXPECT_EQ(other->font().underline(), other == link) << other->objectName().toStdString();
            EXPECT_TRUE(link->font().bold()); // the other style bits stay
            // LMDLabel1 is plain text, so moving there leaves the link without entering another
            // one.
            QTest::mouseMove(about->LMDLabel1, QPoint(3, 3));
            QApplication::processEvents();
            EXPECT_EQ(link->font(), before) << link->objectName().toStdString();
        }
        // The OK label darkens under the mouse.
        QTest::mouseMove(about->bOK, QPoint(5, 5));
        QApplication::processEvents();
        EXPECT_EQ(background(about->bOK), QColor(16, 84, 114));
        QTest::mouseMove(about->LMDLabel1, QPoint(3, 3));
        QApplication::processEvents();
        EXPECT_EQ(background(about->bOK), QColor(19, 110, 148));
    });
}

TEST_F(AboutTest, EscAndOkHideItAndItOpensAgainWithTheSameContent) {
    // Turns null if the window is ever destroyed, which shows that closing hides the window
    // instead of deleting it.
    QPointer<TfAbout> alive(about);
    QStringList first;
    whileShown([&] {
        EXPECT_TRUE(about->isVisible());
        EXPECT_TRUE(about->isModal());
        EXPECT_TRUE(about->windowFlags().testFlag(Qt::FramelessWindowHint));
        first = texts();
        // Closes the window from inside whileShown, which then sees that it is hidden and does not
        // close it again.
        QTest::keyClick(about, Qt::Key_Escape);
        EXPECT_FALSE(about->isVisible());
    });
    ASSERT_TRUE(alive);
    EXPECT_FALSE(about->isVisible());
    whileShown([&] {
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(texts(), first);
        QTest::mouseClick(about->bOK, Qt::LeftButton);
        EXPECT_FALSE(about->isVisible());
    });
    ASSERT_TRUE(alive);
}

TEST_F(AboutTest, LinksAndLogoOpenTheirAddressesThroughTheShell) {
    QStringList opened;
    // The hook notes each address and reports a failure, so nothing is really opened and the error
    // path is tried at the same time.
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Failed;
                   },
                   nullptr});
    whileShown([&] {
        for (QWidget* target : std::initializer_list<QWidget*>{about->LMDLabel5, about->LMDLabel7,
                                                               about->LMDLabel6, about->Image2})
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_TRUE(about->isVisible()); // a shell that cannot open it is not reported
    });
    // In click order. The mail link reaches the shell with its "mailto:" although the label shows
    // the bare address, and the logo opens Links[4].
    EXPECT_EQ(opened, QStringList({Links[0], MakerLink, "mailto:help@driftwall-home.net", Links[4]}));
    EXPECT_TRUE(env.messages().isEmpty());

    // An empty home page link shows nothing and opens nothing.
    Links[0].clear();
    // The label got its text earlier, so a changed link shows only after the texts are applied
    // again.
    about->ApplyAboutTexts();
    opened.clear();
    whileShown([&] { QTest::mouseClick(about->LMDLabel5, Qt::LeftButton, {}, QPoint(1, 1)); });
    EXPECT_TRUE(about->LMDLabel5->text().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AboutTest, LinksThatOnlyHoldAPlaceAreNotOffered) {
    QStringList opened;
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Ok;
                   },
                   nullptr});
    // Each host here is a reserved name or localhost, with no real site behind it. The page must
    // treat such a link as missing.
    Links = {"https://driftwall.example.org/",
             "https://www.example.com/info",
             "mailto:x@example.net",
             "https://shop.test/",
             "https://driftwall.invalid/about",
             "mailto:me@localhost"};
    MakerLink = "https://driftwall.example.com/";
    // Applies the links again to the menu, the pages and the about window in one go.
    w->ApplyLanguage();
    whileShown([&] {
        const QList<QLabel*> offered = {about->LMDLabel5, about->LMDLabel7, about->LMDLabel6,
                                        about->LMDLabel4, about->LMDLabel8};
        for (QLabel* link : offered)
            EXPECT_FALSE(link->isVisible()) << link->objectName().toStdString();
        EXPECT_TRUE(about->Image2->toolTip().isEmpty());
        QTest::mouseClick(about->Image2, Qt::LeftButton, {}, QPoint(3, 3));
    });
    EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
    // Finds a menu item by the tag in its data. A missing tag also gives false, so the later check
    // that 200 is shown proves that the item exists.
    const auto shown = [&](int tag) {
        for (QAction* a : w->fixedMenuItems)
            if (a->data().toInt() == tag)
                return a->isVisible();
        return false;
    };
    EXPECT_FALSE(shown(200));
    EXPECT_TRUE(shown(300));
    // isHidden is used because the main window itself is not shown here, which would make
    // isVisible false in any case.
    EXPECT_TRUE(w->pageAdvThemes->padvbDownload->isHidden());
    EXPECT_TRUE(w->TabSheet2->pilbDownload->isHidden());

    // Three real hosts bring the menu item and both download buttons back, while the remaining
    // links still hold placeholders.
    Links[1] = "https://themes.driftwall-home.net/";
    Links[2] = "https://lists.driftwall-home.net/";
    Links[0] = "https://driftwall-home.net/";
    w->ApplyLanguage();
    EXPECT_TRUE(shown(200));
    EXPECT_FALSE(w->pageAdvThemes->padvbDownload->isHidden());
    EXPECT_FALSE(w->TabSheet2->pilbDownload->isHidden());
}

TEST_F(AboutTest, TheSupportMailIsTheAddressOfLink5) {
    // The third row shows the clean-up: outer blanks go, the scheme is matched in any case, and
    // what follows the question mark is cut. A bare address is accepted, but a web address or an
    // empty link hides the label.
    const struct {
        const char* link;
        const char* shown; // empty: not offered
    } rows[] = {
        {"mailto:help@driftwall-home.net", "help@driftwall-home.net"},
        {"help@driftwall-home.net", "help@driftwall-home.net"},
        {" MAILTO:help@driftwall-home.net?subject=Driftwall ", "help@driftwall-home.net"},
        {"https://driftwall-home.net/support", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        Links[5] = row.link;
        about->ApplyAboutTexts();
        EXPECT_EQ(about->LMDLabel6->text(), QString(row.shown)) << row.link;
        // The about window is hidden here, so isVisible would be false for each row. isVisibleTo
        // tells whether the label would show once its window does.
        EXPECT_EQ(about->LMDLabel6->isVisibleTo(about), *row.shown != 0) << row.link;
        EXPECT_EQ(about->LMDLabel8->isVisibleTo(about), *row.shown != 0) << row.link; // its caption
    }
    // The maker's page is also the logo's tool-tip.
    EXPECT_EQ(about->Image2->toolTip(), MakerLink);
}

TEST_F(AboutTest, CentredOnTheMainWindowAndEveryTextInside) {
    // The main window has to be on screen, so that there is a real frame to centre on.
    w->show();
    whileShown([&] {
        // Two pixels are allowed, since halving odd widths and heights rounds.
        EXPECT_LE((about->frameGeometry().center() - w->frameGeometry().center()).manhattanLength(), 2);
        for (QLabel* l : about->findChildren<QLabel*>()) {
            if (l->text().isEmpty())
                continue;
            EXPECT_TRUE(about->rect().contains(l->geometry())) << l->objectName().toStdString();
            // Measures the text as one line against the label's inner width, so a text that would
            // be cut off fails even when the label itself lies inside the window.
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
                << l->objectName().toStdString();
        }
    });
}
