#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QLocalSocket;
class QSocketNotifier;

namespace dw {

// One running copy per user. The copy that holds the lock in its private folder is the running
// copy; it listens on a socket beside the lock, and later starts hand their command to it.

// $XDG_RUNTIME_DIR/driftwall, or <temp>/driftwall-<uid> when the session gives no runtime folder
// (<temp> is $TMPDIR, else /tmp). When that one exists but is not ours alone (another user's, open
// to others, a link), $XDG_CACHE_HOME/driftwall/instance instead, a folder under our own home that
// nobody else can have made.
struct InstanceFolderChoice {
    QString folder;
    QString refused; // the shared folder that was passed over, empty when none was
    QString problem; // why it was
};
InstanceFolderChoice ChooseInstanceFolder();
QString InstanceFolder();

// Makes the folder when it is missing. It must be a real folder of this user that nobody else can
// enter; an error text says why it is not, empty when it is fine.
QString PrepareInstanceFolder(const QString& folder);
// The same checks without making or mending anything (the sending side).
QString CheckInstanceFolder(const QString& folder);

// Held for the whole life of the running copy; the system drops it when the process ends, however
// it ends, so a crashed copy never blocks the next start.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process holds the lock now (no other copy runs). False with `error` empty when
    // another copy holds it; with `error` set when the folder or lock cannot be used.
    bool tryLock(const QString& folder, QString* error);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

struct HandOverResult {
    enum Status {
        Delivered,     // the running copy answered: exitCode and text are its answer
        NoRunningCopy, // nobody holds the lock; the caller's lock is now held
        Failed,        // refused or broken: error says why, nothing was done
    };
    Status status = Failed;
    int exitCode = 1;
    QByteArray text;
    QString error;
};

// Sends one command word to the running copy and waits for its answer, which ends when the copy
// closes the connection (after its shutdown, for a command that ends it). When no copy runs, `lock`
// is taken instead. The socket and its folder must belong to this user, and so must the process
// listening on it.
HandOverResult HandOverToRunningCopy(const QString& folder, const QByteArray& command, InstanceLock& lock,
                                     int answerTimeoutMs);

// The running copy's side: accepts connections of this user only, reads one command line each
// (bounded in length and time) and sends the handler's answer back.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int exitCode = 0;
        QByteArray text;
        // The connection stays open until the server ends, so the sender learns when the copy has
        // finished (a command that ends the program).
        bool holdUntilEnd = false;
    };
    using Handler = std::function<Answer(const QByteArray& command)>;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // The caller holds the InstanceLock of `folder`, so a socket left there is stale.
    bool listen(const QString& folder, QString* error);
    // No new connections; held ones stay open until the server ends. The socket file goes.
    void stopListening();
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    QString socketPath() const;

    // Longest command line accepted, and how long a connection may take to send it.
    static constexpr int kMaxCommandBytes = 256;
    static constexpr int kCommandTimeoutMs = 5000;
    // Connections still waiting for their command line; past it the oldest is closed.
    static constexpr int kMaxWaitingConnections = 64;
    // After a failing accept (no descriptors left) the next try waits this long, doubling.
    static constexpr int kFirstBackOffMs = 50;
    static constexpr int kLastBackOffMs = 1000;

signals:
    // A connection of another user was turned away.
    void refused(qint64 peerUid);
    // Accepting failed (`error` is errno, such as EMFILE); the server tries again shortly.
    void acceptFailed(int error);

private:
    void accept();
    void readCommand(QLocalSocket* socket);

    int listenFd_ = -1;
    QString path_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer retry_;
    int backOffMs_ = 0;
    QList<QPointer<QLocalSocket>> waiting_;
    Handler handler_;
};

// The uid of the process at the other end of a connected Unix socket, or -1.
qint64 PeerUid(int socketFd);

} // namespace dw
