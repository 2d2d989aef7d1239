/*
 * Runs ActivateTheme on packages written for each test and judges it by what it leaves behind: the
 * states recorded by the emulated desktop, the folders in WorkDir and the message log. The first
 * tests cover refusals, the choice of start page and the clearing of old work folders. The later
 * ones hold the unpacking in a hook while a timer sends further requests, which shows how a
 * waiting request is kept, replaced and run after a failure.
 */
#include "core/desktop.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/advThemesUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTimer>

#include <atomic>

using namespace dw;
using namespace dw::test;

namespace {

class ActivationTest : public EnvTest {
protected:
    // Both capabilities are present from the start; a test about a missing one takes it away
    // itself.
    void SetUp() override {
        for (const char* sub : {"advThemes/Recycled", "advThemes/WorkDir"})
            QDir().mkpath(env.home() + '/' + sub);
        env.registerThemeCapabilities();
    }
    // The hooks capture locals of the test body by reference, so none may outlive the test.
    void TearDown() override { SetActivationUnpackHook(nullptr); }
    QString workDir() const { return env.home() + "/advThemes/WorkDir"; }
    QStringList workFolders() const { return QDir(workDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
    // `startup` goes into the configuration exactly as given, also when empty or hostile. The
    // configuration is the first member and `extra` follows it.
    QString theme(const QString& name, const QByteArray& startup, const QVector<Member>& extra = {},
                  const QByteArray& cfgName = "theme.cfg") {
        const QString path = env.home() + "/advThemes/" + name + ".vlq";
        QVector<Member> members{{cfgName, "[Name]\r\nThemeName=" + name.toUtf8() +
                                                  "\r\n[Style]\r\nindex=0\r\n"
                                                  "[Files]\r\nstartup=" +
                                                  startup + "\r\n"}};
        members += extra;
        WriteZip(path, members);
        return path;
    }
    QStringList shownPages() {
        QStringList out;
        for (const DesktopState& s : env.desktop().shown)
            out << s.htmlWallpaper;
        return out;
    }
};

} // namespace

TEST_F(ActivationTest, AMissingCapabilityIsToldAndTheDesktopStaysAsItWas) {
    const QString pkg = theme("Sea", "\\index.htm", {{"index.htm", "<html/>"}});
    QStringList opened;
    // Replaces the silent hook of TestEnv to record which help page would have been opened.
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Ok;
                   },
                   {}});
    env.removeComponent(CLSID_ShockwaveFlash);

    ActivateTheme(pkg);
    EXPECT_EQ(env.messages(),
              QStringList({"Velliq 2.00 Error\tError: ActiveDesktop or ShockWave ActiveX not found.",
                           "Velliq 2.00\tHelp file not found"}));

    env.clearMessages();
    // From here on the help file exists, so opening it takes the place of the second message. The
    // expected path is the program folder followed by this name, which is why it starts with a
    // slash.
    HelpFileName = "/Help/driftwall.html";
    env.write(env.home() + "/Help/driftwall.html", "<html/>");
    // Swaps the missing component: either one alone must be enough for a refusal.
    env.registerComponent(CLSID_ShockwaveFlash);
    env.removeComponent(CLSID_ActiveDesktop);
    ActivateTheme(pkg);
    EXPECT_EQ(env.messages(),
              QStringList({"Velliq 2.00 Error\tError: ActiveDesktop or ShockWave ActiveX not found."}));
    EXPECT_EQ(opened, QStringList({env.home() + "/Help/driftwall.html"}));

    EXPECT_TRUE(env.desktop().shown.isEmpty());
    // No work folder may be left by either refusal.
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(ActivationTest, TheStartPageComesFromStartupAndMustBeInTheTheme) {
    // A null `page` marks a start page that must be refused. For "\\Sub\\Index.HTM" the expected
    // path is "/sub/index.htm": the search ignores case, but the result carries the name as the
    // package stores it.
    const struct {
        const char* label;
        QByteArray cfgStartup;
        QVector<Member> members;
        const char* page; // relative to the work folder; null: refused, the desktop left alone
        QByteArray cfgName = "theme.cfg";
    } cases[] = {
        {"a page in a folder", "\\sub\\page.htm", {{"sub/page.htm", "<p/>"}}, "/sub/page.htm"},
        {"no startup", "", {{"velliq.htm", "<p/>"}}, "/velliq.htm"},
        {"another letter case", "\\Sub\\Index.HTM", {{"sub/index.htm", "<p/>"}}, "/sub/index.htm"},
        {"a theme.cfg in capitals", "\\index.htm", {{"index.htm", "<p/>"}}, "/index.htm", "THEME.CFG"},
        {"no leading backslash", "index.htm", {{"index.htm", "<p/>"}}, nullptr},
        {"a page that is not there", "\\missing.htm", {{"index.htm", "<p/>"}}, nullptr},
        {"a folder for a page", "\\sub", {{"sub/index.htm", "<p/>"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString pkg = theme("T", c.cfgStartup, c.members, c.cfgName);
        // The folder of an earlier case may still be there, so each case is judged by the
        // difference from this list.
        const QStringList before = workFolders();
        // Clearing the record lets the size check below count this case's activation alone.
        env.desktop().shown.clear();
        if (!c.page) {
            EXPECT_THROW(ActivateTheme(pkg), Error);
            EXPECT_TRUE(env.desktop().shown.isEmpty());
            EXPECT_EQ(workFolders(), before);
            continue;
        }
        ActivateTheme(pkg);
        ASSERT_EQ(env.desktop().shown.size(), 1);
        const DesktopState& s = env.desktop().shown[0];
        EXPECT_TRUE(s.activeDesktop);
        EXPECT_FALSE(s.enableComponents);
        QStringList made = workFolders();
        // The old folder may be gone by now, so comparing counts would not do. If `before` held
        // one folder and the activation replaced it, the count stays 1 while `made` still ends up
        // with the new one.
        for (const QString& b : before)
            made.removeAll(b);
        ASSERT_EQ(made.size(), 1);
        EXPECT_EQ(s.htmlWallpaper, workDir() + '/' + made[0] + c.page);
        EXPECT_TRUE(QFileInfo(s.htmlWallpaper).isFile());
    }
}

TEST_F(ActivationTest, EachActivationGetsItsOwnFolderAndOnlyTheShownOneStays) {
    const QString pkg = theme("Sea", "\\index.htm", {{"index.htm", "<html/>"}});
    ActivateTheme(pkg);
    ActivateTheme(pkg);
    const QStringList pages = shownPages();
    ASSERT_EQ(pages.size(), 2);
    // The second run must not unpack into the folder whose page is still being shown.
    EXPECT_NE(QFileInfo(pages[0]).path(), QFileInfo(pages[1]).path());
    // Once the second page is shown, the first one's folder is no longer needed and must be gone.
    EXPECT_FALSE(QFileInfo::exists(pages[0]));
    EXPECT_TRUE(QFileInfo::exists(pages[1]));
    EXPECT_EQ(workFolders().size(), 1);
}

TEST_F(ActivationTest, AHostilePackageLeavesTheDesktopAndTheDiskAlone) {
    // Three kinds of bad package: a start page that climbs out of the work folder, a member whose
    // name does so, and a file that is no archive.
    const QString outside = theme("Out", "\\..\\..\\..\\..\\secret.txt", {{"index.htm", "<p/>"}});
    const QString slip = theme("Slip", "\\index.htm", {{"index.htm", "<p/>"}, {"..\\..\\..\\evil.htm", "x"}});
    const QString text = env.home() + "/advThemes/text.vlq";
    env.write(text, "no archive");
    // Taken after all the packages are written, so any difference later comes from the
    // activations.
    const QStringList before = TreeSnapshot(env.root());
    const QByteArray slipBytes = env.read(slip);
    for (const QString& pkg : {outside, slip, text}) {
        SCOPED_TRACE(pkg.toStdString());
        EXPECT_THROW(ActivateTheme(pkg), Error);
        // The running state must end on the error path as well, not only after success.
        EXPECT_FALSE(ThemeActivationRunning());
    }
    EXPECT_TRUE(env.desktop().shown.isEmpty());
    EXPECT_EQ(TreeSnapshot(env.root()), before);
    // The snapshot holds names only, so the package's contents are compared separately.
    EXPECT_EQ(env.read(slip), slipBytes);
}

TEST_F(ActivationTest, EventsAreServedWhileUnpackingAndActivationsNeverInterleave) {
    const QString a = theme("A", "\\a.htm", {{"a.htm", "<p/>"}, {"movie.swf", RandomBytes(100000)}});
    const QString b = theme("B", "\\b.htm", {{"b.htm", "<p/>"}});
    const QString c = theme("C", "\\c.htm", {{"c.htm", "<p/>"}});
    QSemaphore timerRan;
    std::atomic<bool> first{true};
    std::atomic<bool> served{false};
    // The hook blocks its thread until the timer has run. If unpacking held up the event loop, the
    // timer could not fire, the wait would end after 10 seconds and `served` would stay false.
    SetActivationUnpackHook([&](const QString&) {
        // Only the first call waits. The semaphore is released once, so a later call would sit out
        // the whole 10 seconds.
        if (first.exchange(false))
            served = timerRan.tryAcquire(1, 10000);
    });
    bool runningInside = false;
    int shownInside = -1;
    // Queued before the activation starts, so it can fire only while ActivateTheme(a) is serving
    // events.
    QTimer::singleShot(0, [&] {
        runningInside = ThemeActivationRunning();
        ActivateTheme(b); // waits behind the running one ...
        ActivateTheme(c); // ... and is replaced by the newer request
        // Still 0, because the first theme is being unpacked and neither new request may overtake
        // it.
        shownInside = int(env.desktop().shown.size());
        // Released after both requests, which makes sure they arrive while the first activation is
        // running.
        timerRan.release();
    });
    // Returns only when the waiting request is done too, so the checks can follow directly.
    ActivateTheme(a);
    EXPECT_TRUE(served) << "no event was handled while the package was unpacked";
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(shownInside, 0);
    const QStringList pages = shownPages();
    // Three activations were asked for but two pages are shown: "b" gave way to "c" before its
    // turn.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].endsWith("/a.htm"));
    EXPECT_TRUE(pages[1].endsWith("/c.htm"));
    EXPECT_FALSE(ThemeActivationRunning());
}

TEST_F(ActivationTest, AFailureBeforeAWaitingRequestIsReportedAndTheRequestRuns) {
    // The page is stored, not deflated, so its text can be found in the archive's bytes.
    QByteArray damaged = MakeZip({{"theme.cfg", "[Files]\r\nstartup=\\a.htm\r\n"},
                                  {"a.htm", "<html>page text</html>", Member::File, true}});
    // One changed letter keeps every size right and breaks only the checksum.
    damaged[damaged.indexOf("page text")] = 'P';
    const QString bad = env.home() + "/advThemes/bad.vlq";
    WriteFileBytes(bad, damaged);
    const QString good = theme("Good", "\\g.htm", {{"g.htm", "<p/>"}});
    QSemaphore timerRan;
    std::atomic<bool> first{true};
    // Holds the damaged package's unpacking until the good request is waiting, so the failure is
    // sure to come with a request behind it.
    SetActivationUnpackHook([&](const QString&) {
        if (first.exchange(false))
            timerRan.tryAcquire(1, 10000);
    });
    QTimer::singleShot(0, [&] {
        ActivateTheme(good);
        timerRan.release();
    });
    // No exception is expected here, unlike for a bad package on its own: the error goes to the
    // message log and the waiting theme still gets its turn.
    ActivateTheme(bad);
    ASSERT_EQ(env.messages().size(), 1);
    EXPECT_TRUE(env.messages()[0].contains("CRC error")) << env.messages()[0].toStdString();
    ASSERT_EQ(shownPages().size(), 1);
    EXPECT_TRUE(shownPages()[0].endsWith("/g.htm"));
}
