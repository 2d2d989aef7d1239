// The screen agent on a real X server (Xvfb, started by xsession.sh with two monitors side by
// side): it hears of a change of the screens from the X server, with no timer of its own.

#include "core/resolutionagent.h"
#include "tests/support/testenv.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace dw;
using namespace dw::test;

namespace {

bool xrandr(const QStringList& args) {
    return QProcess::execute("xrandr", args) == 0;
}

} // namespace

TEST_F(EnvTest, TheAgentHearsOfAChangeOfTheScreensFromTheXServer) {
    if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 2)
        GTEST_SKIP() << "needs xsession.sh with DW_XSCREENS of two monitors";
    qunsetenv("DRIFTWALL_SCREEN");
    TRAgent agent;
    QStringList seen;
    agent.ResolutionChanged = [&](TRAgent* sender) {
        seen << sender->ScreenSizeText();
    };
    ASSERT_EQ(agent.ScreenSizeText(), QString("1280x720"));

    // The right-hand monitor goes away, then comes back.
    ASSERT_TRUE(xrandr({"--delmonitor", "dw1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 20000));
    EXPECT_EQ(seen, QStringList({"640x720"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "dw1", "640/0x720/0+640+0", "none"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 20000));
    EXPECT_EQ(seen, QStringList({"640x720", "1280x720"}));
}
