// The installed program on a real X server (Xvfb), driven by nothing but key presses sent through
// the X server's test extension, as a keyboard user would drive it.
#include "core/options.h"
#include "platform/registry.h"
#include "tests/support/packages.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/builder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

class KeyboardRun : public EnvTest {
protected:
    void SetUp() override {
        const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
        if (stage.isEmpty() || !QFile::exists(stage + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/deps.sh installs them)";
        QDir(env.home()).removeRecursively();
        CopyTree(stage, env.home());

        // A display of our own, one that does not reset between clients: a reset while the program
        // connects refuses it ("could not connect to display"), and this test polls with xdotool.
        ASSERT_TRUE(xvfb.start("1280x1024x24")) << "Xvfb did not start";
        display = xvfb.display();

        ASSERT_TRUE(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        sys = QProcessEnvironment::systemEnvironment();
        sys.insert("DISPLAY", display);
        sys.insert("QT_QPA_PLATFORM", "xcb");
        sys.insert("XDG_RUNTIME_DIR", runtime.path());
        sys.remove("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            ::kill(program.processId(), SIGTERM);
            if (!program.waitForFinished(20000))
                program.kill();
        }
    }
    // One xdotool command against our display; its standard output.
    QString xdotool(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(sys);
        p.start("xdotool", args);
        EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << p.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    // What the program said and whether it still runs, for a failure's message.
    std::string report() {
        if (program.state() == QProcess::Running)
            program.waitForReadyRead(200);
        const QString state = program.state() == QProcess::Running
                                  ? QString("still running")
                                  : QString("ended with exit code %1").arg(program.exitCode());
        const QString windows = xdotoolQuiet({"search", "--name", ".", "getwindowname", "%@"});
        return ("the program " + state + "; windows on the display: " + windows.simplified() + "\n" +
                QString::fromLocal8Bit(program.readAll()))
            .toStdString();
    }
    // The same without expectations: for polling and for failure messages.
    QString xdotoolQuiet(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(sys);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    void keys(const QStringList& names) { xdotool(QStringList{"key", "--delay", "60"} + names); }
    void type(const QString& text) { xdotool({"type", "--delay", "40", text}); }

    XServer xvfb;
    QProcess program;
    QString display;
    QTemporaryDir runtime;
    QProcessEnvironment sys;
};

} // namespace

TEST_F(KeyboardRun, RemovingTheFirstPackageAndBuildingSeaWithKeysAlone) {
    const QString advThemes = env.home() + "/advThemes";
    WriteThemePackage(advThemes + "/a.vlq", "Alpha");
    WriteThemePackage(advThemes + "/b.vlq", "Beta");
    const QByteArray movieBytes = QByteArray("FWS\x06\x1e\x00\x00\x00", 8) + "frames";
    env.write("movies/fish.swf", movieBytes);
    env.registerThemeCapabilities();
    {
        // The window shows at the first run; no splash in front of it.
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("ShowAboutWindow", 0);
        k->close();
    }

    program.setProcessEnvironment(sys);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(env.home() + "/driftwall", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString window;
    WaitFor(
        [&] {
            window = xdotoolQuiet({"search", "--onlyvisible", "--name", "^Driftwall$"}).section('\n', 0, 0);
            return !window.isEmpty();
        },
        60000);
    ASSERT_FALSE(window.isEmpty()) << report();
    xdotool({"windowfocus", "--sync", window});

    // Ctrl+F1, Home, Delete: the first package goes into Recycled.
    keys({"ctrl+F1", "Home", "Delete"});
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(advThemes + "/Recycled/a.vlq"); }, 20000)) << report();
    EXPECT_FALSE(QFile::exists(advThemes + "/a.vlq"));
    EXPECT_TRUE(QFile::exists(advThemes + "/b.vlq"));

    // Ctrl+F4, the movie's path, Sea in the name field, Enter.
    keys({"ctrl+F4"});
    type(env.path("movies/fish.swf"));
    type("Sea");
    keys({"Return"});
    const QString sea = advThemes + "/Sea.vlq";
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(sea); }, 20000)) << report();

    ThemeBuild build;
    build.movie = env.path("movies/fish.swf");
    build.name = "Sea";
    build.colour = "#000000";
    const QVector<std::pair<QString, QByteArray>> expected = {
        {"index.htm", ThemeStartPage(build)},
        {"theme.cfg", ThemeCfgText(build)},
        {"fish.swf", movieBytes},
        {"resol.js", ResolutionScript()},
        {"css.css", ThemeStyleSheet("#000000")},
    };
    EXPECT_EQ(ReadZip(sea), expected);
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
}
