/*
 * Keeps one running copy per user and passes later commands to it. A file lock in a private folder
 * decides who is the running copy, and a socket beside it carries the commands.
 * HandOverToRunningCopy either gains the lock, which makes the caller the running copy, or sends
 * one line and reads back an exit code, a newline and a text. InstanceServer is the other end:
 * accept admits connections of the same user, and readCommand gives each line to the handler. The
 * lock must be held before listen is called, because listen removes whatever socket it finds.
 */
#include "platform/singleinstance.h"

#include "platform/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace dw {

namespace {

constexpr const char* kSocketName = "socket";
constexpr const char* kLockName = "lock";

// Returns an empty text when the folder can be used. The callers fill st with lstat, so a symbolic
// link fails the first test even when it points to a folder. The mode test refuses any right for
// group or others: 0750 & 077 leaves 050.
QString folderProblem(const QString& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return QString("%1 is not a folder; Driftwall keeps its socket there.").arg(folder);
    if (st.st_uid != ::getuid())
        return QString("The folder %1 belongs to another user; Driftwall does not use it.").arg(folder);
    if (st.st_mode & 077)
        return QString("The folder %1 is open to other users; Driftwall does not use it.").arg(folder);
    return {};
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Tries three places in order: the runtime folder, a per-user name in the temporary folder such as
// /tmp/driftwall-1000, and the cache folder. The last is used only when the second name is taken
// by something unusable; problem and refused then tell the caller why and which path.
InstanceFolderChoice ChooseInstanceFolder() {
    InstanceFolderChoice c;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute()) {
        c.folder = runtime + "/driftwall";
        return c;
    }
    const QString shared = QString("%1/driftwall-%2").arg(QDir::tempPath()).arg(::getuid());
    struct stat st {};
    if (::lstat(QFile::encodeName(shared).constData(), &st) != 0) {
        c.folder = shared; // made by us, for us, when the lock is taken
        return c;
    }
    // Our own folder that is merely open to others is mended when the lock is taken.
    const bool mendable = S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    c.problem = mendable ? QString() : folderProblem(shared, st);
    if (c.problem.isEmpty()) {
        c.folder = shared;
        return c;
    }
    c.refused = shared;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QFileInfo(cache).isAbsolute())
        cache = QDir::homePath() + "/.cache";
    // PrepareInstanceFolder makes only the last level with mkdir, so the levels above "instance"
    // must exist by then.
    QDir().mkpath(cache + "/driftwall");
    c.folder = cache + "/driftwall/instance";
    return c;
}

QString InstanceFolder() {
    return ChooseInstanceFolder().folder;
}

QString CheckInstanceFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return QString("Cannot use the folder %1: %2").arg(folder, systemErrorText(errno));
    return folderProblem(folder, st);
}

// Unlike CheckInstanceFolder, this creates and mends. An existing folder is no error for mkdir,
// because the checks below decide whether it will do.
QString PrepareInstanceFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString("Cannot make the folder %1: %2").arg(folder, systemErrorText(errno));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return QString("Cannot use the folder %1: %2").arg(folder, systemErrorText(errno));
    // Our own folder with loose permissions is mended; anything else is left alone.
    if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077)) {
        // The local copy of the mode is corrected as well, or folderProblem would still refuse the
        // folder just mended.
        if (::chmod(native.constData(), 0700) == 0)
            st.st_mode &= ~mode_t(077);
    }
    return folderProblem(folder, st);
}

InstanceLock::~InstanceLock() {
    release();
}

// Closing the descriptor gives up the lock, and the system does the same when the process dies.
// The lock file itself stays, since its presence means nothing.
void InstanceLock::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// There are three outcomes: true when the lock is held, false with an empty error when another
// copy holds it, and false with a text when something failed. HandOverToRunningCopy relies on the
// difference to choose between asking again and giving up.
bool InstanceLock::tryLock(const QString& folder, QString* error) {
    if (error)
        error->clear();
    if (fd_ >= 0)
        return true;
    const QString problem = PrepareInstanceFolder(folder);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    const QString path = folder + '/' + kLockName;
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock after this copy has ended.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = QString("Cannot open %1: %2").arg(path, systemErrorText(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept because close may change errno.
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && error)
            *error = QString("Cannot lock %1: %2").arg(path, systemErrorText(err));
        return false;
    }
    fd_ = fd;
    return true;
}

// Returns -1 on failure. As uids are unsigned and compared as qint64, -1 never equals a real one,
// so a failed query counts as another user.
qint64 PeerUid(int socketFd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (socketFd < 0 || ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return qint64(cred.uid);
}

HandOverResult HandOverToRunningCopy(const QString& folder, const QByteArray& command, InstanceLock& lock,
                                     int answerTimeoutMs) {
    HandOverResult r;
    const QString socketPath = folder + '/' + kSocketName;
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the zeroed addr supplies. With the 108 bytes
    // of Linux, 107 still fit.
    if (size_t(native.size()) >= sizeof addr.sun_path) {
        r.error = QString("The socket path %1 is too long.").arg(socketPath);
        return r;
    }
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));

    QElapsedTimer clock;
    // One clock covers both connecting and waiting for the answer, so answerTimeoutMs limits the
    // two together.
    clock.start();
    Fd s;
    for (;;) {
        QString error;
        // The lock is tried again on each round. If the other copy ends meanwhile, this one takes
        // its place and returns with the lock held.
        if (lock.tryLock(folder, &error)) {
            r.status = HandOverResult::NoRunningCopy;
            return r;
        }
        if (!error.isEmpty()) {
            r.error = error;
            return r;
        }
        // Another copy holds the lock: it is starting, running or ending.
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
                r.error = QString("The socket %1 belongs to another user; nothing was sent.").arg(socketPath);
                return r;
            }
            s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s.fd < 0) {
                r.error = QString("Cannot make a socket: %1").arg(systemErrorText(errno));
                return r;
            }
            if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                break;
            ::close(s.fd);
            // Reset so that the destructor of Fd does not close the same number a second time.
            s.fd = -1;
        }
        if (clock.elapsed() > answerTimeoutMs) {
            r.error = QString("The running copy of Driftwall does not answer.");
            return r;
        }
        // The copy that holds the lock is not listening yet (or any more): ask again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    // The check on the socket file tells who owns the name; this one tells who is really at the
    // other end, and it comes before anything is sent.
    if (PeerUid(s.fd) != qint64(::getuid())) {
        r.error = QString("The socket %1 is served by another user; nothing was sent.").arg(socketPath);
        return r;
    }
    // The newline ends the command for readCommand, so the command must not contain one itself.
    const QByteArray line = command + '\n';
    if (::send(s.fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size()) {
        r.error = QString("Cannot send to the running copy: %1").arg(systemErrorText(errno));
        return r;
    }
    QByteArray answer;
    for (;;) {
        const qint64 left = answerTimeoutMs - clock.elapsed();
        if (left <= 0) {
            r.error = QString("The running copy of Driftwall does not answer.");
            return r;
        }
        pollfd p{s.fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        // On a timeout the check at the top of the loop ends the wait.
        if (n <= 0)
            continue;
        char buf[4096];
        const ssize_t got = ::read(s.fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // The answer is complete only when the other side closes, so a connection that is held
        // open keeps the sender waiting here.
        if (got <= 0)
            break;
        answer.append(buf, int(got));
    }
    const int nl = answer.indexOf('\n');
    bool ok = false;
    // "3\nBusy\n" has its newline at 1 and gives code 3 and the text "Busy\n". No answer at all
    // gives -1 and leaves ok false, which is how a connection dropped by the server shows up here.
    const int code = nl > 0 ? answer.left(nl).toInt(&ok) : 0;
    if (!ok) {
        r.error = QString("The running copy of Driftwall refused the command.");
        return r;
    }
    r.status = HandOverResult::Delivered;
    r.exitCode = code;
    r.text = answer.mid(nl + 1);
    return r;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (notifier_)
            notifier_->setEnabled(true);
        // Called directly so that queued senders are served at once; a further failure sets the
        // timer again.
        accept();
    });
}

InstanceServer::~InstanceServer() {
    // Held connections close here, after the program's own end has run.
    stopListening();
}

QString InstanceServer::socketPath() const {
    return path_;
}

bool InstanceServer::listen(const QString& folder, QString* error) {
    stopListening();
    const QString path = folder + '/' + kSocketName;
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto failed = [&](const QString& why) {
        if (error)
            *error = QString("Cannot listen on %1: %2").arg(path, why);
        stopListening();
        return false;
    };
    if (size_t(native.size()) >= sizeof addr.sun_path)
        return failed(QString("the path is too long."));
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ::unlink(native.constData());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return failed(systemErrorText(errno));
    // Only this user may connect; the folder around it is private as well.
    const mode_t mask = ::umask(077);
    const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int bindErr = errno;
    ::umask(mask);
    if (bound != 0)
        return failed(systemErrorText(bindErr));
    path_ = path;
    if (::listen(listenFd_, SOMAXCONN) != 0)
        return failed(systemErrorText(errno));
    notifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceServer::accept);
    backOffMs_ = 0;
    return true;
}

// Can be called repeatedly: the socket file is removed only while a descriptor is open.
// Connections already accepted are children of this object and are not closed here.
void InstanceServer::stopListening() {
    retry_.stop();
    // The notifier must go before the descriptor it watches is closed.
    delete notifier_;
    notifier_ = nullptr;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(QFile::encodeName(path_).constData());
    }
}

// Takes every waiting connection until accept4 reports EAGAIN. The condition is tested each time
// because a handler run from readCommand may stop the listening.
void InstanceServer::accept() {
    while (listenFd_ >= 0) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                backOffMs_ = 0;
                return;
            }
            // Out of descriptors or memory: the waiting senders stay queued until some are free
            // again. The server itself is never given up while the program runs.
            const int err = errno;
            // The delay doubles with each failure in a row up to kLastBackOffMs, and goes back to
            // zero once the queue has been emptied.
            backOffMs_ = backOffMs_ == 0 ? kFirstBackOffMs : std::min(backOffMs_ * 2, kLastBackOffMs);
            // The listening socket stays readable while senders wait, so an enabled notifier would
            // fire without pause.
            notifier_->setEnabled(false);
            retry_.start(backOffMs_);
            emit acceptFailed(err);
            return;
        }
        const qint64 uid = PeerUid(fd);
        if (uid != qint64(::getuid())) {
            ::close(fd);
            emit refused(uid);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        // Connections that have not sent their command yet are few: past the bound the oldest
        // goes, so idle connections cannot use up the program's descriptors.
        waiting_.removeIf(
            [](const QPointer<QLocalSocket>& w) { return !w || w->property("answered").toBool(); });
        while (waiting_.size() >= kMaxWaitingConnections) {
            if (QLocalSocket* oldest = waiting_.takeFirst())
                oldest->abort();
        }
        waiting_.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommand(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that never finishes its line does not keep a connection for ever.
        QTimer::singleShot(kCommandTimeoutMs, socket, [socket] {
            if (!socket->property("answered").toBool())
                socket->abort();
        });
        readCommand(socket);
    }
}

// Runs on each readyRead, so a command may arrive in pieces: without a newline it returns and
// leaves the bytes in the buffer for the next call.
void InstanceServer::readCommand(QLocalSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    // A line longer than the bound is refused whole: its first part is not a command either.
    const qsizetype end = socket->peek(kMaxCommandBytes).indexOf('\n');
    if (end < 0) {
        if (socket->bytesAvailable() >= kMaxCommandBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->read(end + 1).trimmed();
    // Set before the handler runs, so that data arriving meanwhile cannot start a second command
    // and neither the timer nor the waiting bound aborts this connection.
    socket->setProperty("answered", true);
    Answer a;
    if (handler_)
        a = handler_(line);
    else
        a = {1, "Driftwall is still starting.\n", false};
    socket->write(QByteArray::number(a.exitCode) + '\n' + a.text);
    socket->flush();
    // The sender reads until the connection closes. A held one stays open until this object is
    // destroyed, which tells the sender that the program has ended.
    if (!a.holdUntilEnd)
        socket->disconnectFromServer();
}

} // namespace dw
