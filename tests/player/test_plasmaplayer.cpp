// The real frame player of our Plasma wallpaper, driven as that wallpaper drives it: its socket
// (the size, the shared buffer, a frame and its answer) and its input words. A page whose renderer
// dies, is too busy or grows too big is loaded again once, then the player says it stopped.
#include "player/rendererhealth.h"
#include "tests/player/playertest.h"
#include "tests/support/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

const QSize kSize(320, 240);

// The wallpaper's end of the socket: takes each frame, notes a pixel of it and answers.
class Wallpaper {
public:
    ~Wallpaper() {
        if (map_)
            ::munmap(map_, mapSize_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connectTo(const QString& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(std::exchange(fd_, -1));
            return false;
        }
        return resize(kSize);
    }
    bool resize(QSize to) {
        size_ = to;
        return say(QString("size %1 %2\n").arg(to.width()).arg(to.height()).toLatin1());
    }
    // Reads what came; false once the player is gone.
    bool serve() {
        char data[256];
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{data, sizeof data};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (cmsghdr* c = CMSG_FIRSTHDR(&m); c && c->cmsg_type == SCM_RIGHTS) {
            int buffer = -1;
            std::memcpy(&buffer, CMSG_DATA(c), sizeof buffer);
            if (map_)
                ::munmap(map_, mapSize_);
            mapSize_ = size_t(size_.width()) * 4 * size_t(size_.height());
            ++buffers;
            map_ = static_cast<uchar*>(::mmap(nullptr, mapSize_, PROT_READ, MAP_SHARED, buffer, 0));
            ::close(buffer);
        }
        input_.append(data, int(n));
        for (qsizetype nl; (nl = input_.indexOf('\n')) >= 0;) {
            const QByteArray line = input_.left(nl);
            input_.remove(0, nl + 1);
            if (line == "frame" && map_ && map_ != MAP_FAILED) {
                ++frames;
                last = QColor::fromRgb(reinterpret_cast<const QRgb*>(map_)[10 * size_.width() + 10]);
                say("done\n");
            }
        }
        return true;
    }
    int frames = 0;
    int buffers = 0;
    QColor last;

private:
    bool say(const QByteArray& line) {
        return ::send(fd_, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
    }
    int fd_ = -1;
    QSize size_;
    uchar* map_ = nullptr;
    size_t mapSize_ = 0;
    QByteArray input_;
};

class PlasmaPlayerTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        program = qEnvironmentVariable("DRIFTWALL_STAGE") + "/driftwall-plasma";
        if (!QFileInfo(program).isExecutable())
            GTEST_SKIP() << "the Plasma frame player is not staged (DRIFTWALL_STAGE)";
    }
    QString writePage(const QString& folder, const QByteArray& script) {
        QDir().mkpath(env.path(folder));
        QFile page(env.path(folder + "/index.htm"));
        EXPECT_TRUE(page.open(QIODevice::WriteOnly));
        // A box that moves: a page that plays draws frame after frame.
        page.write("<html><style>@keyframes m { from { left: 0 } to { left: 200px } }</style>"
                   "<body style='margin:0;background:#c81e1e'><div style='position:absolute;top:100px;"
                   "width:40px;height:40px;background:#00f;animation:m 1s linear infinite alternate'></div>"
                   "<script>" +
                   script + "</script></body></html>");
        return page.fileName();
    }
    QString program;
};

} // namespace

TEST_F(PlasmaPlayerTest, APageThatDiesIsLoadedAgainOnceThenThePlayerSaysItStopped) {
    RendererHealth small;
    small.busyShare = 0.5;
    small.checkMs = 200;
    // Each row's page breaks one rule, and only the small limits the program sends: busy for 8 s
    // at a time (the default span is 30 s), 640 MB at most (the default limit is 1 GB).
    const struct {
        const char* name;
        const char* script;
        int busyMs;
        qint64 memoryBytes;
        bool kill; // its renderer killed from outside, as the system's memory killer would
    } cases[] = {
        {"killed from outside", "", 30000, qint64(1) << 30, true},
        {"a script that keeps a core busy",
         "setTimeout(function () { var end = Date.now() + 8000; while (Date.now() < end) {} }, 500);", 3000,
         qint64(4) << 30, false},
        {"memory that grows",
         "var keep = []; setInterval(function () { if (keep.length >= 80) return; var a = new Uint8Array(8 "
         "<< 20);"
         " for (var i = 0; i < a.length; i += 4096) a[i] = 1; keep.push(a); }, 50);",
         600000, qint64(384) << 20, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QString("page%1").arg(n++);
        const QString page = writePage(folder, c.script);
        const QString socket = env.path(folder + ".sock");
        RendererHealth h = small;
        h.busyMs = c.busyMs;
        h.memoryBytes = c.memoryBytes;
        QProcess player;
        player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player.start(program, {socket, page, env.path(folder)});
        ASSERT_TRUE(player.waitForStarted(10000));
        player.write("health " + h.toWords() + '\n');
        QByteArray said;
        const auto heard = [&](const QByteArray& word) {
            said += player.readAllStandardOutput();
            return said.split('\n').contains(word);
        };
        Wallpaper wallpaper;
        ASSERT_TRUE(WaitUntil([&] { return wallpaper.connectTo(socket); })) << "the player listens";

        // The renderers one after the other, and the frames the wallpaper had taken when each came.
        QList<QSet<int>> seen;
        QList<int> framesAt;
        bool stoppedFirst = false;
        const bool stopped = WaitUntil(
            [&] {
                if (!wallpaper.serve())
                    return true;
                const QSet<int> now = RenderersBelow(player.processId());
                if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now)) {
                    seen << now;
                    framesAt << wallpaper.frames;
                }
                // Killed once it has drawn, twice.
                if (c.kill && !now.isEmpty() && seen.size() <= 2 && wallpaper.frames > framesAt.last())
                    for (int pid : now)
                        ::kill(pid_t(pid), SIGKILL);
                if (heard("stopped")) {
                    stoppedFirst = seen.size() < 2;
                    return true;
                }
                return false;
            },
            90000);
        ASSERT_TRUE(stopped) << "not stopped; " << seen.size() << " sets of renderers";
        EXPECT_TRUE(heard("shown")) << "a frame reached the wallpaper";
        EXPECT_FALSE(stoppedFirst) << "stopped at the first death";
        ASSERT_GE(seen.size(), 2) << "loaded again";
        EXPECT_FALSE(seen.first().intersects(seen.last())) << "in a renderer of its own";
        EXPECT_TRUE(SameColour(wallpaper.last, QColor(200, 30, 30))) << wallpaper.last.name().toStdString();
        if (c.kill) {
            EXPECT_GT(wallpaper.frames, framesAt.value(1, wallpaper.frames)) << "the page loaded again plays";
        }
        // Its pages are gone; the program ends the player, which keeps the last frame till then.
        EXPECT_TRUE(WaitUntil([&] { return RenderersBelow(player.processId()).isEmpty(); }));
        // Still there for the wallpaper, which gets a buffer for its new size and no page.
        const int buffers = wallpaper.buffers;
        ASSERT_TRUE(wallpaper.resize(kSize / 2));
        EXPECT_TRUE(WaitUntil([&] { return !wallpaper.serve() || wallpaper.buffers > buffers; }))
            << "the player went";
        EXPECT_EQ(player.state(), QProcess::Running);
        player.closeWriteChannel();
        ASSERT_TRUE(player.waitForFinished(20000));
        EXPECT_EQ(player.exitCode(), 0);
    }
}
