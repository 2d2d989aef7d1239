#pragma once

#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace dw::test {

// A private bus of the test's own (dbus-daemon) where python3-dbusmock's templates stand in for the
// system's daemons: this machine has no battery and no power profiles. Its address goes where the
// program looks for the system bus (DBUS_SYSTEM_BUS_ADDRESS) while it lives.
class StandInSystemBus {
public:
    StandInSystemBus();
    ~StandInSystemBus();
    StandInSystemBus(const StandInSystemBus&) = delete;
    StandInSystemBus& operator=(const StandInSystemBus&) = delete;

    // Why the bus or dbusmock cannot be used here; empty when they can.
    QString skipReason() const { return skip_; }
    QString address() const { return address_; }
    QDBusConnection connection() const;

    // Starts a dbusmock template ("upower", "power_profiles_daemon") with its parameters and waits
    // until its name is on the bus.
    bool start(const QString& templateName, const QString& busName, const QJsonObject& parameters = {});
    // Ends the template that owns `busName` and waits until the name is gone.
    bool stop(const QString& busName);
    // Sets a property as the daemon would, with its PropertiesChanged signal.
    bool set(const QString& busName, const QString& path, const QString& interface, const QString& property,
             const QVariant& value);

private:
    QString skip_;
    QString address_;
    QString connectionName_;
    QByteArray savedAddress_;
    bool hadAddress_ = false;
    std::unique_ptr<QProcess> daemon_;
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> mocks_;
};

} // namespace dw::test
