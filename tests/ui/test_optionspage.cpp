// The options page against the real window: settings in and out, enabled groups, the per-range
// styles, the start-up entry and the change timers.
#include "core/options.h"
#include "core/resolutionagent.h"
#include "core/startup.h"
#include "platform/desktopobject.h"
#include "platform/registry.h"
#include "tests/ui/uitest.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/optionspage.h"
#include "ui/pages/poweroptions.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Runs each test against a real TfMain whose options page is driven as a user would drive it. The
// tests share one pattern: set the global Options, call LoadOptionsPage to bring them into the
// controls, work the controls, call SaveOptionsPage and then check Options, the window's timers or
// the files written. A load overwrites what most controls show, so edits have to come after it.
// The window is built once the environment is up and destroyed before it ends, and `page` only
// borrows a pointer from that window.
class OptionsPageTest : public EnvTest {
protected:
    void SetUp() override {
        test::StartWindowEnvironment(env);
        w = std::make_unique<TfMain>();
        page = w->TabSheet3;
    }
    void TearDown() override {
        // The window goes before the environment it was built in; `page` must not be used after
        // this.
        w.reset();
        test::EndWindowEnvironment();
    }
    // A user's click on item `i` of a radio group.
    static void choose(RadioGroup* g, int i) {
        // The index relies on findChildren returning the buttons in the order they were added to
        // the group. The click passes through normal event handling, so a button in a disabled
        // group would not change.
        QList<QRadioButton*> items = g->findChildren<QRadioButton*>();
        // A failure here leaves only this helper: the test is marked as failed, but the caller
        // carries on without the click.
        ASSERT_LT(i, items.size());
        QTest::mouseClick(items[i], Qt::LeftButton);
    }
    QString autostart() const { return env.path("config/autostart/Driftwall.desktop"); }

    std::unique_ptr<TfMain> w;
    OptionsPage* page = nullptr;
};

// What one change type should leave enabled: the order group, the interval group and the two spin
// boxes for the interval.
struct Enabled {
    bool order, group, minutes, seconds;
};

} // namespace

// The two sub-pages always get mirrored types, `type` and `2 - type`, so a handler that touched
// the other page's controls would show up. With type 0 the theme page has everything off while the
// image list page, at type 2, has order and interval on. Only type 1 gives both pages the same
// state.
TEST_F(OptionsPageTest, ChangeTypeEnablesTheOrderAndIntervalGroups) {
    const struct {
        int type;
        Enabled expect;
    } cases[] = {
        {0, {false, false, false, false}}, {1, {true, false, false, false}}, {2, {true, true, true, true}}};
    for (const auto& c : cases) {
        // From the settings...
        Options.advChType = std::uint8_t(c.type);
        Options.ilChType = std::uint8_t(2 - c.type);
        page->LoadOptionsPage();
        const Enabled themes{page->rg2->isEnabled(), page->gbTime->isEnabled(), page->seMin->isEnabled(),
                             page->seSec->isEnabled()};
        EXPECT_EQ(themes.order, c.expect.order) << c.type;
        EXPECT_EQ(themes.group, c.expect.group) << c.type;
        EXPECT_EQ(themes.seconds, c.expect.seconds) << c.type;
        EXPECT_EQ(page->rg12->isEnabled(), 2 - c.type != 0) << c.type;
        EXPECT_EQ(page->gb1->isEnabled(), 2 - c.type == 2) << c.type;

        // ... and from the user's choice, on both sub-pages.
        choose(page->rg1, 2 - c.type);
        choose(page->rg11, c.type);
        EXPECT_EQ(page->rg12->isEnabled(), c.expect.order) << c.type;
        EXPECT_EQ(page->gb1->isEnabled(), c.expect.group) << c.type;
        EXPECT_EQ(page->semin1->isEnabled(), c.expect.minutes) << c.type;
        EXPECT_EQ(page->sesec2->isEnabled(), c.expect.seconds) << c.type;
        EXPECT_EQ(page->rg2->isEnabled(), 2 - c.type != 0) << c.type;
        EXPECT_EQ(page->seMin->isEnabled(), 2 - c.type == 2) << c.type;
    }
}

TEST_F(OptionsPageTest, StyleChoiceSwitchesBetweenOneStyleAndTheRangeControls) {
    page->LoadOptionsPage();
    EXPECT_EQ(page->rg13->items(), QStringList({"E|151", "E|152"}));
    EXPECT_TRUE(page->cb1->isEnabled()); // the default: one style for all
    EXPECT_FALSE(page->tb1->isEnabled());
    EXPECT_FALSE(page->cb2->isEnabled());
    choose(page->rg13, 1);
    EXPECT_FALSE(page->cb1->isEnabled());
    EXPECT_TRUE(page->tb1->isEnabled());
    EXPECT_TRUE(page->cb2->isEnabled());
    choose(page->rg13, 0);
    EXPECT_TRUE(page->cb1->isEnabled());
    EXPECT_FALSE(page->tb1->isEnabled());
    EXPECT_FALSE(page->cb2->isEnabled());
    page->SaveOptionsPage();
    EXPECT_EQ(Options.ilShowType, 0);
    choose(page->rg13, 1);
    page->SaveOptionsPage();
    EXPECT_EQ(Options.ilShowType, 1);
}

TEST_F(OptionsPageTest, TrackBarShowsTheSixRangesAndTheEditedStyleOfEach) {
    // The per-range controls are enabled only with this type, and cb2 has to be enabled to take
    // the key press below.
    Options.ilShowType = 1;
    page->LoadOptionsPage();
    const struct {
        QString label;
        int style; // the defaults 100222, range 0 in the units digit
    } ranges[] = {{"100x75 > E|124", 2},
                  {"100x75 <= E|124 < 200x150", 2},
                  {"200x150 <= E|124 < 400x300", 2},
                  {"400x300 <= E|124 < 800x600", 0},
                  {"800x600 <= E|124 < 1024x768", 0},
                  {"E|124 => 1024x768", 1}};
    for (int pos = 0; pos < 6; ++pos) {
        page->tb1->setValue(pos);
        EXPECT_EQ(page->plb1->text(), ranges[pos].label) << pos;
        EXPECT_EQ(page->cb2->currentIndex(), ranges[pos].style) << pos;
        // The item texts are numbered from 130 in index order, so style 2 reads "E|132".
        EXPECT_EQ(page->cb2->currentText(), "E|" + QString::number(130 + ranges[pos].style)) << pos;
    }

    // The user picks another style for range 3; it is edited, not stored yet.
    page->tb1->setValue(3);
    page->cb2->setFocus();
    // A key press changes the combo box as a user would, moving range 3 from style 0 to 1. The
    // change lands in ilgrDisplEdit, the working copy; ilgrDispl changes only on saving.
    QTest::keyClick(page->cb2, Qt::Key_Down);
    EXPECT_EQ(page->cb2->currentIndex(), 1);
    EXPECT_EQ(Options.ilgrDisplEdit[3], 1);
    EXPECT_EQ(Options.ilgrDispl[3], 0);
    // Range 4 still has style 0, so going there and back shows that the edit belongs to range 3
    // alone and is found again.
    page->tb1->setValue(4);
    EXPECT_EQ(page->cb2->currentIndex(), 0);
    page->tb1->setValue(3);
    EXPECT_EQ(page->cb2->currentIndex(), 1);

    // A reload drops the controls' edits but not the per-range style; a language switch neither.
    page->LoadOptionsPage();
    EXPECT_EQ(page->tb1->value(), 0); // LastPos was not stored
    page->tb1->setValue(3);
    EXPECT_EQ(page->cb2->currentIndex(), 1);
    w->ApplyLanguage();
    EXPECT_EQ(Options.ilgrDisplEdit[3], 1);
    EXPECT_EQ(page->cb2->currentIndex(), 1);
    page->SaveOptionsPage();
    // Saving copies the working styles over the stored ones: the defaults 2, 2, 2, 0, 0, 1 with
    // only range 3 changed.
    EXPECT_EQ(Options.ilgrDispl, (std::array<std::uint8_t, 6>{2, 2, 2, 1, 0, 1}));
    EXPECT_EQ(Options.LastPos, 3);
}

TEST_F(OptionsPageTest, LoadAndSaveCarryEverySetting) {
    Options.ShowAboutWindow = false;
    Options.RunAtStartup = false;
    Options.advChType = 1;
    Options.advRandOrOrder = 0;
    Options.advMin = 7;
    Options.AdvSec = 30;
    Options.ilChType = 0;
    Options.ilRandOrOrder = 1;
    Options.ilMin = 1440;
    Options.ilSec = 59;
    Options.ilShowType = 0;
    Options.ilDisplType = 2;
    Options.LastPos = 5;
    Options.ActivePage = 3;
    // Starting from another page makes the check below prove that the load itself switches to the
    // stored page 3.
    w->showPage(0);
    page->LoadOptionsPage();
    EXPECT_EQ(w->activePage(), 3);
    EXPECT_FALSE(page->cbsAbout->isChecked());
    EXPECT_FALSE(page->cbAutoRun->isChecked());
    EXPECT_EQ(page->rg1->itemIndex(), 1);
    EXPECT_EQ(page->rg2->itemIndex(), 0);
    EXPECT_EQ(page->seMin->value(), 7);
    EXPECT_EQ(page->seSec->value(), 30);
    EXPECT_EQ(page->rg11->itemIndex(), 0);
    EXPECT_EQ(page->rg12->itemIndex(), 1);
    EXPECT_EQ(page->semin1->value(), 1440);
    EXPECT_EQ(page->sesec2->value(), 59);
    EXPECT_EQ(page->cb1->currentIndex(), 2);
    EXPECT_EQ(page->tb1->value(), 5);
    EXPECT_EQ(page->plb1->text(), QString("E|124 => 1024x768"));

    // The spin boxes keep to their ranges.
    EXPECT_EQ(page->seMin->minimum(), 1);
    EXPECT_EQ(page->seMin->maximum(), 1440);
    EXPECT_EQ(page->sesec2->minimum(), 0);
    EXPECT_EQ(page->sesec2->maximum(), 59);

    page->cbsAbout->setChecked(true);
    choose(page->rg1, 2);
    // This click can take effect because the change type is not 0, which would disable the order
    // group.
    choose(page->rg2, 1);
    page->seMin->setValue(3);
    page->seSec->setValue(5);
    choose(page->rg11, 2);
    page->semin1->setValue(0); // below the range: kept at 1
    page->sesec2->setValue(0);
    w->showPage(1);
    page->SaveOptionsPage();
    EXPECT_TRUE(Options.ShowAboutWindow);
    EXPECT_EQ(Options.advChType, 2);
    EXPECT_EQ(Options.advRandOrOrder, 1);
    EXPECT_EQ(Options.advMin, 3);
    EXPECT_EQ(Options.AdvSec, 5);
    EXPECT_EQ(Options.ilChType, 2);
    EXPECT_EQ(Options.ilMin, 1);
    EXPECT_EQ(Options.ActivePage, 1);
    // 3 minutes and 5 seconds: (3 * 60 + 5) * 1000 ms.
    EXPECT_EQ(w->Timer3.interval(), 185000);
    // The minutes were held at 1 and the seconds are 0, which gives 60 * 1000 ms.
    EXPECT_EQ(w->Timer4.interval(), 60000);
    EXPECT_TRUE(w->Timer3.isActive());
}

// 40000 minutes are 2,400,000,000 ms, more than the 2,147,483,647 a QTimer's int interval can
// hold. The load alone has to set up a timer that still covers this time.
TEST_F(OptionsPageTest, StoredIntervalsBeyondThePageRangeDoNotOverflow) {
    Options.advMin = 40000;
    Options.AdvSec = 0;
    page->LoadOptionsPage();
    ASSERT_TRUE(w->Timer3.isActive());
    EXPECT_GT(w->Timer3.interval(), 0);
    // The timer runs at half the wanted interval, 1,200,000,000 ms, which fits an int. The product
    // is taken in 64 bits because the full interval would not fit.
    EXPECT_EQ(std::int64_t(w->Timer3.interval()) * 2, 2'400'000'000);
    EXPECT_EQ(page->seMin->value(), 1440); // the page shows what it can hold
}

TEST_F(OptionsPageTest, StartupEntryIsWrittenRemovedAndRewritten) {
    ASSERT_FALSE(QFile::exists(autostart()));
    page->LoadOptionsPage();
    page->SaveOptionsPage(); // the defaults keep a start-up entry
    ASSERT_TRUE(QFile::exists(autostart()));
    const QString text = QString::fromUtf8(env.read("config/autostart/Driftwall.desktop"));
    // The line breaks on both sides make the whole line match, so a longer path or a key that
    // merely ends in "Exec" does not pass.
    EXPECT_TRUE(text.contains("\nExec=" + ExecutablePath() + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + env.home() + "\n")) << text.toStdString();
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // Without the validator the test fails instead of being skipped.
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is needed";
    QProcess v;
    v.start(validator, {autostart()});
    ASSERT_TRUE(v.waitForFinished(10000));
    EXPECT_EQ(v.exitCode(), 0) << v.readAll().toStdString();

    // The click lands near the left edge, on the check mark. The middle of a check box that is
    // wider than its text may lie outside the area that reacts.
    QTest::mouseClick(page->cbAutoRun, Qt::LeftButton, {}, QPoint(4, page->cbAutoRun->height() / 2));
    ASSERT_FALSE(page->cbAutoRun->isChecked());
    page->SaveOptionsPage();
    EXPECT_FALSE(QFile::exists(autostart()));
    page->SaveOptionsPage(); // nothing to remove: no error
    EXPECT_TRUE(env.messages().isEmpty());

    // An entry left by a copy in another place has to be replaced; finding a file already there is
    // not enough.
    env.write("config/autostart/Driftwall.desktop",
              "[Desktop Entry]\nType=Application\nName=Old\nExec=/opt/old/driftwall\n");
    page->cbAutoRun->setChecked(true);
    page->SaveOptionsPage();
    const QString again = QString::fromUtf8(env.read("config/autostart/Driftwall.desktop"));
    EXPECT_FALSE(again.contains("/opt/old")) << again.toStdString();
    EXPECT_TRUE(again.contains("\nExec=" + ExecutablePath() + "\n"));
}

TEST_F(OptionsPageTest, StartupEntryGoesToTheStartupFolderTheRegistryNames) {
    {
        auto k = Registry::instance().openKey(
            RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            true);
        // The value has to be in the registry before the save, which takes the folder from it. The
        // space in the name is part of the test.
        k->writeString("Startup", env.path("my startup"));
        k->close();
    }
    page->LoadOptionsPage();
    page->SaveOptionsPage();
    EXPECT_TRUE(env.exists("my startup/Driftwall.desktop"));
    // The entry is written to the named folder instead of the default one, not to both.
    EXPECT_FALSE(QFile::exists(autostart()));
}

TEST_F(OptionsPageTest, ClosingKeepsWhatThePageShowsAsOkDoes) {
    w->show();
    page->cbsAbout->setChecked(false);
    choose(page->rg1, 0);
    Options.ilShowType = 1;
    // This load discards the two edits made above, so the check box has to be cleared again before
    // closing.
    page->LoadOptionsPage();
    page->tb1->setValue(5);
    page->cb2->setFocus();
    // Range 5 starts with style 1, so one step up gives 0.
    QTest::keyClick(page->cb2, Qt::Key_Up);
    ASSERT_EQ(Options.ilgrDisplEdit[5], 0);
    page->cbsAbout->setChecked(false);
    w->close();
    EXPECT_FALSE(Options.ShowAboutWindow);   // the check box as the page shows it
    EXPECT_EQ(Options.advChType, 2);         // the choice made before the page was loaded again is gone
    EXPECT_EQ(Options.ilgrDispl[5], 0);      // the range style was
    EXPECT_TRUE(QFile::exists(autostart())); // closing refreshes the start-up entry
}

TEST_F(OptionsPageTest, EscStoresAndOkStoresThenReloads) {
    w->show();
    QApplication::setActiveWindow(w.get());
    page->cbsAbout->setChecked(false);
    w->setFocus();
    QTest::keyClick(w.get(), Qt::Key_Escape);
    // Hidden to the tray, or minimised where there is none (as headless).
    auto away = [&] {
        return !w->isVisible() || w->isMinimized();
    };
    EXPECT_TRUE(away());
    EXPECT_FALSE(Options.ShowAboutWindow);

    // The reload would bring the check mark back if Esc had hidden the window without storing the
    // page.
    w->AppRestore(); // as from the tray: the page is reloaded from the settings
    EXPECT_FALSE(page->cbsAbout->isChecked());
    page->seSec->setValue(12);
    w->bOK->click();
    EXPECT_EQ(Options.AdvSec, 12);
    EXPECT_TRUE(away());
    // The untouched minutes are at 1, so the interval is (60 + 12) * 1000 ms.
    EXPECT_EQ(w->Timer3.interval(), 72000);
}

TEST_F(OptionsPageTest, APictureForEachScreenIsOnTheImageListTab) {
    EXPECT_EQ(page->cbEachScreen->parentWidget(), page->tsSlS);
    EXPECT_EQ(page->cbEachScreen->text(), QString("E|520"));
    EXPECT_EQ(page->cbEachScreen->toolTip(), QString("E|521"));
    // Each pass loads one value, flips it with a click and saves the opposite: 0 becomes 1, then 1
    // becomes 0.
    for (const std::uint8_t stored : {0, 1}) {
        Options.ilEachScreen = stored;
        page->LoadOptionsPage();
        EXPECT_EQ(page->cbEachScreen->isChecked(), stored == 1);
        QTest::mouseClick(page->cbEachScreen, Qt::LeftButton, {},
                          QPoint(4, page->cbEachScreen->height() / 2));
        page->SaveOptionsPage();
        EXPECT_EQ(Options.ilEachScreen, 1 - stored);
    }
}

// Where the desktop's lock screen has no picture of its own, the setting says so instead of seeming
// to do something, and keeps what is stored for a desktop where it does.
TEST_F(OptionsPageTest, TheLockScreenSettingSaysWhereItHasNothingToSet) {
    struct Row {
        const char* desktop;
        const char* note; // empty: none, the setting can be changed
    } rows[] = {{"kde", ""}, {"gnome", "E|555"}, {"cinnamon", "E|555"}, {"xfce", "E|556"}, {"x11", "E|556"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.desktop);
        qputenv("DRIFTWALL_DESKTOP", r.desktop);
        // Dropping the current backend makes the next request choose one by the variable just set;
        // the assertion below confirms it before anything depends on it.
        SetDesktopBackend(nullptr);
        ASSERT_EQ(CurrentDesktopBackend().name(), QString(r.desktop));
        w->ApplyLanguage();
        Options.advLockScreen = true;
        page->LoadOptionsPage();
        PowerOptionsBox* box = page->gbPower;
        const QString note = box->lbLockScreenNote->text();
        // The window is never shown in this test, so isVisible() would be false for every label.
        // isHidden() tells whether the note itself was hidden.
        EXPECT_EQ(!box->lbLockScreenNote->isHidden(), *r.note != 0);
        // Only the start is compared, so the note may go on after its numbered text.
        EXPECT_TRUE(*r.note ? note.startsWith(r.note) : note.isEmpty()) << note.toStdString();
        EXPECT_EQ(box->cbLockScreen->isEnabled(), *r.note == 0);
        page->SaveOptionsPage();
        // The stored value survives a save even where the check box is disabled.
        EXPECT_TRUE(Options.advLockScreen);
    }
    // The variable and the backend belong to the whole process, so both are reset for the tests
    // that follow.
    qunsetenv("DRIFTWALL_DESKTOP");
    SetDesktopBackend(nullptr);
}
