// The command line of the program against a real running copy (offscreen), each test with its own
// runtime folder, so the copy and its socket are the test's alone.
#include "core/options.h"
#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

QString statusValue(const QString& status, const QString& name) {
    const QRegularExpression re("^" + QRegularExpression::escape(name) + ": (.*)$",
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(status);
    return m.hasMatch() ? m.captured(1) : QString("(no %1 line)").arg(name);
}

QByteArray fileHash(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                       : QByteArray();
}

} // namespace

class Commands : public EnvTest {
protected:
    void SetUp() override {
        if (StagedInstallation().isEmpty() || !QFile::exists(StagedInstallation() + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        QDir(env.home()).removeRecursively();
        CopyTree(StagedInstallation(), env.home());
        program = env.home() + "/driftwall";
        list = env.home() + "/imgLists/abstract.lst";
        env.write(list, FirstRunAbstractList(env.home()));
        // A later run in image-list mode, in list order, whose timer would not fire during a test.
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeDword("firstrun", 1);
        k->writeDword("ShowAboutWindow", 0);
        k->writeDword("RunAtStartup", 0);
        k->writeDword("state", 1);
        k->writeDword("ilChType", 2);
        k->writeDword("ilRandOrOrder", 0);
        k->writeDword("ilMin", 60);
        k->writeDword("ilSec", 0);
        k->writeString("cIList", list);
        k->writeString("cImg", picture(1));
        k->close();
    }

    QString picture(int n) const {
        return QString("%1/imgLists/abstract/abs00%2.jpg").arg(env.home()).arg(n);
    }
    ProgramRun run(const QStringList& arguments) { return RunProgram(program, arguments); }
    std::unique_ptr<RunningCopy> start(const QStringList& arguments = {}) {
        auto copy = std::make_unique<RunningCopy>(env, program, arguments);
        EXPECT_TRUE(copy->waitUntilListening()) << copy->output().toStdString();
        return copy;
    }
    std::optional<std::uint32_t> savedDword(const char* name) {
        env.reloadRegistry();
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
        return k ? k->readDword(name) : std::nullopt;
    }

    QString program, list;
};

TEST_F(Commands, NextChangesTheWallpaperToTheNextPictureAndRestartsTheTimer) {
    auto copy = start();
    const QString bmp = env.home() + "/imgLists/WorkDir/wallpaper.bmp";
    QByteArray before = fileHash(bmp);
    for (int n : {2, 3}) {
        const ProgramRun r = run({"--next"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "picture: " + picture(n) + '\n');
        const QByteArray after = fileHash(bmp);
        EXPECT_FALSE(after.isEmpty());
        EXPECT_NE(after, before) << n;
        before = after;
        // The desktop was handed the new bitmap.
        EXPECT_TRUE(QString::fromUtf8(env.read("registry/HKCU.reg")).contains(bmp));
    }
    const ProgramRun s = run({"--status"});
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    EXPECT_EQ(statusValue(s.out, "changing"), "on");
    EXPECT_EQ(statusValue(s.out, "mode"), "image lists");
    EXPECT_EQ(statusValue(s.out, "list"), list);
    EXPECT_EQ(statusValue(s.out, "picture"), picture(3));
    // Headless there is no tray, so a later start shows the window rather than hide it out of reach.
    EXPECT_EQ(statusValue(s.out, "window"), "shown");
    // An hour's interval (a coarse timer may fire up to 5 % late).
    const QString next = statusValue(s.out, "next change in");
    ASSERT_TRUE(next.endsWith(" s")) << next.toStdString();
    const int seconds = next.chopped(2).toInt();
    EXPECT_GT(seconds, 3500);
    EXPECT_LE(seconds, 3780);

    EXPECT_EQ(run({"--quit"}).exitCode, 0);
    ASSERT_TRUE(copy->waitForEnd());
    env.reloadRegistry();
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readString("cImg"), picture(3));
}

TEST_F(Commands, PauseResumeAndToggleSwitchChangingAndQuitSavesTheState) {
    {
        // Answers come in the user's language.
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeString("LanguageFileName", env.home() + "/Languages/deutsch.lng");
        k->close();
    }
    auto copy = start();
    EXPECT_EQ(run({"--pause"}).out, "Der Wechsel ist ausgeschaltet.\n");
    EXPECT_EQ(run({"--resume"}).out, "Der Wechsel ist eingeschaltet.\n");
    struct Step {
        const char* option;
        int exitCode;
        const char* changing; // in the status afterwards
    } steps[] = {
        {"--pause", 0, "off"}, {"--pause", 0, "off"}, // already off: nothing to do, not a failure
        {"--next", 1, "off"},                         // changing is off: nothing changes
        {"--toggle", 0, "on"}, {"--resume", 0, "on"}, {"--toggle", 0, "off"},
        {"--resume", 0, "on"}, {"--pause", 0, "off"},
    };
    for (const Step& st : steps) {
        const ProgramRun r = run({st.option});
        EXPECT_EQ(r.exitCode, st.exitCode) << st.option << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE((r.out + r.err).trimmed().isEmpty()) << st.option;
        EXPECT_EQ(statusValue(run({"--status"}).out, "changing"), st.changing) << st.option;
    }
    EXPECT_EQ(statusValue(run({"--status"}).out, "picture"),
              picture(1)); // the refused --next changed nothing

    // --quit answers once the copy has ended and saved its settings.
    const ProgramRun q = run({"--quit"});
    EXPECT_EQ(q.exitCode, 0) << q.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy->socketPath()));
    ASSERT_TRUE(copy->waitForEnd(5000));
    EXPECT_EQ(copy->exitCode(), 0) << copy->output().toStdString();
    EXPECT_EQ(savedDword("Enabled"), 0u);
    EXPECT_EQ(savedDword("firstrun"), 1u);
    // Nothing runs any more.
    EXPECT_EQ(run({"--status"}).exitCode, 1);
}

TEST_F(Commands, ASecondStartBringsTheWindowForwardAndEnds) {
    // Headless there is no tray, so the window is shown from the start; the hidden copy brought
    // forward is tried on a real X server with a tray.
    auto copy = start();
    const ProgramRun second = run({});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(statusValue(run({"--status"}).out, "window"), "shown");
    // --show does the same, and a shown window stays shown.
    EXPECT_EQ(run({"--show"}).exitCode, 0);
    EXPECT_EQ(statusValue(run({"--status"}).out, "window"), "shown");
    EXPECT_TRUE(copy->running());
}

TEST_F(Commands, OfTwoStartsAtOnceOnlyOneStaysAndTheOtherEndsWell) {
    RunningCopy a(env, program), b(env, program);
    ASSERT_TRUE(WaitFor([&] { return !a.running() || !b.running(); }, 30000));
    RunningCopy& ended = a.running() ? b : a;
    RunningCopy& resident = a.running() ? a : b;
    EXPECT_EQ(ended.exitCode(), 0) << ended.output().toStdString();
    EXPECT_TRUE(resident.waitUntilListening());
    EXPECT_EQ(statusValue(run({"--status"}).out, "window"), "shown");
    EXPECT_EQ(run({"--quit"}).exitCode, 0);
    EXPECT_TRUE(resident.waitForEnd());
}

// What once kept the copy from ever answering: a FIFO read as a picture or as links.ini, an endless
// device as links.ini, more idle connections than the copy may have descriptors.
TEST_F(Commands, OddFilesAndIdleConnectionsNeverKeepTheCopyFromAnswering) {
    const QString fifo = env.home() + "/imgLists/abstract/pipe.jpg";
    const QString links = env.home() + "/links.ini";
    std::vector<int> idle;
    const struct {
        const char* name;
        std::function<void()> before;            // set up before the start
        std::function<void(RunningCopy&)> after; // done to the running copy
    } rows[] = {
        {"a FIFO as the current picture, changed to at the start",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
             env.write(list, QFile::encodeName(fifo) + "?1*1\r\n");
             auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
             k->writeString("cImg", fifo);
             k->writeDword("ilChType", 1);
             k->close();
         },
         {}},
        {"a FIFO as links.ini",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(links).constData(), 0600), 0); },
         {}},
        {"an endless device as links.ini", [&] { ASSERT_TRUE(QFile::link("/dev/zero", links)); }, {}},
        {"1100 idle connections at a limit of 1024 descriptors",
         {},
         [&](RunningCopy& copy) {
             const rlimit limit{1024, 1024};
             ASSERT_EQ(::prlimit(pid_t(copy.process().processId()), RLIMIT_NOFILE, &limit, nullptr), 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             const QByteArray path = QFile::encodeName(copy.socketPath());
             std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
             for (int i = 0; i < 1100; ++i) {
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                 ASSERT_GE(fd, 0);
                 idle.push_back(fd);
                 ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
             }
         }},
    };
    for (const auto& row : rows) {
        SetUp();
        QFile::remove(fifo);
        QFile::remove(links);
        if (row.before)
            row.before();
        auto copy = start();
        if (row.after)
            row.after(*copy);
        const ProgramRun s = run({"--status"});
        EXPECT_EQ(s.exitCode, 0) << row.name << ": " << s.err.toStdString() << copy->output().toStdString();
        EXPECT_EQ(statusValue(s.out, "mode"), "image lists") << row.name;
        for (int fd : idle)
            ::close(fd);
        idle.clear();
        EXPECT_EQ(run({"--quit"}).exitCode, 0) << row.name;
        EXPECT_TRUE(copy->waitForEnd()) << row.name;
    }
}

TEST_F(Commands, WithNoRunningCopyCommandsSaySoAndShowStartsTheProgram) {
    for (const char* option : {"--next", "--pause", "--resume", "--toggle", "--quit", "--status"}) {
        const ProgramRun r = run({option});
        EXPECT_EQ(r.exitCode, 1) << option;
        EXPECT_TRUE(r.err.contains("not running")) << option << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << option;
    }
    // None of them started a copy or changed a setting.
    EXPECT_FALSE(QFileInfo::exists(env.runtime() + "/driftwall/socket"));
    EXPECT_EQ(savedDword("Enabled"), std::nullopt);

    auto copy = start({"--show"});
    EXPECT_EQ(statusValue(run({"--status"}).out, "window"), "shown");
    EXPECT_EQ(run({"--quit"}).exitCode, 0);
    EXPECT_TRUE(copy->waitForEnd());
}

TEST_F(Commands, HelpAndVersionNeedNoDisplayAndBadCommandLinesGetTheUsage) {
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(v);
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun r = RunProgram(program, {option}, noDisplay);
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_TRUE(r.out.startsWith("Usage: driftwall")) << r.out.toStdString();
        for (const char* o : {"--next", "--pause", "--resume", "--toggle", "--show", "--quit", "--status"})
            EXPECT_TRUE(r.out.contains(o)) << o;
    }
    for (const char* option : {"--version", "-v"}) {
        const ProgramRun r = RunProgram(program, {option}, noDisplay);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "Driftwall " DRIFTWALL_VERSION "\n");
    }
    const QStringList bad[] = {{"--bogus"},           {"-x"},       {"picture.jpg"},
                               {"--next", "--pause"}, {"--next=3"}, {"--status", "extra"}};
    for (const QStringList& args : bad) {
        const ProgramRun r = RunProgram(program, args, noDisplay);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("driftwall: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Usage: driftwall")) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A bad command line reaches no running copy.
    auto copy = start();
    EXPECT_EQ(run({"--quit", "--bogus"}).exitCode, 2);
    EXPECT_TRUE(copy->running());
}

namespace {

// Runs `body` in a child process that has become the user nobody; its exit status comes back.
int asNobody(const std::function<int()>& body) {
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        return -2;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(Commands, AnotherUsersCommandsAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root here";
    auto copy = start();
    const QByteArray socketPath = QFile::encodeName(copy->socketPath());
    // The other user may pass through the test's folder to reach the program, nothing more.
    ::chmod(QFile::encodeName(env.root()).constData(), 0711);

    // The other user's own program: it finds a runtime folder that is not its own and sends nothing.
    const ProgramRun r =
        RunProgram("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program, "--quit"});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("driftwall: ")) << r.err.toStdString();

    // Even with the folders opened to everybody (a careless system), the copy checks who connects.
    ::chmod(QFile::encodeName(env.runtime()).constData(), 0755);
    ::chmod(QFile::encodeName(env.runtime() + "/driftwall").constData(), 0755);
    ::chmod(socketPath.constData(), 0777);
    const int answered = asNobody([&] {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return 10 + (errno == EACCES ? 1 : 0);
        const char line[] = "quit\n";
        if (::send(s, line, sizeof line - 1, MSG_NOSIGNAL) < 0)
            return 0; // cut off already
        char buf[64];
        const ssize_t got = ::read(s, buf, sizeof buf);
        return got > 0 ? 1 : 0;
    });
    EXPECT_EQ(answered, 0) << "the copy answered another user (or the connection could not be tried)";
    EXPECT_TRUE(copy->running());
    ::chmod(QFile::encodeName(env.runtime()).constData(), 0700);
    ::chmod(QFile::encodeName(env.runtime() + "/driftwall").constData(), 0700);
    ::chmod(QFile::encodeName(env.root()).constData(), 0700);
    // The copy still serves its own user.
    EXPECT_EQ(statusValue(run({"--status"}).out, "changing"), "on");
}

namespace {

// A process that holds the lock and serves the socket of `folder` as a running copy would, answering
// every command with success, and then becomes the user nobody. `chownSocket`: the socket file is
// nobody's, but the connection carries our credentials (listening began before the change of user);
// otherwise the file is ours and the connection carries nobody's. Each case meets one check alone.
pid_t startImpostor(const QString& folder, bool chownSocket) {
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        return -1;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const QByteArray lockPath = QFile::encodeName(folder + "/lock");
    const QByteArray socketPath = QFile::encodeName(folder + "/socket");
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            ::_exit(101);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
        ::unlink(socketPath.constData());
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            (chownSocket && ::listen(s, 8) != 0))
            ::_exit(102);
        if (chownSocket && ::lchown(socketPath.constData(), uid, gid) != 0)
            ::_exit(103);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(104);
        // The listener's credentials (those of its listen call) are the ones a connecting peer sees.
        if (!chownSocket && ::listen(s, 8) != 0)
            ::_exit(105);
        (void)!::write(ready[1], "r", 1);
        ::close(ready[1]);
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            if (c < 0)
                continue;
            char buf[256];
            (void)!::read(c, buf, sizeof buf);
            const char answer[] = "0\nhijacked\n";
            (void)!::write(c, answer, sizeof answer - 1);
            ::close(c);
        }
    }
    ::close(ready[1]);
    char r = 0;
    const bool ok = ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    if (!ok) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

TEST_F(Commands, ASocketOfAnotherUserGetsNoCommand) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root here";
    const QString folder = env.runtime() + "/driftwall";
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The socket file of another user; a socket file of ours served by another user.
    for (bool chownSocket : {true, false}) {
        const pid_t impostor = startImpostor(folder, chownSocket);
        ASSERT_GT(impostor, 0);
        const ProgramRun r = run({"--status"});
        ::kill(impostor, SIGKILL);
        ::waitpid(impostor, nullptr, 0);
        EXPECT_EQ(r.exitCode, 1) << chownSocket;
        EXPECT_FALSE(r.out.contains("hijacked")) << chownSocket;
        EXPECT_TRUE(r.err.contains("another user")) << chownSocket << r.err.toStdString();
    }
    // A runtime folder that belongs to another user is not used at all.
    const passwd* pw = ::getpwnam("nobody");
    ASSERT_TRUE(pw);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), pw->pw_uid, pw->pw_gid), 0);
    const ProgramRun r = run({"--status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("another user")) << r.err.toStdString();
    // Nor does a start become the running copy there.
    const ProgramRun start = run({});
    EXPECT_NE(start.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "/socket"));
}
