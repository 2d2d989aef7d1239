// The command socket of the running copy: whatever a sender writes, the server answers one bounded
// line with the handler's reply or closes without one, and goes on listening for the next sender.
// The command words map to commands and back.

#include "fuzz/fuzzing.h"
#include "platform/singleinstance.h"
#include "scheduler/remotecontrol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Served {
    QCoreApplication* app;
    dw::InstanceServer* server;
    QByteArray lastWord;
    int calls = 0;
};

Served& served() {
    static Served s = [] {
        static int argc = 1;
        static char name[] = "fuzz_commands";
        static char* argv[] = {name, nullptr};
        Served out{new QCoreApplication(argc, argv), new dw::InstanceServer, {}, 0};
        const QString folder = dw::fuzz::freshFolder("commands");
        QString error;
        if (!out.server->listen(folder, &error))
            std::abort();
        return out;
    }();
    static bool handlerSet = false;
    if (!handlerSet) {
        s.server->setHandler([](const QByteArray& word) {
            served().lastWord = word;
            ++served().calls;
            const std::optional<dw::Command> c = dw::CommandFromWord(word);
            if (c)
                DW_FUZZ_CHECK(dw::CommandWord(*c) == word);
            return dw::InstanceServer::Answer{c ? 0 : 2, "ok\n", false};
        });
        handlerSet = true;
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Served& s = served();
    const QByteArray sent = dw::fuzz::bytesOf(data, size);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(s.server->socketPath());
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    DW_FUZZ_CHECK(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    // Senders write at most a short line; a longer one is cut off by the server.
    const QByteArray chunk = sent.left(4096);
    DW_FUZZ_CHECK(::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) == chunk.size());
    ::shutdown(fd, SHUT_WR);
    const int before = s.calls;
    QByteArray answer;
    bool closed = false;
    const QDeadlineTimer deadline(10000);
    while (!closed && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            closed = true;
        else
            answer.append(buf, int(n));
    }
    ::close(fd);
    DW_FUZZ_CHECK(closed); // never left hanging
    const qsizetype nl = chunk.indexOf('\n');
    const bool aLine = nl >= 0 && nl < dw::InstanceServer::kMaxCommandBytes;
    if (aLine) {
        DW_FUZZ_CHECK(s.calls == before + 1);
        DW_FUZZ_CHECK(s.lastWord == chunk.left(nl).trimmed());
        DW_FUZZ_CHECK(answer.endsWith("\nok\n"));
    } else {
        DW_FUZZ_CHECK(s.calls == before && answer.isEmpty());
    }
    DW_FUZZ_CHECK(QFile::exists(s.server->socketPath()));
    return 0;
}
