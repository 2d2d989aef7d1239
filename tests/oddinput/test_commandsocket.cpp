// The running copy's command socket under abuse: no descriptors left, a crowd of idle connections.
// The server keeps listening and a command that comes later still gets its answer.
#include "platform/singleinstance.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace dw;
using namespace dw::test;

namespace {

class CommandSocket : public EnvTest {
protected:
    void SetUp() override {
        folder = env.runtime() + "/driftwall";
        ASSERT_TRUE(PrepareInstanceFolder(folder).isEmpty());
        server.setHandler([](const QByteArray& word) {
            return InstanceServer::Answer{0, "answer to " + word + '\n', false};
        });
        QString error;
        ASSERT_TRUE(server.listen(folder, &error)) << error.toStdString();
    }
    void TearDown() override {
        for (int fd : clients)
            ::close(fd);
    }

    // A client connected at the system's level: it sits in the server's queue until accepted.
    int connectClient() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(server.socketPath());
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        clients.push_back(fd);
        return fd;
    }

    // Serves events until `fd` has the whole answer (the server closes after it) or 10 s passed.
    QByteArray answerOn(int fd) {
        QByteArray answer;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return answer;
            answer.append(buf, int(n));
        }
        return "(no answer in time) " + answer;
    }

    QString folder;
    InstanceServer server;
    std::vector<int> clients;
};

} // namespace

TEST_F(CommandSocket, AnAcceptWithoutDescriptorsIsSurvivedAndTheCommandAnsweredLater) {
    // Counted before the descriptors run out: nothing may need one while they are gone.
    QList<int> failed;
    QObject::connect(&server, &InstanceServer::acceptFailed, [&](int error) { failed.append(error); });
    const int client = connectClient();
    ASSERT_EQ(::send(client, "status\n", 7, MSG_NOSIGNAL), 7);
    // UBSan checks a call on an object by its type, read through a pipe of its own the first time
    // it meets the type: the server's notifier, met now, needs no descriptor when they are gone.
    for (QSocketNotifier* n : server.findChildren<QSocketNotifier*>())
        n->isEnabled();
    // Every descriptor the process may have is taken, so the server's accept fails.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    // Serves events until the server has failed `n` times, for 5 s at most.
    auto failures = [&](int n) {
        const QDeadlineTimer deadline(5000);
        while (failed.size() < n && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return failed.size() >= n;
    };
    const bool sawFailure = failures(1) && failed.first() == EMFILE;
    // Twice: the first failure did not end the listening.
    const bool sawRetry = sawFailure && failures(2);
    const bool socketStayed = QFileInfo::exists(server.socketPath());
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawRetry);
    EXPECT_TRUE(socketStayed);
    EXPECT_EQ(answerOn(client), QByteArray("0\nanswer to status\n"));
    // And a new sender is served as before.
    const int later = connectClient();
    ASSERT_EQ(::send(later, "next\n", 5, MSG_NOSIGNAL), 5);
    EXPECT_EQ(answerOn(later), QByteArray("0\nanswer to next\n"));
}

TEST_F(CommandSocket, IdleConnectionsAreBoundedAndACommandStillGetsItsAnswer) {
    for (int i = 0; i < 3 * InstanceServer::kMaxWaitingConnections; ++i)
        connectClient();
    const int client = connectClient();
    ASSERT_EQ(::send(client, "status\n", 7, MSG_NOSIGNAL), 7);
    EXPECT_EQ(answerOn(client), QByteArray("0\nanswer to status\n"));
    // What the server holds open for the idle ones stays within its bound.
    EXPECT_LE(server.findChildren<QLocalSocket*>().size(), InstanceServer::kMaxWaitingConnections);
    EXPECT_TRUE(QFileInfo::exists(server.socketPath()));
}

TEST_F(CommandSocket, ALinePastTheBoundIsRefusedWholeNotCutIntoACommand) {
    const int client = connectClient();
    const QByteArray line = "status" + QByteArray(InstanceServer::kMaxCommandBytes, ' ') + "x\n";
    ASSERT_EQ(::send(client, line.constData(), size_t(line.size()), MSG_NOSIGNAL), line.size());
    EXPECT_EQ(answerOn(client), QByteArray());
    const int later = connectClient();
    ASSERT_EQ(::send(later, "status\n", 7, MSG_NOSIGNAL), 7);
    EXPECT_EQ(answerOn(later), QByteArray("0\nanswer to status\n"));
}

// Without a runtime folder the shared temporary folder is used only when it is ours alone; a
// folder there that another user made, or a link, is passed over for one under our own cache.
TEST_F(EnvTest, ASharedInstanceFolderThatIsNotOursAloneIsPassedOverForOneOfOurOwn) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR"),
                     cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(env.path("tmp")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(env.path("cache")));
    const QString shared = env.path(QString("tmp/driftwall-%1").arg(::getuid()));
    const QString own = env.path("cache/driftwall/instance");
    const struct {
        const char* name;
        std::function<bool()> make; // false: cannot be made here
        bool passedOver;
    } rows[] = {
        {"none yet", [] { return true; }, false},
        {"our own, private",
         [&] { return QDir().mkpath(shared) && ::chmod(QFile::encodeName(shared), 0700) == 0; }, false},
        {"our own, open to all (mended)",
         [&] { return QDir().mkpath(shared) && ::chmod(QFile::encodeName(shared), 0777) == 0; }, false},
        {"a link to a folder of ours",
         [&] { return QDir().mkpath(env.path("elsewhere")) && QFile::link(env.path("elsewhere"), shared); },
         true},
        {"another user's",
         [&] {
             return ::getuid() == 0 && QDir().mkpath(shared) &&
                    ::chown(QFile::encodeName(shared), 65534, 65534) == 0;
         },
         true},
    };
    for (const auto& row : rows) {
        QDir(env.path("tmp")).removeRecursively();
        QFile::remove(shared);
        QDir().mkpath(env.path("tmp"));
        if (!row.make()) {
            std::cout << "not made here (needs root): " << row.name << '\n';
            continue;
        }
        const InstanceFolderChoice c = ChooseInstanceFolder();
        EXPECT_EQ(c.folder, row.passedOver ? own : shared) << row.name;
        EXPECT_EQ(c.refused, row.passedOver ? shared : QString()) << row.name;
        EXPECT_EQ(c.problem.isEmpty(), !row.passedOver) << row.name;
        // The folder chosen serves: the lock is taken and the server listens.
        InstanceLock lock;
        QString error;
        EXPECT_TRUE(lock.tryLock(c.folder, &error)) << row.name << ": " << error.toStdString();
        InstanceServer server;
        EXPECT_TRUE(server.listen(c.folder, &error)) << row.name << ": " << error.toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", tmp);
    qputenv("XDG_CACHE_HOME", cache);
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    if (cache.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
}
