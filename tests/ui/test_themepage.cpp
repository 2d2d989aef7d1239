// The theme page's commands and the report page, driven through the window's own controls.
#include "core/languages.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "imagelists/searchandadd.h"
#include "platform/desktopobject.h"
#include "platform/shell.h"
#include "platform/singleinstance.h"
#include "scheduler/remotecontrol.h"
#include "tests/themes/packagefixture.h"
#include "tests/ui/uitest.h"
#include "themes/advThemesUnit.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/listview.h"
#include "ui/pages/reportpage.h"
#include "ui/pages/themecommands.h"
#include "ui/pages/themespage.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

// Records each state the desktop is given, and whether a package file was still in place then.
class WatchingDesktop : public DesktopBackend {
public:
    explicit WatchingDesktop(QString watched) : watched_(std::move(watched)) {}
    QString name() const override { return "watching"; }
    void show(const DesktopState& state) override {
        shown.push_back(state);
        packageThere.push_back(QFileInfo::exists(watched_));
    }
    QVector<DesktopState> shown;
    QVector<bool> packageThere;

private:
    QString watched_;
};

class ThemePageTest : public EnvTest {
protected:
    void SetUp() override {
        StartWindowEnvironment(env);
        Options.lvadvSortType = 0;
        cadvTheme.clear();
        env.registerThemeCapabilities();
    }
    void TearDown() override {
        SetActivationUnpackHook(nullptr);
        w.reset();
        SetDesktopBackend(nullptr);
        SetShellHooks({});
        EndWindowEnvironment();
    }
    QString advThemes(const QString& rel = {}) const {
        return env.home() + "/advThemes" + (rel.isEmpty() ? "" : "/" + rel);
    }
    // A package anywhere below the test's folder.
    void packageAt(const QString& rel, const QString& caption) {
        QDir().mkpath(QFileInfo(env.path(rel)).absolutePath());
        WriteThemePackage(env.path(rel), caption);
    }
    QString package(const QString& file, const QString& caption, int style = 0) {
        WriteThemePackage(advThemes(file), caption, style);
        return advThemes(file);
    }
    void open() {
        w = std::make_unique<TfMain>();
        w->show();
        QApplication::setActiveWindow(w.get());
        w->showPage(0);
        ASSERT_TRUE(view()->hasFocus());
    }
    ReportView* view() { return w->pageAdvThemes->lvAdvanc; }
    ThemesPage* page() { return w->pageAdvThemes; }
    RowModel& rows() { return w->lvAdvancModel; }
    QStringList captions() {
        QStringList out;
        for (const ListRow& r : rows().rows())
            out << r.caption;
        return out;
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view(), Qt::Key(k), m); }
    // Answers the next run of the open dialog from inside it, as a user would.
    void answerOpenDialog(QStringList files, QString* shownFolder = nullptr) {
        QTimer::singleShot(0, w.get(), [this, files, shownFolder] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            if (shownFolder)
                *shownFolder = d->directory().absolutePath();
            if (files.isEmpty()) {
                d->reject();
                return;
            }
            QStringList quoted;
            for (const QString& f : files)
                quoted << '"' + QFileInfo(f).fileName() + '"';
            d->setDirectory(QFileInfo(files[0]).absolutePath());
            d->selectFile(quoted.join(' '));
            static_cast<QDialog*>(d)->accept();
        });
    }

    std::unique_ptr<TfMain> w;
};

} // namespace

TEST_F(ThemePageTest, RemovingTheCurrentThemeClearsItAndTheDesktopBeforeTheFileMoves) {
    package("a.vlq", "Alpha");
    const QString beta = package("b.vlq", "Beta");
    package("c.vlq", "Gamma");
    cadvTheme = beta;
    auto desktop = std::make_unique<WatchingDesktop>(beta);
    WatchingDesktop* watching = desktop.get();
    SetDesktopBackend(std::move(desktop));
    open();
    ASSERT_EQ(captions(), QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(page()->padvbRemove->glyphName(), QString("IDB_BITMAP12"));
    EXPECT_EQ(page()->padvbRemove->toolTip(), QString("E|79"));

    rows().clearSelection();
    rows().select(1);
    key(Qt::Key_Delete);
    EXPECT_TRUE(cadvTheme.isEmpty());
    ASSERT_FALSE(watching->shown.isEmpty());
    EXPECT_FALSE(watching->shown.last().activeDesktop);
    EXPECT_TRUE(watching->shown.last().wallpaper.isEmpty());
    for (bool there : watching->packageThere)
        EXPECT_TRUE(there); // the desktop let go of the theme before its package moved
    EXPECT_FALSE(QFileInfo::exists(beta));
    EXPECT_TRUE(QFileInfo::exists(advThemes("Recycled/b.vlq")));
    // The middle row went: the one above it is selected and has the focus mark.
    EXPECT_EQ(captions(), QStringList({"Alpha", "Gamma"}));
    EXPECT_EQ(rows().selectedRows(), QVector<int>({0}));
    EXPECT_EQ(rows().focused(), 0);
    // Recycled holds a package now.
    EXPECT_EQ(page()->padvbRemove->glyphName(), QString("IDB_BITMAP11"));
    EXPECT_EQ(page()->padvbRemove->toolTip(), QString("E|84"));

    // The first row went: the new first row is selected. A package of that name waiting in
    // Recycled already keeps its place under its date.
    WriteThemePackage(advThemes("Recycled/a.vlq"), "Older Alpha");
    key(Qt::Key_Delete);
    EXPECT_EQ(captions(), QStringList({"Gamma"}));
    EXPECT_EQ(rows().selectedRows(), QVector<int>({0}));
    EXPECT_EQ(QDir(advThemes("Recycled")).entryList({"a*.vlq"}, QDir::Files).size(), 2);
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

TEST_F(ThemePageTest, RestoringTheLastWaitingPackageGivesTheRemoveButtonItsPlainLook) {
    package("a.vlq", "Alpha");
    WriteThemePackage(advThemes("Recycled/r.vlq"), "Rose");
    open();
    EXPECT_EQ(page()->padvbRemove->glyphName(), QString("IDB_BITMAP11"));
    QString shown;
    answerOpenDialog({advThemes("Recycled/r.vlq")}, &shown);
    w->themeCommands->padvbRemPM2Click();
    EXPECT_EQ(shown, QFileInfo(advThemes("Recycled")).absoluteFilePath());
    EXPECT_EQ(captions(), QStringList({"Alpha", "Rose"}));
    EXPECT_TRUE(QFileInfo::exists(advThemes("r.vlq")));
    EXPECT_FALSE(QFileInfo::exists(advThemes("Recycled/r.vlq")));
    EXPECT_EQ(page()->padvbRemove->glyphName(), QString("IDB_BITMAP12"));
    EXPECT_EQ(page()->padvbRemove->toolTip(), QString("E|79"));
    // The dialog forgets the Recycled folder for its next use.
    EXPECT_NE(w->themeCommands->advOpenDialog->directory().absolutePath(), shown);
}

TEST_F(ThemePageTest, OpenImportsSeveralPackagesAndLeavesTheirOriginalsAlone) {
    package("a.vlq", "Alpha");
    // A folder of the user's that happens to be called Recycled is not ours to empty.
    packageAt("Recycled stuff/z.vlq", "Zeta");
    packageAt("Recycled stuff/m.vlq", "Mu");
    open();
    answerOpenDialog({env.path("Recycled stuff/z.vlq"), env.path("Recycled stuff/m.vlq")});
    key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(captions(), QStringList({"Alpha", "Mu", "Zeta"})); // sorted after Open
    EXPECT_TRUE(QFileInfo::exists(advThemes("z.vlq")));
    EXPECT_TRUE(QFileInfo::exists(env.path("Recycled stuff/z.vlq")));
    EXPECT_TRUE(QFileInfo::exists(env.path("Recycled stuff/m.vlq")));

    // Cancelled: nothing changes.
    answerOpenDialog({});
    key(Qt::Key_Insert);
    EXPECT_EQ(rows().count(), 3);
}

TEST_F(ThemePageTest, CommandsFollowTheSelectionAndTheFocus) {
    package("a.vlq", "Alpha");
    package("b.vlq", "Beta");
    open();
    auto enabled = [&] {
        QString s;
        for (QWidget* b : QList<QWidget*>{page()->padvbApplay, page()->padvbRemove, page()->padvbDelete,
                                          page()->padvbReport})
            s += b->isEnabled() ? '1' : '0';
        for (QAction* a :
             {page()->padvPM0, page()->padvPM1, page()->padvPM2, page()->padvPM3, page()->padvbRemPM1})
            s += a->isEnabled() ? '1' : '0';
        return s;
    };
    rows().clearSelection();
    EXPECT_EQ(enabled(), "000000000");
    rows().select(0);
    EXPECT_EQ(enabled(), "111111111");
    rows().addToSelection(1);
    // Two rows: Apply and Report go, Move to Recycled and Delete stay.
    EXPECT_EQ(enabled(), "011001101");
    // Leaving the view takes every command away; Remove stays while Recycled holds packages.
    w->setFocus();
    EXPECT_EQ(enabled(), "000000000");
    WriteThemePackage(advThemes("Recycled/r.vlq"), "Rose");
    view()->setFocus();
    w->setFocus();
    EXPECT_EQ(enabled(), "010000000");

    // Shift+Delete with Delete disabled falls back to Move to Recycled only when that is enabled:
    // here it is not, so nothing goes.
    QTest::keyClick(w.get(), Qt::Key_Delete, Qt::ShiftModifier);
    w->themeCommands->lvAdvancKeyDown(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(rows().count(), 2);
    // With only Move to Recycled enabled, Shift+Delete moves instead of deleting.
    view()->setFocus();
    rows().clearSelection();
    rows().select(1);
    page()->padvbDelete->setEnabled(false);
    w->themeCommands->lvAdvancKeyDown(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(captions(), QStringList({"Alpha"}));
    EXPECT_TRUE(QFileInfo::exists(advThemes("Recycled/b.vlq")));
    // With both enabled, Shift+Delete deletes for good, once the user says yes.
    rows().select(0);
    QString asked;
    AnswerNextQuestion(false, &asked);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(asked, QString("E|425"));
    EXPECT_EQ(rows().count(), 1);
    EXPECT_TRUE(QFileInfo::exists(advThemes("a.vlq")));
    QApplication::setActiveWindow(&*w); // the box had the keyboard
    view()->setFocus();
    AnswerNextQuestion(true);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(rows().count() == 0);
    EXPECT_FALSE(QFileInfo::exists(advThemes("a.vlq")));
    EXPECT_FALSE(QFileInfo::exists(advThemes("Recycled/a.vlq")));
}

TEST_F(ThemePageTest, TheReportShowsFiveEntriesTheStyleNameAndWhyAPackageCannotBeShown) {
    package("a.vlq", "Alpha", 2);
    WriteZip(advThemes("bad.vlq"), {{"theme.cfg", CurrentCfg("Bad")}, {"../escape.htm", "x"}});
    open();
    rows().clearSelection();
    rows().select(0);
    key(Qt::Key_R);
    EXPECT_EQ(w->activePage(), 4);
    EXPECT_EQ(w->ReportedThemeName, QString("Alpha"));
    EXPECT_EQ(w->TabSheet4->RMemo->toPlainText(),
              "E|114:  Alpha\n\nE|115:  Unknown\n\nE|116:  E|101\n\nE|117:  "
              "None\n\nE|118:  ../advThemes/a.vlq\n\n");
    EXPECT_EQ(w->statusPanels[0]->text(), QString("E|62:..Alpha"));
    // Back returns to the theme page.
    w->TabSheet4->prepBBack->click();
    EXPECT_EQ(w->activePage(), 0);

    const int bad = captions().indexOf("Bad");
    ASSERT_GE(bad, 0);
    view()->setFocus();
    rows().clearSelection();
    rows().select(bad);
    page()->padvbReport->click();
    const QStringList lines = w->TabSheet4->RMemo->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 11);
    EXPECT_TRUE(lines[10].startsWith("E|330:  ")) << lines[10].toStdString();
    EXPECT_GT(lines[10].size(), QString("E|330:  ").size());
}

TEST_F(ThemePageTest, KeysOfTheView) {
    package("a.vlq", "Alpha");
    open();
    QStringList opened;
    ShellHooks hooks;
    hooks.open = [&](const QString& target) {
        opened << target;
        return ShellResult::Ok;
    };
    SetShellHooks(hooks);
    Links[1] = "https://example.org/one";
    Links[2] = "https://example.org/two";
    rows().select(0);

    // N alone does nothing and is not the window's business either; Ctrl+N creates.
    key(Qt::Key_N);
    EXPECT_EQ(w->activePage(), 0);
    EXPECT_TRUE(w->themeCommands->lvAdvancKeyDown(Qt::Key_N, Qt::NoModifier));
    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w->activePage(), 3);
    w->showPage(0);

    key(Qt::Key_I);
    page()->padvbDownload->click();
    EXPECT_EQ(opened, QStringList({"https://example.org/one", "https://example.org/two"}));

    // Other keys go on to the window: Ctrl+F2 shows the image lists.
    key(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(w->activePage(), 1);
    w->showPage(0);

    // Enter applies the selected theme.
    key(Qt::Key_Return);
    EXPECT_EQ(cadvTheme, advThemes("a.vlq"));
    EXPECT_EQ(Options.state, ThemeMode);
    EXPECT_TRUE(Options.Enabled);
    EXPECT_TRUE(QTest::qWaitFor([] { return !ThemeActivationRunning(); }, 20000));
    ASSERT_FALSE(env.desktop().shown.isEmpty());
    EXPECT_TRUE(env.desktop().shown.last().activeDesktop);
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

TEST_F(ThemePageTest, DroppingAFolderAndTwoPackagesStartsOneScanAndAddsTwoRows) {
    package("a.vlq", "Alpha");
    packageAt("drop/one.vlq", "One");
    packageAt("drop/sub/two.vlq", "Two");
    packageAt("drop/Recycled/never.vlq", "Never");
    packageAt("loose/x y.vlq", "Ex");
    packageAt("loose/z.vlq", "Zed");
    open();

    QMimeData data;
    data.setData("text/uri-list", QUrl::fromLocalFile(env.path("drop")).toEncoded() + "\r\n" +
                                      QUrl::fromLocalFile(env.path("loose/x y.vlq")).toEncoded() + "\r\n" +
                                      QUrl::fromLocalFile(env.path("loose/z.vlq")).toEncoded() + "\r\n");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &drop);
    // The files are added at once; the folder's scan comes after the drop has returned.
    EXPECT_EQ(captions(), QStringList({"Alpha", "Ex", "Zed"}));
    EXPECT_EQ(w->statusPanels[0]->text(), "E|48: " + env.path("drop") + "/*.vlq");
    EXPECT_TRUE(QTest::qWaitFor([] { return TSearchAndAddThread::Running() == 0; }, 20000));
    QCoreApplication::processEvents();
    // Installed themes stay listed; the folder's packages come after them, its sub-folders first.
    EXPECT_EQ(captions(), QStringList({"Alpha", "Ex", "Zed", "Two", "One"}));
    EXPECT_TRUE(QFileInfo::exists(advThemes("x y.vlq")));
    EXPECT_TRUE(QFileInfo::exists(advThemes("two.vlq")));
    EXPECT_FALSE(QFileInfo::exists(advThemes("never.vlq")));
}

TEST_F(ThemePageTest, TheRemoveButtonsMenuOffersMoveAndRestoreOnlyWhileRecycledHoldsPackages) {
    package("a.vlq", "Alpha");
    package("b.vlq", "Beta");
    open();
    GlyphButton* remove = page()->padvbRemove;
    QMenu* menu = page()->padvbRemPM;
    QAction* move = page()->padvbRemPM1;
    QAction* restore = page()->padvbRemPM2;
    auto click = [&](QAction* a) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    };

    // Nothing waits in Recycled: the button moves the selected theme at once, without a menu.
    rows().clearSelection();
    rows().select(0);
    remove->click();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(captions(), QStringList({"Beta"}));
    EXPECT_TRUE(QFileInfo::exists(advThemes("Recycled/a.vlq")));

    // Now it opens its menu at the button's corner, and opening it leaves the commands as they were.
    ASSERT_EQ(rows().selectedRows(), QVector<int>({0}));
    remove->click();
    ASSERT_EQ(QApplication::activePopupWidget(), menu);
    EXPECT_EQ(menu->pos(), remove->mapToGlobal(QPoint(16, 32)));
    ASSERT_EQ(menu->actions(), QList<QAction*>({move, restore}));
    EXPECT_EQ(move->text(), QString("E|108"));
    EXPECT_EQ(restore->text(), QString("E|109"));
    EXPECT_TRUE(move->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    click(move);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(rows().count() == 0);
    EXPECT_TRUE(QFileInfo::exists(advThemes("Recycled/b.vlq")));
    EXPECT_FALSE(QFileInfo::exists(advThemes("b.vlq")));

    // With nothing selected only Restore is offered; it opens the dialog in Recycled.
    remove->click();
    ASSERT_EQ(QApplication::activePopupWidget(), menu);
    EXPECT_FALSE(move->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    click(move); // a disabled entry does nothing and the menu stays
    EXPECT_EQ(QApplication::activePopupWidget(), menu);
    QString shown;
    answerOpenDialog({advThemes("Recycled/a.vlq")}, &shown);
    click(restore);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(shown, QFileInfo(advThemes("Recycled")).absoluteFilePath());
    EXPECT_EQ(captions(), QStringList({"Alpha"}));
    EXPECT_TRUE(QFileInfo::exists(advThemes("a.vlq")));
    EXPECT_FALSE(QFileInfo::exists(advThemes("Recycled/a.vlq")));
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}

TEST_F(ThemePageTest, ApplyHoldsItsStatusTextWhileTheThemeUnpacksAndTheRefreshGoesOnAfterwards) {
    package("a.vlq", "Alpha");
    // A package without a start page fails after its unpack; the refresh must come back all the same.
    WriteZip(advThemes("b.vlq"), {{"theme.cfg", CurrentCfg("Broken")}});
    open();
    struct Case {
        QString caption;
        QString file;
        bool fails;
    };
    for (const Case& c : {Case{"Alpha", "a.vlq", false}, Case{"Broken", "b.vlq", true}}) {
        SCOPED_TRACE(c.caption.toStdString());
        env.clearMessages();
        view()->setFocus();
        rows().clearSelection();
        rows().select(captions().indexOf(c.caption));
        // The window's status tick, run on the main thread while the worker is unpacking.
        std::atomic<bool> ticked{false};
        QString during;
        SetActivationUnpackHook([&](const QString&) {
            if (ticked.exchange(true))
                return;
            QMetaObject::invokeMethod(
                w.get(),
                [&] {
                    w->Timer1Timer();
                    during = w->statusPanels[0]->text();
                },
                Qt::BlockingQueuedConnection);
        });
        page()->padvbApplay->click();
        EXPECT_TRUE(QTest::qWaitFor([] { return !ThemeActivationRunning(); }, 20000));
        SetActivationUnpackHook(nullptr);
        EXPECT_TRUE(ticked);
        EXPECT_EQ(during, "E|49: ../advThemes/" + c.file);
        EXPECT_EQ(cadvTheme, advThemes(c.file));
        EXPECT_EQ(env.messages().size(), c.fails ? 1 : 0) << env.messages().join('\n').toStdString();
        w->Timer1Timer();
        EXPECT_EQ(w->statusPanels[0]->text(), "E|46: 2   E|47: ../advThemes/" + c.file);
    }
}

// Each way the window system enters our code, with a case that fails: the failure is reported in a
// box and the program goes on, instead of an error escaping the event loop and ending it.
TEST_F(ThemePageTest, AFailingDropClickKeyTimerOrCommandIsReportedOnceAndTheProgramGoesOn) {
    env.write("notes.vlq", "Just some notes, not a package.\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(env.path("pipe.vlq")).constData(), 0600), 0);
    const QString vanishing = package("gone.vlq", "Gone");
    const QString kept = package("keep.vlq", "Keep");
    open();
    auto drop = [&](const QString& file) {
        QMimeData data;
        data.setData("text/uri-list", QUrl::fromLocalFile(file).toEncoded() + "\r\n");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &enter);
        QDropEvent e(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &e);
    };
    // The selected theme's package is taken away behind the program's back.
    auto selectVanished = [&] {
        rows().select(0);
        view()->setFocus();
        QFile::remove(vanishing);
    };
    // Themes change by the timer; the next one's package is gone.
    auto changingToTheVanished = [&] {
        QFile::remove(vanishing);
        Options.Enabled = true;
        Options.state = ThemeMode;
        Options.advChType = 2;
        Options.advRandOrOrder = 0;
        cadvTheme = kept;
    };
    // The command socket as the running program has it, served by this event loop.
    InstanceServer server;
    TRemoteControl control(w->scheduler(), {});
    server.setHandler([&](const QByteArray& word) {
        const CommandReply reply = control.runWord(word);
        return InstanceServer::Answer{reply.exitCode, reply.text.toUtf8(), false};
    });
    const QString folder = env.runtime() + "/driftwall";
    ASSERT_TRUE(PrepareInstanceFolder(folder).isEmpty());
    InstanceLock running;
    QString listenError;
    ASSERT_TRUE(running.tryLock(folder, &listenError)) << listenError.toStdString();
    ASSERT_TRUE(server.listen(folder, &listenError)) << listenError.toStdString();
    auto send = [&](const QByteArray& word) {
        HandOverResult r;
        std::atomic_bool done{false};
        std::thread sender([&] {
            InstanceLock lock;
            r = HandOverToRunningCopy(folder, word, lock, 20000);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sender.join();
        return r;
    };
    QStringList answered; // what a command's sender was told
    const struct {
        const char* name;
        std::function<void()> act;
        const char* says;
    } rows_[] = {
        {"drop of a text file", [&] { drop(env.path("notes.vlq")); }, "notes.vlq"},
        {"drop of a FIFO", [&] { drop(env.path("pipe.vlq")); }, "pipe.vlq"},
        {"click on apply",
         [&] {
             selectVanished();
             page()->padvbApplay->click();
         },
         "gone.vlq"},
        {"key Enter",
         [&] {
             selectVanished();
             key(Qt::Key_Return);
         },
         "gone.vlq"},
        // Every other tick meets the gone package: told once, and the timer runs on.
        {"the change timer",
         [&] {
             changingToTheVanished();
             QSignalSpy ticks(&w->Timer3, &QTimer::timeout);
             w->Timer3.start(1);
             while (ticks.size() < 5)
                 ASSERT_TRUE(ticks.wait(10000));
             EXPECT_TRUE(w->Timer3.isActive());
             w->Timer3.stop();
             Options.Enabled = false;
         },
         "gone.vlq"},
        // The sender hears of it, in the answer; no box on the desktop.
        {"a command from the socket",
         [&] {
             changingToTheVanished();
             const HandOverResult r = send("next");
             Options.Enabled = false;
             ASSERT_EQ(r.status, HandOverResult::Delivered) << r.error.toStdString();
             EXPECT_EQ(r.exitCode, 1);
             answered << QString::fromUtf8(r.text);
         },
         "gone.vlq"},
    };
    for (const auto& row : rows_) {
        env.clearMessages();
        answered.clear();
        row.act();
        EXPECT_TRUE(QTest::qWaitFor([] { return !ThemeActivationRunning(); }, 20000)) << row.name;
        const QStringList m = env.messages() + answered;
        ASSERT_EQ(m.size(), 1) << row.name << ": " << m.join('\n').toStdString();
        EXPECT_TRUE(m[0].contains(row.says)) << row.name << ": " << m[0].toStdString();
        EXPECT_TRUE(w->isVisible()) << row.name;
    }
    EXPECT_EQ(captions(), QStringList({"Gone", "Keep"})); // nothing was added by the failed drops
    const HandOverResult status = send("status");
    EXPECT_EQ(status.exitCode, 0) << status.text.toStdString();
}
