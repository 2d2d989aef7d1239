// The health rule of theme pages, shared by the host and the players of other processes: the
// decision from what was read of each renderer, the values as the players' protocols carry them,
// and the look at real processes, which ends the one over the limits.
#include "player/rendererhealth.h"

#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dw;

namespace {

// Ticks of a tenth of a millisecond keep the table's figures readable.
constexpr double kTicksPerMs = 10;

RendererHealth small() {
    RendererHealth h;
    h.busyShare = 0.5;
    h.busyMs = 1000;
    h.memoryBytes = 1000;
    h.againMs = 5000;
    h.checkMs = 100;
    return h;
}

} // namespace

TEST(RendererHealthTest, ARendererIsEndedWhenBusyOverTheWholeSpanOrTooBig) {
    struct Look {
        qint64 at;    // ms
        qint64 ticks; // CPU time so far
        qint64 bytes = 0;
    };
    const struct {
        const char* name;
        std::vector<Look> looks; // of one renderer
        int endedAt;             // the look that ends it, -1 for none
    } cases[] = {
        {"idle", {{0, 0}, {500, 100}, {1000, 200}, {1500, 300}}, -1},
        // Half a core over a whole second: exactly at the limit.
        {"busy for the span", {{0, 0}, {500, 2500}, {1000, 5000}}, 2},
        {"busy, but for less than the span", {{0, 0}, {500, 5000}, {900, 9000}}, -1},
        {"just under the share", {{0, 0}, {1000, 4999}}, -1},
        // A burst long ago is not counted against a page that is quiet now.
        {"a burst, then quiet", {{0, 0}, {400, 4000}, {1400, 4500}, {2400, 4600}, {3400, 4700}}, -1},
        {"quiet, then busy for the span", {{0, 0}, {1000, 100}, {2000, 5200}}, 2},
        {"big at once", {{0, 0, 1001}}, 0},
        {"as big as allowed", {{0, 0, 1000}, {500, 0, 1000}}, -1},
        {"grows past the limit", {{0, 0, 400}, {200, 0, 800}, {400, 0, 1200}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendererWatch watch([] { return std::vector<qint64>{}; });
        watch.setHealth(small());
        int ended = -1;
        for (int i = 0; i < int(c.looks.size()) && ended < 0; ++i) {
            const Look& l = c.looks[size_t(i)];
            if (!watch.judge({{42, l.ticks, l.bytes}}, l.at, kTicksPerMs).empty())
                ended = i;
        }
        EXPECT_EQ(ended, c.endedAt);
    }
}

TEST(RendererHealthTest, ARendererNotLookedAtStartsAfresh) {
    RendererWatch watch([] { return std::vector<qint64>{}; });
    watch.setHealth(small());
    // Busy before its page paused, and busy again after: each stretch alone is too short.
    EXPECT_TRUE(watch.judge({{7, 0, 0}, {8, 0, 0}}, 0, kTicksPerMs).empty());
    EXPECT_TRUE(watch.judge({{7, 4000, 0}, {8, 4000, 0}}, 800, kTicksPerMs).empty());
    EXPECT_TRUE(watch.judge({{8, 4500, 0}}, 900, kTicksPerMs).empty()); // 7 paused
    EXPECT_TRUE(watch.judge({{7, 9000, 0}, {8, 9000, 0}}, 1700, kTicksPerMs) == std::vector<qint64>{8});
    EXPECT_TRUE(watch.judge({{7, 12000, 0}}, 2000, kTicksPerMs).empty());
}

TEST(RendererHealthTest, TheValuesCrossTheProtocolsAndNonsenseIsRefused) {
    RendererHealth h = small();
    h.busyShare = 0.75;
    h.memoryBytes = qint64(3) << 33; // past 32 bits
    RendererHealth back;
    ASSERT_TRUE(RendererHealth::fromJson(h.toJson(), &back));
    EXPECT_EQ(back, h);
    back = {};
    ASSERT_TRUE(RendererHealth::fromWords(h.toWords(), &back)) << h.toWords().constData();
    EXPECT_EQ(back, h);

    const char* const words[] = {"",
                                 "0.5 1000 1000 5000",
                                 "0.5 1000 1000 5000 100 7",
                                 "x 1000 1000 5000 100",
                                 "0 1000 1000 5000 100",
                                 "0.5 0 1000 5000 100",
                                 "0.5 1000 -1 5000 100",
                                 "0.5 1000 1000 -1 100",
                                 "0.5 1000 1000 5000 0",
                                 "nan 1000 1000 5000 100"};
    for (const char* w : words) {
        SCOPED_TRACE(w);
        RendererHealth kept;
        EXPECT_FALSE(RendererHealth::fromWords(w, &kept));
        EXPECT_EQ(kept, RendererHealth()) << "left as it was";
    }
    QJsonObject missing = h.toJson();
    missing.remove("againMs");
    QJsonObject text = h.toJson();
    text["busyMs"] = "1000";
    for (const QJsonObject& o : {missing, text, QJsonObject()}) {
        RendererHealth kept;
        EXPECT_FALSE(RendererHealth::fromJson(o, &kept));
        EXPECT_EQ(kept, RendererHealth());
    }
}

TEST(RendererHealthTest, DyingAgainCountsFromTheLastDeath) {
    const RendererHealth h = small();
    EXPECT_FALSE(h.diesAgain(-1, 0)) << "the first death";
    EXPECT_TRUE(h.diesAgain(1000, 5999));
    EXPECT_FALSE(h.diesAgain(1000, 6000));
}

// Real processes: a shell loop that keeps a core busy and one that holds a large string are
// ended; a sleeping one, looked at all the while, is left alone.
TEST(RendererHealthTest, TheWatchEndsRealProcessesOverTheLimits) {
    const struct {
        const char* name;
        const char* script;
        RendererHealth health;
    } cases[] = {
        {"busy", "while :; do :; done",
         [] {
             RendererHealth h;
             h.busyShare = 0.3; // a loop gets less than a core on a busy machine
             h.busyMs = 1000;
             h.checkMs = 100;
             return h;
         }()},
        {"big", "x=$(head -c 100000000 /dev/zero | tr '\\0' x); echo ready; sleep 60",
         [] {
             RendererHealth h;
             h.busyMs = 600000;
             h.memoryBytes = qint64(64) << 20;
             h.checkMs = 100;
             return h;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess over, idle;
        over.start("sh", {"-c", c.script});
        idle.start("sleep", {"60"});
        ASSERT_TRUE(over.waitForStarted() && idle.waitForStarted());
        RendererWatch watch([&] { return std::vector<qint64>{over.processId(), idle.processId()}; });
        watch.setHealth(c.health);
        watch.start();
        QSignalSpy finished(&over, &QProcess::finished);
        EXPECT_TRUE(finished.wait(30000)) << "not ended";
        watch.stop();
        EXPECT_EQ(over.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(idle.state(), QProcess::Running) << "the idle one was ended too";
        idle.kill();
        idle.waitForFinished();
        over.kill();
        over.waitForFinished();
    }
}
