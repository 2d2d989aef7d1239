// The power watcher against a real D-Bus daemon (a private bus of the test's own), with
// python3-dbusmock's UPower and power-profiles-daemon templates standing in for the daemons.
#include "platform/power.h"
#include "tests/support/standinbus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dw;
using namespace dw::test;

namespace {

const QString kUPower = "org.freedesktop.UPower";
const QString kUPowerPath = "/org/freedesktop/UPower";
const QString kProfiles = "net.hadess.PowerProfiles";
const QString kProfilesPath = "/net/hadess/PowerProfiles";

class PowerWatcherStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<StandInSystemBus>();
        if (!bus->skipReason().isEmpty())
            GTEST_SKIP() << bus->skipReason().toStdString();
    }
    // A watcher that has had its first answers.
    std::unique_ptr<PowerWatcher> settledWatcher() {
        auto w = std::make_unique<PowerWatcher>(bus->connection());
        QSignalSpy settled(w.get(), &PowerWatcher::settledChanged);
        if (!w->settled()) {
            EXPECT_TRUE(settled.wait(20000));
        }
        return w;
    }
    // Waits for the watcher to come to `expect`.
    static bool becomes(PowerWatcher& w, const std::function<bool()>& expect) {
        QSignalSpy changed(&w, &PowerWatcher::changed);
        return expect() || (changed.wait(20000) && expect());
    }
    std::unique_ptr<StandInSystemBus> bus;
};

} // namespace

TEST_F(PowerWatcherStandIn, ReadsWhatTheDaemonsSayAtStart) {
    struct Row {
        const char* name;
        const char* templ;
        QString busName;
        QJsonObject parameters;
        bool battery;
        bool saver;
    } rows[] = {
        {"on battery", "upower", kUPower, {{"OnBattery", true}}, true, false},
        {"on mains", "upower", kUPower, {{"OnBattery", false}}, false, false},
        {"power saver", "power_profiles_daemon", kProfiles, {{"ActiveProfile", "power-saver"}}, false, true},
        {"balanced", "power_profiles_daemon", kProfiles, {{"ActiveProfile", "balanced"}}, false, false},
        {"performance", "power_profiles_daemon", kProfiles, {{"ActiveProfile", "performance"}}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(bus->start(r.templ, r.busName, r.parameters));
        auto w = settledWatcher();
        EXPECT_EQ(w->onBattery(), r.battery);
        EXPECT_EQ(w->powerSaver(), r.saver);
        ASSERT_TRUE(bus->stop(r.busName));
    }
}

TEST_F(PowerWatcherStandIn, FollowsTheChangesAndSaysNothingWhereADaemonIsAbsent) {
    // No daemon at all: nothing to say, and nothing waits for an answer.
    auto w = settledWatcher();
    EXPECT_FALSE(w->onBattery());
    EXPECT_FALSE(w->powerSaver());

    // Daemons that start later are heard.
    ASSERT_TRUE(bus->start("upower", kUPower, {{"OnBattery", true}}));
    EXPECT_TRUE(becomes(*w, [&] { return w->onBattery(); }));
    ASSERT_TRUE(bus->start("power_profiles_daemon", kProfiles));
    EXPECT_TRUE(becomes(*w, [&] { return w->profile() == "balanced"; }));
    EXPECT_FALSE(w->powerSaver());

    // Their change signals.
    ASSERT_TRUE(bus->set(kUPower, kUPowerPath, kUPower, "OnBattery", false));
    EXPECT_TRUE(becomes(*w, [&] { return !w->onBattery(); }));
    ASSERT_TRUE(bus->set(kUPower, kUPowerPath, kUPower, "OnBattery", true));
    EXPECT_TRUE(becomes(*w, [&] { return w->onBattery(); }));
    ASSERT_TRUE(bus->set(kProfiles, kProfilesPath, kProfiles, "ActiveProfile", "power-saver"));
    EXPECT_TRUE(becomes(*w, [&] { return w->powerSaver(); }));

    // A daemon that ends says nothing any more.
    ASSERT_TRUE(bus->stop(kUPower));
    EXPECT_TRUE(becomes(*w, [&] { return !w->onBattery(); }));
    ASSERT_TRUE(bus->stop(kProfiles));
    EXPECT_TRUE(becomes(*w, [&] { return !w->powerSaver(); }));
}

TEST(PowerWatcher, WithoutABusSaysNothing) {
    PowerWatcher w(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus"));
    EXPECT_TRUE(w.settled());
    EXPECT_FALSE(w.onBattery());
    EXPECT_FALSE(w.powerSaver());
}
