/*
 * Checks that the tray menu and the main window stay two views of the same state. Each test builds
 * a real TfMain on a prepared environment and reaches the menu through its tray member. Menu
 * actions are triggered and the results read from the global options, the current picture and the
 * tool bar glyphs; one switch goes the other way, from tool bar to menu. Options have to be set
 * before the window is constructed, since the marks are checked right after.
 */
#include "core/options.h"
#include "tests/ui/uitest.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/tray.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>

using namespace dw;
using dw::test::EnvTest;

namespace {

class TrayTest : public EnvTest {
protected:
    void SetUp() override { test::StartWindowEnvironment(env); }
    void TearDown() override { test::EndWindowEnvironment(); }
    // Makes a small bitmap whose red part is 40 * n, so 1 gives 40 and 2 gives 80; n may go up to
    // 6, as 7 would give 280, beyond 255.
    QString picture(int n) {
        const QString path = QString("%1/pics/%2.bmp").arg(env.home()).arg(n);
        // An empty file is put at the path first because QImage::save does not create missing
        // folders; the bitmap then replaces it.
        env.write(QString("Driftwall/pics/%1.bmp").arg(n), "");
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(QColor(40 * n, 20, 20));
        image.save(path, "BMP");
        return path;
    }
};

} // namespace

TEST_F(TrayTest, TheMenuCarriesTheEverydayCommandsInTheUsersLanguage) {
    TfMain w;
    TrayMenu& t = *w.tray;
    EXPECT_EQ(t.TrayIcon->contextMenu(), t.pmtryIcon);
    QStringList texts;
    for (QAction* a : t.pmtryIcon->actions())
        if (!a->isSeparator())
            texts << a->text();
    // The order counts as well as the texts. E|n stands for entry n of the test language.
    EXPECT_EQ(texts, QStringList({"E|7", "E|570", "E|571", "E|572", "E|573", "E|8", "E|9"}));
    EXPECT_TRUE(t.pmtryIcon0->font().bold());
    EXPECT_EQ(t.TrayIcon->toolTip(), QString("E|caption"));
}

TEST_F(TrayTest, PauseNextAndTheModeActAsTheirButtonsAndTheMarksFollow) {
    const QString one = picture(1), two = picture(2);
    // Each line of a list is path?width*height.
    env.write("Driftwall/imgLists/pics.lst", (one + "?8*6\r\n" + two + "?8*6\r\n").toUtf8());
    cIList = env.home() + "/imgLists/pics.lst";
    cImg = one;
    Options.state = ImageListMode;
    Options.ilChType = 0;
    Options.ilRandOrOrder = 0;
    Options.Enabled = true;
    TfMain w;
    TrayMenu& t = *w.tray;
    ASSERT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    EXPECT_FALSE(t.pause->isChecked());
    EXPECT_TRUE(t.lists->isChecked());
    EXPECT_FALSE(t.themes->isChecked());
    EXPECT_TRUE(t.next->isEnabled());

    t.next->trigger();
    EXPECT_EQ(cImg, two);
    // With two pictures in the list, the second step wraps round to the first.
    t.next->trigger();
    EXPECT_EQ(cImg, one);

    t.pause->trigger();
    EXPECT_FALSE(Options.Enabled);
    EXPECT_TRUE(t.pause->isChecked());
    EXPECT_EQ(w.trayIconIndex(), 0);
    EXPECT_EQ(w.tbbOnOff->property("glyph").toString(), QString("IDB_BITMAP20"));
    // Nothing would change while paused.
    EXPECT_FALSE(t.next->isEnabled());
    t.pause->trigger();
    EXPECT_TRUE(Options.Enabled);
    EXPECT_FALSE(t.pause->isChecked());
    EXPECT_EQ(w.trayIconIndex(), 1);

    t.themes->trigger();
    EXPECT_EQ(Options.state, ThemeMode);
    EXPECT_TRUE(t.themes->isChecked());
    EXPECT_FALSE(t.lists->isChecked());
    EXPECT_EQ(w.tbbChState->property("glyph").toString(), QString("IDB_BITMAP2"));
    t.themes->trigger(); // the mode it is in already: nothing changes
    EXPECT_EQ(Options.state, ThemeMode);
    t.lists->trigger();
    EXPECT_EQ(Options.state, ImageListMode);
    // The marks also follow a switch made in the window.
    w.tbbOnOff->click();
    // The menu is never opened here, so the signal that precedes opening is sent by hand.
    emit t.pmtryIcon->aboutToShow();
    EXPECT_TRUE(t.pause->isChecked());
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

TEST_F(TrayTest, TheToolBarsOkButtonSaysItInTheLanguageAndKeepsItsOwnTextWithoutOne) {
    TfMain w;
    EXPECT_EQ(w.bOK->text(), QString("E|578"));
    // The button already shows E|578, so an empty entry must bring its own text back rather than
    // leave the last one standing.
    w.Language().LangText[578].clear();
    w.ApplyLanguage();
    EXPECT_EQ(w.bOK->text(), QString(":ok."));
}
