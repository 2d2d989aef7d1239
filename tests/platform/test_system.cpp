/*
 * Checks the platform layer: screen geometry, corpus lookup, unique names, messages, random
 * numbers, signals and text decoding. Much of that layer hangs on process-wide hooks and
 * environment variables, so tests put in a provider, presenter or source of their own and pass
 * null to take it out again. One test starts this same program a second time, because Qt reads its
 * scale factor at startup.
 */
#include "platform/messages.h"
#include "platform/shutdown.h"
#include "platform/system.h"
#include "platform/textcodec.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <cstdio>

#include <csignal>
#include <functional>
#include <utility>

using namespace dw;
using dw::test::EnvTest;

TEST(System, ParsesScreenSizes) {
    EXPECT_EQ(ParseScreenSize("1024x768"), QSize(1024, 768));
    EXPECT_EQ(ParseScreenSize(" 1920X1080 "), QSize(1920, 1080));
    // QSize counts a width of 0 as valid, so "0x768" is refused only if the parser itself rejects
    // zero.
    for (const char* bad : {"", "1024", "0x768", "axb", "-5x5", "1024x768x2"})
        EXPECT_FALSE(ParseScreenSize(bad).isValid()) << bad;
}

TEST_F(EnvTest, ScreenSizeComesFromTheEnvironmentFirst) {
    env.setScreen(1280, 1024);
    SetScreenSizeProvider([] { return QSize(800, 600); });
    EXPECT_EQ(VirtualScreenSize(), QSize(1280, 1024));
    // The variable outranks the provider, so it has to go before the provider's 800x600 can show.
    qunsetenv("DRIFTWALL_SCREEN");
    EXPECT_EQ(VirtualScreenSize(), QSize(800, 600));
    SetScreenSizeProvider(nullptr);
}

// The primary screen leads, the rest go by left edge and then by top edge. In the second case D
// and U share x = 10, so D at y = 0 precedes U at y = 10, and R at x = 20 comes last.
TEST_F(EnvTest, ScreensComePrimaryFirstThenByPosition) {
    struct Case {
        const char* name;
        QVector<ScreenArea> given;
        QStringList order;
    } cases[] = {
        {"primary on the right", {{"A", {0, 0, 10, 10}, false}, {"B", {10, 0, 10, 10}, true}}, {"B", "A"}},
        {"left to right, then top down",
         {{"P", {0, 0, 10, 10}, true}, {"R", {20, 0, 10, 10}, false}, {"U", {10, 10, 5, 5}, false},
          {"D", {10, 0, 5, 5}, false}},
         {"P", "D", "U", "R"}},
        {"none says primary: the first is", {{"B", {10, 0, 10, 10}, false}, {"A", {0, 0, 10, 10}, false}},
         {"A", "B"}},
        {"no screens: one of 1024x768", {}, {"screen"}},
    };
    qunsetenv("DRIFTWALL_SCREEN");
    for (const Case& c : cases) {
        SetScreenAreasProvider([&] { return c.given; });
        QStringList order;
        for (const ScreenArea& a : ScreenAreas())
            order << a.name;
        EXPECT_EQ(order, c.order) << c.name;
        // Holds even where no given screen claims to be primary: the first after sorting is
        // marked.
        EXPECT_TRUE(ScreenAreas().front().primary) << c.name;
    }
    // The last case's provider is still in place and gives no screens, so this reads the fallback.
    // The empty case must stay last in the table.
    EXPECT_EQ(ScreenAreas().front().rect, QRect(0, 0, 1024, 768));
    // The environment's size stands for one screen, whatever the screens are.
    env.setScreen(800, 600);
    SetScreenAreasProvider([] { return QVector<ScreenArea>{{"A", {0, 0, 10, 10}, true}, {"B", {10, 0, 5, 5}, false}}; });
    ASSERT_EQ(ScreenAreas().size(), 1);
    EXPECT_EQ(ScreenAreas().front().rect, QRect(0, 0, 800, 600));
    SetScreenAreasProvider(nullptr);
}

TEST(System, ScreenAreasAreInDevicePixels) {
    // Sizes are multiplied by the ratio: 1366x768 at 1.5 gives 2049x1152.
    struct Case {
        QRect logical;
        qreal ratio;
        QRect device;
    } cases[] = {{{0, 0, 1280, 800}, 1.0, {0, 0, 1280, 800}},
                 {{0, 0, 1280, 800}, 2.0, {0, 0, 2560, 1600}},
                 {{2560, 0, 1024, 768}, 1.0, {2560, 0, 1024, 768}}, // a second screen keeps its place
                 {{0, 0, 1366, 768}, 1.5, {0, 0, 2049, 1152}}};
    for (const Case& c : cases)
        EXPECT_EQ(DeviceGeometry(c.logical, c.ratio), c.device) << c.ratio;
}

// Run by the test below in a process of its own, whose screens Qt scales.
TEST(System, PrintsTheDesktopSizeForTheScaledRun) {
    // An ordinary run of all tests passes through here too; the variable is set just for the child
    // process.
    if (qEnvironmentVariableIsEmpty("DW_PRINT_DESKTOP_SIZE"))
        GTEST_SKIP() << "only run by DesktopSizeIsTheSameAtEveryScale";
    const QSize s = VirtualScreenSize();
    std::printf("desktop=%dx%d\n", s.width(), s.height());
}

TEST(System, DesktopSizeIsTheSameAtEveryScale) {
    // A scale factor shrinks only the screen's logical size; the pixels stay what they are.
    QStringList sizes;
    for (const char* scale : {"1", "2"}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Left in place, it would fix the size in both runs and the comparison would prove
        // nothing.
        e.remove("DRIFTWALL_SCREEN");
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("QT_SCALE_FACTOR", scale);
        e.insert("DW_PRINT_DESKTOP_SIZE", "1");
        p.setProcessEnvironment(e);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=System.PrintsTheDesktopSizeForTheScaledRun"});
        ASSERT_TRUE(p.waitForFinished(30000));
        // Picks the size out of the test framework's own output; without a match the captured text
        // is empty.
        static const QRegularExpression size("desktop=(\\d+x\\d+)");
        sizes << size.match(QString::fromLocal8Bit(p.readAllStandardOutput())).captured(1);
    }
    // Two failed runs would both give empty text and compare equal, so the first must have printed
    // something.
    EXPECT_FALSE(sizes[0].isEmpty());
    EXPECT_EQ(sizes[1], sizes[0]);
}

TEST_F(EnvTest, TheCorpusIsFoundFromAFolderBelowItsNeighbour) {
    // A build folder deep inside a checkout whose neighbour holds the corpus.
    env.write("shared/corpus/probe/only-here.txt", "x");
    // The checkout holds no corpus itself: from here the way leads four folders up to the root,
    // then down into shared/corpus.
    QDir().mkpath(env.path("checkout/build/tests/platform"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(env.path("checkout/build/tests/platform"));
    const QString found = test::CorpusFile("probe/only-here.txt");
    const QString missing = test::CorpusFile("probe/not-there.txt");
    // The working directory belongs to the whole process, so it is put back before the checks.
    QDir::setCurrent(before);
    EXPECT_EQ(found, QFileInfo(env.path("shared/corpus/probe/only-here.txt")).absoluteFilePath());
    EXPECT_EQ(missing, QString());
}

TEST_F(EnvTest, TickFoldersAreUniqueWithinOneMillisecond) {
    QSet<QString> names;
    // The loop can make many folders within one millisecond; the set drops duplicates, so 200
    // entries mean 200 distinct names.
    for (int i = 0; i < 200; ++i)
        names.insert(CreateTickFolder(env.root()));
    EXPECT_EQ(names.size(), 200);
    const QString f = CreateTickFile(env.root(), ".tmp");
    EXPECT_TRUE(f.endsWith(".tmp"));
    EXPECT_TRUE(env.exists(f));
}

TEST_F(EnvTest, MessageBoxesAndNoticesGoToTheLogAsOneLine) {
    MessageBox("Help file not found", CaptionVelliq, MessageIcon::Error);
    MessageBox("two\nlines", "Cap", MessageIcon::None);
    Notice("a\tnotice", "Note", MessageIcon::Information);
    // A tab divides caption from text and a newline ends the entry, so within the text a newline
    // becomes a backslash and an n, and a tab becomes a space.
    EXPECT_EQ(env.messages(),
              QStringList({"Velliq 2.00\tHelp file not found", "Cap\ttwo\\nlines", "Note\ta notice"}));
}

TEST_F(EnvTest, ATimersMessageShowsOnceAndNotWhileItsBoxIsOpen) {
    qunsetenv("DRIFTWALL_MESSAGE_LOG"); // to the presenter, whose box runs the loop
    TimerMessages timer, other;
    QStringList shown;
    std::function<void()> whileOpen;
    SetMessagePresenter([&](const MessageRequest& r) {
        shown << r.text;
        // Emptied before it is called: the boxes it opens come back through this presenter and
        // would otherwise run it again without end.
        if (auto f = std::exchange(whileOpen, nullptr))
            f();
    });
    auto tick = [&](TimerMessages& t, const QString& text) {
        // The message counts as this timer's only while the scope lives, which is until the call
        // returns.
        const TimerMessageScope scope(t);
        return MessageBox(text, "Cap", MessageIcon::Error);
    };
    // Ticks that come while the first box is open, a user's command, and another timer's tick.
    whileOpen = [&] {
        EXPECT_FALSE(tick(timer, "second"));
        EXPECT_TRUE(MessageBox("user", "Cap", MessageIcon::Error));
        // Each timer keeps its own memory, so the other one may show the same text.
        EXPECT_TRUE(tick(other, "first"));
    };
    EXPECT_TRUE(tick(timer, "first"));
    EXPECT_EQ(shown, QStringList({"first", "user", "first"}));
    EXPECT_FALSE(tick(timer, "first")); // shown already
    EXPECT_TRUE(tick(timer, "second")); // held back only while the box was open
    // Outside a timer's scope nothing is held back, so a repeated text shows again.
    EXPECT_TRUE(MessageBox("user", "Cap", MessageIcon::Error));
    EXPECT_EQ(shown, QStringList({"first", "user", "first", "second", "user"}));
    SetMessagePresenter(nullptr);
}

TEST(System, RandomSourceCanBeReplaced) {
    struct Fixed : RandomSource {
        void seedFromClock() override { ++seeds; }
        int next(int n) override { return n - 1; }
        int seeds = 0;
    };
    auto fixed = std::make_unique<Fixed>();
    // Ownership moves away below; this pointer stays good only until the source is replaced again.
    Fixed* f = fixed.get();
    SetRandomSource(std::move(fixed));
    Randomize();
    EXPECT_EQ(f->seeds, 1);
    EXPECT_EQ(Random().next(5), 4);
    SetRandomSource(nullptr);
    for (int i = 0; i < 100; ++i) {
        const int v = Random().next(3);
        EXPECT_TRUE(v >= 0 && v < 3);
    }
}

TEST(System, TerminationSignalsBecomeAShutdownQuery) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // Must exist before the signal is raised, since the default action of all three ends the
        // process.
        ShutdownQuery q;
        QSignalSpy spy(&q, &ShutdownQuery::shutdownRequested);
        std::raise(sig);
        // The request arrives through the event loop, not inside raise, so the loop has to run for
        // it.
        ASSERT_TRUE(spy.wait(2000)) << sig;
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), sig);
    }
}

TEST(TextCodec, Utf8OrWindows1252) {
    // The literal is split because the e would otherwise be read as another digit of the hex
    // escape.
    EXPECT_EQ(DecodeText("Gr\xC3\xBC\xC3\x9F"
                         "e"),
              QString::fromUtf8("Grüße"));
    // These bytes are not valid UTF-8, so they are read as Windows-1252, where 0x93 and 0x94 are
    // curly quotes.
    EXPECT_EQ(DecodeText("Gr\xFC\xDF"
                         "e \x93q\x94"),
              QString::fromUtf8("Grüße “q”"));
}
