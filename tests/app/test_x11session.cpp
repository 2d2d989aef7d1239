// Runs the program on a real X server (Xvfb) as a desktop session would: a session whose display
// goes away, a tray (trayer) that comes before or after the program, and none at all.
#include "core/options.h"
#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

struct XWindowInfo {
    QString id;
    QString wmClass;
    bool topLevel = false;
    int width = 0;
};

} // namespace

class X11Session : public EnvTest {
protected:
    void SetUp() override {
        const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
        if (stage.isEmpty() || !QFile::exists(stage + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        for (const char* tool : {"Xvfb", "xwininfo", "trayer"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
        QDir(env.home()).removeRecursively();
        CopyTree(stage, env.home());
        runtime_ = env.path("runtime");
        QDir().mkpath(runtime_);
        ::chmod(QFile::encodeName(runtime_).constData(), 0700);
        ASSERT_TRUE(x_.start()) << "Xvfb did not start";
    }

    QProcessEnvironment sessionEnvironment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", x_.display());
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("XDG_RUNTIME_DIR", runtime_);
        // No desktop session's bus: the tray is the X11 one, as on a plain panel.
        e.remove("DBUS_SESSION_BUS_ADDRESS");
        e.remove("WAYLAND_DISPLAY");
        return e;
    }

    std::unique_ptr<QProcess> startDriftwall() {
        auto p = std::make_unique<QProcess>();
        p->setProgram(env.home() + "/driftwall");
        p->setProcessEnvironment(sessionEnvironment());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    std::unique_ptr<QProcess> startTray() {
        auto p = std::make_unique<QProcess>();
        p->setProgram("trayer");
        p->setArguments({"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"});
        p->setProcessEnvironment(sessionEnvironment());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QString x11(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(sessionEnvironment());
        p.start("xwininfo", args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // The program's windows, with whether each is a child of the root (no window manager runs,
    // so only the tray reparents a window) and its width.
    QList<XWindowInfo> driftwallWindows() const {
        QList<XWindowInfo> out;
        static const QRegularExpression line(
            R"re(^(\s+)(0x[0-9a-f]+) .*\("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+))re");
        for (const QString& l : x11({"-root", "-tree"}).split('\n')) {
            const auto m = line.match(l);
            if (!m.hasMatch() || m.captured(3) != "driftwall")
                continue;
            out.append({m.captured(2), m.captured(3), m.captured(1).size() == 5, m.captured(5).toInt()});
        }
        return out;
    }

    bool viewable(const QString& id) const { return x11({"-id", id}).contains("Map State: IsViewable"); }

    bool mainWindowShown() const {
        for (const XWindowInfo& w : driftwallWindows())
            if (w.topLevel && w.width >= 200 && viewable(w.id))
                return true;
        return false;
    }

    bool iconDocked() const {
        for (const XWindowInfo& w : driftwallWindows())
            if (!w.topLevel && viewable(w.id))
                return true;
        return false;
    }

    // A later start: the settings of an earlier run are there.
    void writeEarlierRun() {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("firstrun", 1);
        k->writeDword("ShowAboutWindow", 0);
        k->close();
        env.reloadRegistry();
    }

    static int endWith(QProcess& p, int sig) {
        ::kill(p.processId(), sig);
        if (!p.waitForFinished(20000))
            return -2;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    XServer x_;
    QString runtime_;
};

TEST_F(X11Session, ALostDisplayOrAKillKeepsEverySettingAndTheNextStartIsNoFirstRun) {
    const char* strings[] = {"LanguageFileName", "cadvTheme", "cIList", "cImg"};
    const char* dwords[] = {
        "lvadvSortType",   "ActivePage", "lvIListsSortType", "Enabled",       "state",
        "ShowAboutWindow", "firstrun",   "RunAtStartup",     "advChType",     "advRandOrOrder",
        "AdvSec",          "advMin",     "ilChType",         "ilRandOrOrder", "ilSec",
        "ilMin",           "ilShowType", "LastPos",          "ilDisplType",   "ilgrDispl"};
    const QString abstract = env.home() + "/imgLists/abstract.lst";
    const QByteArray edited =
        QFile::encodeName(env.home() + "/imgLists/abstract/abs003.jpg") + "?1024*768\r\n";

    // The display going away ends the program through Qt; a kill ends it with no code run at all.
    for (const char* end : {"display lost", "SIGKILL"}) {
        SCOPED_TRACE(end);
        QFile::remove(env.path("registry/HKLM.reg"));
        QFile::remove(abstract);
        if (!x_.running()) {
            ASSERT_TRUE(x_.start());
        }
        auto dw = startDriftwall();
        ASSERT_TRUE(WaitFor([&] { return mainWindowShown(); })) << "the first run shows its window";
        if (QByteArray(end) == "SIGKILL") {
            dw->kill();
            dw->waitForFinished(10000);
        } else {
            x_.kill();
            ASSERT_TRUE(dw->waitForFinished(20000));
        }
        const QString out = QString::fromLocal8Bit(dw->readAll());

        env.reloadRegistry();
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
        ASSERT_TRUE(k) << out.toStdString();
        for (const char* s : strings)
            EXPECT_TRUE(k->readString(s).has_value()) << s;
        for (const char* d : dwords)
            EXPECT_TRUE(k->readDword(d).has_value()) << d;
        EXPECT_EQ(k->readDword("firstrun"), 1u);
        EXPECT_EQ(env.read(abstract), FirstRunAbstractList(env.home()));
        k.reset();

        // The next start, on a new display: the user's edit of a first-run list stays.
        env.write(abstract, edited);
        if (!x_.running()) {
            ASSERT_TRUE(x_.start());
        }
        auto next = startDriftwall();
        ASSERT_TRUE(WaitFor([&] { return mainWindowShown(); }))
            << "no tray: the later start shows its window";
        EXPECT_EQ(endWith(*next, SIGTERM), 0) << QString::fromLocal8Bit(next->readAll()).toStdString();
        EXPECT_EQ(env.read(abstract), edited);
        EXPECT_FALSE(env.exists("Driftwall/imgLists/abstract.lst.tmp"));
        x_.kill();
    }
}

TEST_F(X11Session, ATrayThatStartsLaterGetsTheIconAndALaterStartWithATrayStaysHidden) {
    writeEarlierRun();
    auto dw = startDriftwall();
    ASSERT_TRUE(WaitFor([&] { return mainWindowShown(); })) << "no tray yet: the window shows";
    EXPECT_FALSE(iconDocked());
    auto tray = startTray();
    EXPECT_TRUE(WaitFor([&] { return iconDocked(); })) << "the icon docks in the tray that came later";
    EXPECT_EQ(endWith(*dw, SIGTERM), 0);
    // Shown, docked and ended as a user would: nothing on the terminal.
    const QString said = QString::fromLocal8Bit(dw->readAll());
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();

    // With the tray already there, a later start goes to the tray: icon, and no window.
    auto again = startDriftwall();
    ASSERT_TRUE(WaitFor([&] { return iconDocked(); }))
        << QString::fromLocal8Bit(again->readAll()).toStdString();
    EXPECT_FALSE(mainWindowShown());
    // A second start brings the hidden copy's window forward and ends; the first copy stays.
    auto second = startDriftwall();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0) << QString::fromLocal8Bit(second->readAll()).toStdString();
    EXPECT_TRUE(WaitFor([&] { return mainWindowShown(); }));
    EXPECT_EQ(again->state(), QProcess::Running);
    EXPECT_EQ(endWith(*again, SIGTERM), 0);
    const QString saidAgain = QString::fromLocal8Bit(again->readAll());
    EXPECT_TRUE(saidAgain.isEmpty()) << saidAgain.toStdString();
    tray->kill();
    tray->waitForFinished(10000);
}
