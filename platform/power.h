#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace dw {

// What the system says about power: whether the machine runs on its battery (UPower) and whether
// the power-saver profile is active (power-profiles-daemon), both on the system bus and followed as
// they change. Where a daemon (or the bus) is missing its answer stays "no".
class PowerWatcher : public QObject {
    Q_OBJECT
public:
    explicit PowerWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    bool onBattery() const { return onBattery_; }
    bool powerSaver() const { return profile_ == QLatin1String("power-saver"); }
    QString profile() const { return profile_; }
    // True once every daemon has answered the first question (or is known to be absent).
    bool settled() const { return pending_ == 0; }

signals:
    void changed();
    void settledChanged();

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    void ask(const QString& service, const QString& path, const QString& interface, const QString& property);
    void take(const QString& interface, const QString& property, const QVariant& value, bool present);

    QDBusConnection bus_;
    bool onBattery_ = false;
    QString profile_;
    QString profileFrom_; // the interface whose profile is in use
    int pending_ = 0;
};

} // namespace dw
