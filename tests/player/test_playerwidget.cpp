/*
 * Drives a real PlayerWidget through the web engine and checks what reaches the screen, the page
 * and the process list, then checks the engine's switch merging as plain text. The widget tests
 * write generated movies into the test environment, hand over their paths and read the result back
 * from grabbed pictures, a load signal or a script run in the page. Page loads, scripts and
 * painting finish later than the call that starts them, so the tests wait on a condition with a
 * time limit before they judge. The Ruffle folder is shared state outside the widget, set before
 * the widget is made and cleared after it is gone.
 */
#include "player/playerwidget.h"
#include "player/themepage.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "tests/support/processes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace dw;
using namespace dw::test;

namespace {

// Gives each test a fresh, visible widget and helpers that turn movies into files and grabbed
// pictures into yes or no.
class PlayerWidgetTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        SetRuffleFolder(StagedRuffle());
        player = std::make_unique<PlayerWidget>();
        player->resize(320, 240);
        player->show();
    }
    // Runs even when SetUp left early; player is then still null and the reset does nothing. The
    // widget goes first, so that no page is alive when the Ruffle folder changes, and clearing the
    // folder keeps one test's choice from reaching the next.
    void TearDown() override {
        player.reset();
        SetRuffleFolder(QString());
    }
    QString movieFile(const QString& name, const SwfMovie& m) {
        env.write(name, m.bytes());
        return env.path(name);
    }
    QImage grab() { return player->grab().toImage(); }
    // Waits until the box colour fills the top left quarter and the background the rest.
    bool shows(QColor background, QColor box, QImage* last = nullptr) {
        bool reached = false;
        // The two sample points are fractions of the picture: at 320 by 240 they are (80, 60),
        // inside the box, and (240, 180), in the background. Both must match in the same picture.
        QImage img = WaitForPicture([this] { return grab(); },
                                    [&](const QImage& i) {
                                        return SameColour(i.pixelColor(i.width() / 4, i.height() / 4), box) &&
                                               SameColour(i.pixelColor(i.width() * 3 / 4, i.height() * 3 / 4),
                                                          background);
                                    },
                                    &reached);
        // Filled on failure too, so that a caller can report the colours that were there instead.
        if (last)
            *last = img;
        return reached;
    }
    std::unique_ptr<PlayerWidget> player;
};

} // namespace

TEST_F(PlayerWidgetTest, PlaysTheMovieAndSwitchesAndStops) {
    EXPECT_EQ(player->page(), nullptr) << "no web engine before the first movie";
    const QString red = movieFile("red.swf", QuarterMovie(QColor(200, 30, 30), QColor(20, 40, 220)));
    player->setMovie(red);
    EXPECT_EQ(player->movie(), red);
    QImage last;
    EXPECT_TRUE(shows(QColor(200, 30, 30), QColor(20, 40, 220), &last))
        << "centre of the box " << last.pixelColor(80, 60).name().toStdString() << ", background "
        << last.pixelColor(240, 180).name().toStdString();

    // Neither colour occurs in the first movie, so a picture left over from it cannot pass.
    const QString green = movieFile("green.swf", QuarterMovie(QColor(30, 180, 60), QColor(240, 240, 20)));
    player->setMovie(green);
    EXPECT_TRUE(shows(QColor(30, 180, 60), QColor(240, 240, 20)));

    // An empty path is the stop: the page goes as well, back to the state before the first movie.
    player->setMovie(QString());
    EXPECT_EQ(player->movie(), QString());
    EXPECT_EQ(player->page(), nullptr);
}

TEST_F(PlayerWidgetTest, QualityIsKeptAsGivenAndThePageGetsRufflesWord) {
    // The Auto words map to their plain level, and a word that is not known gives high.
    const struct {
        const char* word;
        const char* ruffle;
    } cases[] = {{"Low", "low"},   {"AutoLow", "low"},   {"Medium", "medium"}, {"High", "high"},
                 {"Best", "best"}, {"AutoHigh", "high"}, {"autohigh", "high"}, {"nonsense", "high"}};
    for (const auto& c : cases)
        EXPECT_EQ(RuffleQuality(c.word), c.ruffle) << c.word;

    EXPECT_EQ(player->quality2(), "High");
    const QString movie = movieFile("m.swf", QuarterMovie(QColor(200, 30, 30), QColor(20, 40, 220)));
    player->setMovie(movie);
    // Set up before the quality changes, so that a load signal sent during that call is counted
    // too.
    QSignalSpy loaded(player.get(), &PlayerWidget::movieLoaded);
    player->setQuality2("AutoLow");
    EXPECT_EQ(player->quality2(), "AutoLow");
    ASSERT_TRUE(loaded.wait(30000));
    // What Ruffle was told: the quality of the movie's markup and of its configuration.
    QString quality;
    // Set by the callback, which runs later from the event loop. An empty result could not be told
    // from no answer by looking at the string alone.
    bool done = false;
    // Either element may hold the markup, since Ruffle can put its own ruffle-embed in place of an
    // embed. With neither there the first word is a question mark, so the comparison with "low
    // low" fails readably.
    player->page()->runJavaScript(
        "var e = document.querySelector('embed, ruffle-embed');"
        "(e ? e.getAttribute('quality') : '?') + ' ' + window.RufflePlayer.config.quality",
        [&](const QVariant& v) {
            quality = v.toString();
            done = true;
        });
    ASSERT_TRUE(WaitUntil([&] { return done; }, 10000));
    EXPECT_EQ(quality, "low low");
    EXPECT_TRUE(shows(QColor(200, 30, 30), QColor(20, 40, 220)));
}

TEST_F(PlayerWidgetTest, AMissingMovieOrAMissingRuffleShowsNoMovie) {
    player->setMovie(env.path("none.swf"));
    // Made after setMovie, so this relies on the load signal coming later from the event loop and
    // not from within that call.
    QSignalSpy loaded(player.get(), &PlayerWidget::movieLoaded);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_FALSE(SameColour(grab().pixelColor(240, 180), QColor(200, 30, 30)));

    // Without Ruffle the markup stays inert: the movie's colours never appear.
    QDir().mkpath(env.path("noruffle"));
    SetRuffleFolder(env.path("noruffle"));
    // The folder exists but holds no Ruffle, and is therefore reported as no folder at all.
    EXPECT_EQ(RuffleFolder(), QString());
    const QString movie = movieFile("m.swf", QuarterMovie(QColor(200, 30, 30), QColor(20, 40, 220)));
    player->setMovie(movie);
    ASSERT_TRUE(loaded.wait(30000));
    // Starts as true so that the check below passes only if the wait itself reports failure. A
    // passing run takes the full three seconds, as there is no event that says a colour will never
    // come.
    bool reached = true;
    WaitForPicture([this] { return grab(); },
                   [](const QImage& i) { return SameColour(i.pixelColor(240, 180), QColor(200, 30, 30)); },
                   &reached, 3000);
    EXPECT_FALSE(reached);
}

namespace {

// The names of the threads of this process and the command lines of the processes below it.
QStringList ownThreads() {
    // Linux keeps at most 15 characters of a thread's name in comm, and "Gamepad polling" is
    // exactly 15, so it can be compared whole. The file ends in a newline, which trimmed()
    // removes.
    QStringList out;
    for (const QString& t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f("/proc/self/task/" + t + "/comm");
        // A thread may end between the listing and the open; it is then left out.
        if (f.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(f.readAll()).trimmed();
    }
    return out;
}

// The command lines of every process below this one (the engine's zygotes and what they start).
QStringList childCommandLines() {
    QStringList out;
    for (const int pid : ProcessesBelow(::getpid()).keys()) {
        QFile cmd("/proc/" + QString::number(pid) + "/cmdline");
        // The kernel separates the arguments with zero bytes; as spaces they make one searchable
        // line.
        if (cmd.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(cmd.readAll().replace('\0', ' '));
    }
    return out;
}

} // namespace

// What runs all day besides the movie: no process of its own for the audio, no polling of
// gamepads that a wallpaper never reads.
TEST_F(PlayerWidgetTest, APlayingMovieStartsNoAudioProcessAndPollsNoGamepads) {
    const QString movie = movieFile("m.swf", QuarterMovie(QColor(200, 30, 30), QColor(20, 40, 220)));
    player->setMovie(movie);
    ASSERT_TRUE(shows(QColor(200, 30, 30), QColor(20, 40, 220)));
    // Ruffle has made its audio context before its first frame shows; polling starts a moment after
    // the first frames ask for the gamepads.
    WaitUntil([] { return ownThreads().contains("Gamepad polling"); }, 2000);
    const QStringList children = childCommandLines();
    // Without this an empty list would pass the loop below without checking anything.
    EXPECT_FALSE(children.isEmpty()) << "the web engine's processes are below this one";
    for (const QString& c : children)
        EXPECT_FALSE(c.contains("AudioService")) << c.toStdString();
    EXPECT_FALSE(ownThreads().contains("Gamepad polling")) << ownThreads().join(", ").toStdString();
}

// Needs neither the fixture nor a running engine: a string goes in and a string comes out. The
// expected order is our switches that the user did not give, then the user's own in their order,
// with our values joined on.
TEST(EngineSwitches, OursAreJoinedToTheUsersOwn) {
#define DF "--disable-features=AudioServiceOutOfProcess,kWebSQLAccess"
#define JS "--js-flags=--wasm-lazy-compilation,--liftoff-only"
#define NET                                                                                                  \
    "--disable-blink-features=WebTransport --force-webrtc-ip-handling-policy=disable_non_proxied_udp "       \
    "--host-resolver-rules=\"MAP * ~NOTFOUND\" --disable-shared-workers --disable-notifications"
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"", DF " " JS " " NET},
        {"--js-flags=--x  --single-process",
         DF " " NET " --js-flags=--x,--wasm-lazy-compilation,--liftoff-only --single-process"},
        {"--disable-features=Foo,Bar --y",
         JS " " NET " --disable-features=Foo,Bar,AudioServiceOutOfProcess,kWebSQLAccess --y"},
        {"--disable-features= --js-flags=", NET " " DF " " JS},
        {"--disable-features=AudioServiceOutOfProcess --js-flags=--liftoff-only,--wasm-lazy-compilation",
         NET " --disable-features=AudioServiceOutOfProcess,kWebSQLAccess "
             "--js-flags=--liftoff-only,--wasm-lazy-compilation"},
        // A policy of the user's gives way to ours; their own resolver rules come first, quoted as
        // the engine reads them.
        {"--force-webrtc-ip-handling-policy=default --host-resolver-rules=\"MAP foo 127.0.0.1\" "
         "--disable-shared-workers",
         DF " " JS " --disable-blink-features=WebTransport --disable-notifications "
            "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
            "--host-resolver-rules=\"MAP foo 127.0.0.1, MAP * ~NOTFOUND\" --disable-shared-workers"},
        {"--disable-blink-features=WebTransport,CSSFoo '--x=a b'",
         DF " " JS " --force-webrtc-ip-handling-policy=disable_non_proxied_udp --host-resolver-rules=\"MAP * "
            "~NOTFOUND\" "
            "--disable-shared-workers --disable-notifications --disable-blink-features=WebTransport,CSSFoo "
            "--x=\"a b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithEngineSwitches(c.given), QByteArray(c.expected)) << c.given;
#undef NET
#undef JS
#undef DF
}
