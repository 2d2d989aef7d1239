/*
 * Runs a dbus-daemon and, on it, one python process for each mocked service. The constructor
 * either fills skip_ or puts the daemon's address into the environment, where the mocks and the
 * tested program find it. start() and stop() return after the bus itself confirms that the name
 * came or went, and set() talks to a running mock over the same connection. The destructor undoes
 * this in reverse order.
 */
#include "tests/support/standinbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

namespace dw::test {

namespace {

// The system's own python: dbusmock and python3-dbus are Debian packages.
const char* const kPython = "/usr/bin/python3";

// Serves events until the name has (or has lost) an owner, at most `ms`.
bool waitForName(const QDBusConnection& bus, const QString& name, bool owned, int ms = 20000) {
    auto has = [&] {
        return bus.interface()->isServiceRegistered(name).value() == owned;
    };
    if (has())
        return true;
    // The watcher is in place before the name is checked a second time. A change between the first
    // check and the watcher would otherwise go unseen, and the loop would run its full time.
    QDBusServiceWatcher w(name, bus,
                          owned ? QDBusServiceWatcher::WatchForRegistration
                                : QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&w, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QObject::connect(&w, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!has())
        loop.exec();
    // The loop ends on a signal or on the timer, so the bus is asked once more which it was.
    return has();
}

} // namespace

StandInSystemBus::StandInSystemBus() {
    if (!QFileInfo::exists("/usr/bin/dbus-daemon")) {
        skip_ = "dbus-daemon is not installed";
        return;
    }
    QProcess probe;
    probe.start(kPython, {"-c", "import dbusmock"});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        skip_ = "python3-dbusmock is not installed (scripts/deps.sh installs it)";
        return;
    }
    daemon_ = std::make_unique<QProcess>();
    // --nofork keeps the daemon our direct child, so terminate() reaches it. --print-address=1
    // puts its address on standard output as one line.
    daemon_->start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QDeadlineTimer deadline(20000);
    // Waits for a complete line; the loop also ends when the daemon exits or the shared 20 seconds
    // are used up, which leaves the address empty.
    while (!daemon_->canReadLine() && daemon_->waitForReadyRead(int(deadline.remainingTime())))
        ;
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    if (address_.isEmpty()) {
        skip_ = "dbus-daemon did not start: " + QString::fromLocal8Bit(daemon_->readAllStandardError());
        return;
    }
    // Saved after the last early return, so a filled address_ tells the destructor that the
    // variable was changed.
    hadAddress_ = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    savedAddress_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    // Qt keeps connections by name for the whole process, so a second bus in the same test program
    // needs a name of its own.
    static int serial = 0;
    connectionName_ = QString("stand-in-system-bus-%1").arg(++serial);
}

StandInSystemBus::~StandInSystemBus() {
    // The mocks end while their bus is still there; then our connection closes, and the daemon
    // goes last.
    for (auto& [name, p] : mocks_) {
        p->terminate();
        p->waitForFinished(10000);
    }
    mocks_.clear();
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_) {
        daemon_->terminate();
        daemon_->waitForFinished(10000);
    }
    if (!address_.isEmpty()) {
        // A variable that was set but empty is restored as empty, not removed.
        if (hadAddress_)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

QDBusConnection StandInSystemBus::connection() const {
    // Qt returns the existing connection when the name is already known, so repeated calls share
    // one.
    return QDBusConnection::connectToBus(address_, connectionName_);
}

bool StandInSystemBus::start(const QString& templateName, const QString& busName,
                             const QJsonObject& parameters) {
    if (!skip_.isEmpty())
        return false;
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --system makes dbusmock join the bus named by DBUS_SYSTEM_BUS_ADDRESS, which is our daemon.
    QStringList args{"-m", "dbusmock", "--system", "--template", templateName};
    if (!parameters.isEmpty())
        args << "--parameters" << QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
    p->start(kPython, args);
    if (!p->waitForStarted(10000))
        return false;
    // Stored before the wait, so the destructor ends the mock even when its name never appears.
    mocks_.emplace_back(busName, std::move(p));
    return waitForName(connection(), busName, true);
}

bool StandInSystemBus::stop(const QString& busName) {
    for (auto it = mocks_.begin(); it != mocks_.end(); ++it) {
        if (it->first != busName)
            continue;
        it->second->terminate();
        it->second->waitForFinished(10000);
        // Erasing makes the iterator invalid, so the function returns from inside the loop.
        mocks_.erase(it);
        return waitForName(connection(), busName, false);
    }
    return false;
}

bool StandInSystemBus::set(const QString& busName, const QString& path, const QString& interface,
                           const QString& property, const QVariant& value) {
    QDBusMessage m = QDBusMessage::createMethodCall(busName, path, "org.freedesktop.DBus.Properties", "Set");
    // Set takes its value as a D-Bus variant, hence the QDBusVariant wrapper; a bare value would
    // give the call another signature.
    m << interface << property << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage r = connection().call(m, QDBus::Block, 10000);
    // An error reply and a timeout after 10 seconds both come back as an error message, so both
    // give false.
    return r.type() == QDBusMessage::ReplyMessage;
}

} // namespace dw::test
