/*
 * Keeps the battery state and the active power profile up to date from D-Bus property answers. The
 * constructor subscribes to changes for the entries of kSources, asks for their current values and
 * watches for daemons coming and going. Replies, change signals and lost owners all end in take(),
 * which updates the shared state and emits changed() when something differs. The calls are
 * asynchronous, so the values keep their defaults until replies are delivered through the event
 * loop.
 */
#include "platform/power.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace dw {

namespace {

// One property to follow. Two entries share ActiveProfile, so the interface, not the property
// name, tells their answers apart.
struct Source {
    const char* service;
    const char* path;
    const char* interface;
    const char* property;
};

// power-profiles-daemon moved below UPower's name in version 0.20 and keeps its old name as well.
constexpr Source kSources[] = {
    {"org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile"},
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles", "ActiveProfile"},
};

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

PowerWatcher::PowerWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Without a bus pending_ stays 0: settled() is true from the start and settledChanged() is not
    // emitted.
    if (!bus_.isConnected())
        return;
    auto* owners = new QDBusServiceWatcher(this);
    owners->setConnection(bus_);
    owners->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    for (const Source& s : kSources) {
        owners->addWatchedService(s.service);
        bus_.connect(s.service, s.path, kProperties, "PropertiesChanged", this,
                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        ask(s.service, s.path, s.interface, s.property);
    }
    connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this, &PowerWatcher::onOwnerChanged);
}

void PowerWatcher::ask(const QString& service, const QString& path, const QString& interface,
                       const QString& property) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, kProperties, "Get");
    m << interface << property;
    // An absent daemon is not started for this: the answer would only say what it says anyway.
    m.setAutoStartService(false);
    // Later questions are counted too. After a daemon returns, settled() is false again until its
    // reply, and settledChanged() is emitted once more when the count is back at 0.
    ++pending_;
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, interface, property] {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> r = *w;
        // An error reply is passed on as "not present", so an absent daemon still brings pending_
        // down.
        take(interface, property, r.isValid() ? r.value().variant() : QVariant(), r.isValid());
        if (--pending_ == 0)
            emit settledChanged();
    });
}

void PowerWatcher::take(const QString& interface, const QString& property, const QVariant& value,
                        bool present) {
    const bool batteryBefore = onBattery_;
    const QString profileBefore = profile_;
    if (property == QLatin1String("OnBattery")) {
        onBattery_ = present && value.toBool();
    } else if (property == QLatin1String("ActiveProfile")) {
        // The latest answer wins and its interface is remembered. A failing or leaving name clears
        // the profile only if it supplied it: while the newer interface is in use, an error from
        // net.hadess.PowerProfiles changes nothing.
        if (present) {
            profile_ = value.toString();
            profileFrom_ = interface;
        } else if (profileFrom_ == interface) {
            profile_.clear();
            profileFrom_.clear();
        }
    }
    if (onBattery_ != batteryBefore || profile_ != profileBefore)
        emit changed();
}

void PowerWatcher::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList& invalidated) {
    for (const Source& s : kSources) {
        if (interface != QLatin1String(s.interface))
            continue;
        // The signal either carries the new value or just names the property as invalidated; the
        // second case has to ask again.
        if (changed.contains(s.property))
            take(interface, s.property, changed.value(s.property), true);
        else if (invalidated.contains(s.property))
            ask(s.service, s.path, s.interface, s.property);
    }
}

void PowerWatcher::onOwnerChanged(const QString& service, const QString&, const QString& newOwner) {
    for (const Source& s : kSources) {
        if (service != QLatin1String(s.service))
            continue;
        if (newOwner.isEmpty())
            take(s.interface, s.property, QVariant(), false); // gone: it says nothing any more
        else
            ask(s.service, s.path, s.interface, s.property);
    }
}

} // namespace dw
