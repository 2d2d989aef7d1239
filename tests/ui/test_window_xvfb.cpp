// The window on a real X server (Xvfb), used with the pointer: it is moved and its button pressed
// through the server's test extension (xdotool), so clicks and the views' own drags run through
// Qt's X11 input and drag and drop as a user's would.
#include "core/languages.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "imagelists/ilists.h"
#include "tests/ui/uitest.h"
#include "ui/mainwindow.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/pages/themespage.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

const QByteArray kA = "/p/a.jpg?1*1\r\n", kB = "/p/b.jpg?2*2\r\n", kC = "/p/c.jpg?3*3\r\n";

class XvfbWindowTest : public EnvTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server (the test_ui_xvfb entry runs it under Xvfb)";
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "xdotool is needed (scripts/deps.sh installs it)";
        StartWindowEnvironment(env);
        cIList.clear();
        cImg.clear();
    }
    void TearDown() override { EndWindowEnvironment(); }
    // Runs one xdotool gesture to its end while this thread goes on handling events.
    static void xdotool(const QStringList& args) {
        QProcess xdo;
        xdo.start("xdotool", args);
        ASSERT_TRUE(xdo.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(xdo.exitCode(), 0) << xdo.readAllStandardError().toStdString();
    }
    static QStringList clickAt(QPoint p) {
        return {"mousemove",
                "--sync",
                "0",
                "0",
                "mousemove",
                "--sync",
                QString::number(p.x()),
                QString::number(p.y()),
                "click",
                "1"};
    }
};

} // namespace

TEST_F(XvfbWindowTest, ARowDraggedWithThePointerWritesTheNewOrderToTheList) {
    env.write("Driftwall/imgLists/l.lst", kA + kB + kC);
    ::chmod(QFile::encodeName(env.home() + "/imgLists/l.lst").constData(), 0600);
    TfMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.showPage(1);
    ReportView* lists = w.TabSheet2->lvILists;
    ReportView* pictures = w.TabSheet2->lvILFiles;
    lists->setFocus();
    w.lvIListsModel.select(0);
    ASSERT_EQ(w.lvILFilesModel.count(), 3);

    auto rowPoint = [&](int row) {
        return pictures->viewport()->mapToGlobal(
            pictures->visualRect(pictures->model()->index(row, 0)).center());
    };
    struct Case {
        int from;
        QPoint to;      // where the button is let go
        QByteArray now; // the list file afterwards
        QString shown;  // the picture selected in the view
    };
    const Case cases[] = {
        {2, rowPoint(0), kC + kA + kB, "/p/c.jpg"},
        // Below the last row: to the end.
        {0, rowPoint(2) + QPoint(0, 3 * pictures->visualRect(pictures->model()->index(2, 0)).height()),
         kA + kB + kC, "/p/c.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const QByteArray before = env.read("Driftwall/imgLists/l.lst");
        const QPoint start = rowPoint(c.from);
        // The view's drag loop runs inside event handling, so the whole gesture is handed to the
        // server at once; it delivers the events in order.
        QProcess xdo;
        xdo.start("xdotool", {"mousemove",
                              "--sync",
                              "0",
                              "0",
                              "mousemove",
                              "--sync",
                              QString::number(start.x()),
                              QString::number(start.y()),
                              "mousedown",
                              "1",
                              "mousemove",
                              "--sync",
                              QString::number(start.x()),
                              QString::number(start.y() + 2 * QApplication::startDragDistance()),
                              "mousemove",
                              "--sync",
                              QString::number(c.to.x()),
                              QString::number(c.to.y()),
                              "mouseup",
                              "1"});
        ASSERT_TRUE(xdo.waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return env.read("Driftwall/imgLists/l.lst") != before; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(xdo.exitCode(), 0) << xdo.readAllStandardError().toStdString();
        EXPECT_EQ(env.read("Driftwall/imgLists/l.lst"), c.now);
        // The view follows the file, the moved picture selected; the file kept its mode.
        QStringList shown;
        for (const ListRow& r : w.lvILFilesModel.rows())
            shown << r.caption;
        QStringList expected;
        for (const QByteArray& line : c.now.split('\n'))
            if (!line.isEmpty())
                expected << QString::fromUtf8(line.left(line.indexOf('?')));
        EXPECT_EQ(shown, expected);
        const int selected = w.lvILFilesModel.firstSelected();
        EXPECT_EQ(selected >= 0 ? w.lvILFilesModel.caption(selected) : QString(), c.shown);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(env.home() + "/imgLists/l.lst").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A click on a page's button leaves the keyboard with the list, so the commands that need its
// focus stay on under the pointer: Delete, and Move to Recycled in the Remove button's menu.
TEST_F(XvfbWindowTest, ClickedThemeButtonsActOnTheFocusedSelection) {
    WriteThemePackage(env.home() + "/advThemes/a.vlq", "Alpha");
    WriteThemePackage(env.home() + "/advThemes/b.vlq", "Beta");
    WriteThemePackage(env.home() + "/advThemes/Recycled/r.vlq", "Rose");
    TfMain w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.showPage(0);
    ThemesPage* page = w.pageAdvThemes;
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->lvAdvanc->hasFocus(); }, 10000));
    w.lvAdvancModel.select(1);
    // Deleting for good asks first: the real keyboard moves from the default No to Yes.
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer.stop();
            QProcess::startDetached("xdotool", {"key", "--delay", "100", "Tab", "space"});
        }
    });
    answer.start();
    xdotool(clickAt(page->padvbDelete->mapToGlobal(page->padvbDelete->rect().center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(env.home() + "/advThemes/b.vlq"); }, 10000));
    EXPECT_FALSE(answer.isActive()); // the question was asked
    ASSERT_EQ(w.lvAdvancModel.count(), 1);
    // The list has the keyboard again once the window is active after the box (this session has
    // no window manager to hand the focus back).
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->lvAdvanc->hasFocus(); }, 10000));
    w.lvAdvancModel.clearSelection();
    w.lvAdvancModel.select(0);
    ASSERT_TRUE(page->padvbRemPM1->isEnabled());

    xdotool(clickAt(page->padvbRemove->mapToGlobal(page->padvbRemove->rect().center())));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activePopupWidget() == page->padvbRemPM; }, 10000));
    EXPECT_TRUE(page->padvbRemPM1->isEnabled());
    EXPECT_TRUE(page->padvbRemPM2->isEnabled());
    xdotool(
        clickAt(page->padvbRemPM->mapToGlobal(page->padvbRemPM->actionGeometry(page->padvbRemPM1).center())));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(env.home() + "/advThemes/Recycled/a.vlq"); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(env.home() + "/advThemes/a.vlq"));
    EXPECT_TRUE(w.lvAdvancModel.count() == 0);
}
