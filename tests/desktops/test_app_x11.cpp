// The installed program on a plain X11 session (Xvfb, no desktop environment, DRIFTWALL_DESKTOP
// unset): the image-list timer changes the real root window, and the exit puts the user's back.
#include "core/options.h"
#include "core/picture.h"
#include "platform/registry.h"
#include "tests/support/desktoptools.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(220, 20, 30), kGreen(20, 200, 40), kBlue(30, 40, 210), kYellow(230, 220, 10),
    kCyan(20, 210, 220);

// Each target path is `to` plus what follows the `from` prefix, so copying "/a" to "/b" puts
// "/a/x/y" at "/b/x/y". QFile::copy takes the permissions along, which keeps the copied program
// executable.
void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else
            QFile::copy(src, dst);
    }
}

// Polls the root window until the pixel has the colour or the limit of 20000 runs out. A null
// screenshot counts as "not yet", so a failed grab leads to another try and no pixel is read from
// it.
bool RootShowsSoon(QPoint pt, QColor colour) {
    return WaitUntil(
        [&] {
            const QImage s = X11RootScreenshot();
            return !s.isNull() && SameColour(s.pixelColor(pt), colour);
        },
        20000);
}

} // namespace

TEST_F(EnvTest, OnAPlainX11SessionTheTimerChangesTheRootAndTheExitPutsTheUsersBack) {
    const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
    if (stage.isEmpty() || !QFile::exists(stage + "/driftwall"))
        GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !ProgramExists("feh") || !ProgramExists("import"))
        GTEST_SKIP() << "runs under xvfb-run with feh and ImageMagick installed";
    // The home is emptied first because QFile::copy does not overwrite an existing file, so an
    // older one would stay in place of the staged one.
    QDir(env.home()).removeRecursively();
    CopyTree(stage, env.home());
    // Every picture below is made at the size of the root window, so the sampled points near its
    // edges lie well inside one quarter of the picture.
    const QSize root = X11RootScreenshot().size();
    ASSERT_FALSE(root.isEmpty());

    // The user's own wallpaper, set before the program starts.
    const QString own = env.path("own.png");
    // The left half is green and the right half yellow. Checking both sides after the exit tells
    // this picture from a root filled with one colour.
    QuarteredPicture(root, kGreen, kYellow, kGreen, kYellow).save(own);
    // --no-fehbg stops feh from writing its ~/.fehbg script into the home folder.
    ASSERT_EQ(RunProgram("feh", {"--no-fehbg", "--bg-scale", own}).exitCode, 0);
    ASSERT_TRUE(RootShowsSoon({10, 10}, kGreen));

    // An image list of three pictures, changed every second in list order, stretched.
    QByteArray list;
    const QColor colours[] = {kRed, kBlue, kCyan};
    QStringList pictures;
    for (int i = 0; i < 3; ++i) {
        pictures << env.home() + QString("/imgLists/p%1.bmp").arg(i);
        WriteBitmap24(pictures.last(),
                      QuarteredPicture(root, colours[i], colours[i], colours[i], colours[i]));
        // One list line is the path, "?", width "*" height and CRLF: for a 640 by 480 root the
        // first ends in "p0.bmp?640*480".
        list += QFile::encodeName(pictures.last()) +
                QString("?%1*%2\r\n").arg(root.width()).arg(root.height()).toUtf8();
    }
    env.write("Driftwall/imgLists/three.lst", list);
    {
        // The program is a separate process and gets its options from the stored registry, so they
        // are written and the key closed before the start. cImg names the first picture of the
        // list, which makes blue the first change to expect.
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeString("cIList", env.home() + "/imgLists/three.lst");
        k->writeString("cImg", pictures[0]);
        for (const auto& [name, value] :
             std::initializer_list<std::pair<const char*, quint32>>{{"firstrun", 1},
                                                                    {"ShowAboutWindow", 0},
                                                                    {"RunAtStartup", 0},
                                                                    {"Enabled", 1},
                                                                    {"state", 1},
                                                                    {"ilChType", 2},
                                                                    {"ilRandOrOrder", 0},
                                                                    {"ilSec", 1},
                                                                    {"ilMin", 0},
                                                                    {"ilShowType", 0},
                                                                    {"ilDisplType", 0}})
            k->writeDword(name, value);
        k->close();
    }

    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // What is removed here would steer the detection to another backend or force one. DISPLAY
    // stays, and alone it selects x11.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DRIFTWALL_DESKTOP", "DRIFTWALL_SCREEN", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "SWAYSOCK"})
        e.remove(name);
    e.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess p;
    p.setProcessEnvironment(e);
    // Standard error joins standard output, so the readAll() in the exit code check shows both
    // when that check fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The timer moves on from the first picture to the second, then the third.
    EXPECT_TRUE(RootShowsSoon({10, 10}, kBlue));
    // The start picture is red and the user's own green and yellow, so blue followed by cyan can
    // only come from two steps of the timer.
    EXPECT_TRUE(RootShowsSoon({10, 10}, kCyan));
    // _XROOTPMAP_ID is the root property through which other X programs find the wallpaper pixmap.
    // It is looked up while the program still runs, before the signal.
    EXPECT_TRUE(RunProgram("xprop", {"-root", "_XROOTPMAP_ID"}).out.contains("pixmap id"));
    ::kill(pid_t(p.processId()), SIGTERM);
    // The user's picture comes back during the exit, so the screenshot below has to wait for the
    // end of the process.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

    // A single screenshot without polling: once the process has ended, the old picture must
    // already be there.
    const QImage back = X11RootScreenshot();
    EXPECT_TRUE(SameColour(back.pixelColor(10, 10), kGreen)) << back.pixelColor(10, 10).name().toStdString();
    EXPECT_TRUE(SameColour(back.pixelColor(root.width() - 10, 10), kYellow));
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}
