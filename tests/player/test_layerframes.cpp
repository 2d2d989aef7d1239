// What the Wayland player hands over: only what changed, into whichever buffer is free, and every
// buffer handed over holds the whole frame.
#include "player/wayland/damage.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

using namespace dw::wayland;

namespace {

QImage Filled(QSize size, QColor c) {
    QImage i(size, QImage::Format_RGB32);
    i.fill(c);
    return i;
}

} // namespace

struct ChangeCase {
    const char* what;
    QSize size;
    QList<QPoint> changed; // pixels that differ
    QList<QRect> expected; // with tiles of 32
};

class ChangedRegionTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedRegionTest, CoversTheChangedTilesOnly) {
    const ChangeCase& c = GetParam();
    const QImage before = Filled(c.size, Qt::red);
    QImage now = before.copy();
    for (QPoint p : c.changed)
        now.setPixelColor(p, Qt::blue);
    const QRegion r = ChangedRegion(before, now);
    QRegion expected;
    for (const QRect& x : c.expected)
        expected += x;
    EXPECT_EQ(r, expected) << c.what;
    // Whatever it says, every changed pixel is in it.
    for (QPoint p : c.changed)
        EXPECT_TRUE(r.contains(p)) << c.what << " " << p.x() << "," << p.y();
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ChangedRegionTest,
    ::testing::Values(
        ChangeCase{"nothing", {100, 70}, {}, {}},
        ChangeCase{"the first pixel", {100, 70}, {{0, 0}}, {{0, 0, 32, 32}}},
        // The last tiles are cut at the picture's edge.
        ChangeCase{"the last pixel", {100, 70}, {{99, 69}}, {{96, 64, 4, 6}}},
        ChangeCase{"two tiles apart", {100, 70}, {{1, 1}, {70, 1}}, {{0, 0, 32, 32}, {64, 0, 32, 32}}},
        ChangeCase{"two tiles side by side", {100, 70}, {{31, 40}, {32, 40}}, {{0, 32, 64, 32}}},
        ChangeCase{
            "one column, every row of tiles", {100, 70}, {{40, 0}, {40, 33}, {40, 69}}, {{32, 0, 32, 70}}}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST(ChangedRegion, PicturesThatCannotBeComparedAreAllChanged) {
    const QImage now = Filled({40, 30}, Qt::red);
    EXPECT_EQ(ChangedRegion(Filled({41, 30}, Qt::red), now), QRegion(0, 0, 40, 30));
    EXPECT_EQ(ChangedRegion(now.convertToFormat(QImage::Format_RGB16), now), QRegion(0, 0, 40, 30));
    EXPECT_TRUE(ChangedRegion(now, now.copy()).isEmpty());
}

TEST(FramePair, EveryBufferHandedOverHoldsTheWholeFrame) {
    // A box moving over a stage, handed over into whichever buffer the compositor gave back.
    const QSize size(200, 120);
    QImage a = Filled(size, Qt::black), b = Filled(size, Qt::black);
    const uchar* memory[2] = {a.constBits(), b.constBits()};
    FramePair pair;
    pair.reset(&a, &b);
    EXPECT_EQ(pair.front(), -1);
    EXPECT_EQ(pair.pick(false, false), 0);

    // Which buffers the compositor still holds at each frame: mostly the one on show, sometimes
    // the other one while it gave the one on show back (that one is then written again).
    const std::pair<bool, bool> held[] = {{false, false}, {true, false},  {false, true}, {false, true},
                                          {true, false},  {false, false}, {true, false}, {true, false},
                                          {false, true},  {true, false}};
    for (int step = 0; step < 10; ++step) {
        QImage frame = Filled(size, Qt::darkGreen);
        QPainter(&frame).fillRect(QRect(step * 15, 40, 30, 30), Qt::yellow);
        const int i = pair.pick(held[step].first, held[step].second);
        ASSERT_GE(i, 0);
        EXPECT_FALSE(i == 0 ? held[step].first : held[step].second) << "a buffer the compositor holds";
        const QRegion changed = pair.write(i, frame);
        if (step == 0)
            EXPECT_EQ(changed, QRegion(QRect(QPoint(0, 0), size)));
        else
            EXPECT_EQ(changed.boundingRect().top(), 32) << "the box's rows of tiles, step " << step;
        EXPECT_EQ(pair.image(i), frame) << "step " << step;
        EXPECT_EQ(pair.front(), i);
    }
    EXPECT_EQ(pair.pick(true, true), -1);
    // Written in place: the buffers' memory is the compositor's, never a copy of ours.
    EXPECT_EQ(a.constBits(), memory[0]);
    EXPECT_EQ(b.constBits(), memory[1]);
}

TEST(FramePair, AFrameLikeTheOneOnShowIsNotHandedOver) {
    const QSize size(64, 64);
    QImage a = Filled(size, Qt::black), b = Filled(size, Qt::black);
    FramePair pair;
    pair.reset(&a, &b);
    const QImage frame = Filled(size, Qt::cyan);
    EXPECT_FALSE(pair.write(0, frame).isEmpty());
    EXPECT_TRUE(pair.write(1, frame).isEmpty());
    EXPECT_EQ(pair.front(), 0) << "nothing was written";
    // One pixel later, only its tile; the other buffer also catches up on the frame it missed.
    QImage next = frame.copy();
    next.setPixelColor(63, 0, Qt::red);
    EXPECT_EQ(pair.write(1, next), QRegion(32, 0, 32, 32));
    EXPECT_EQ(pair.image(1), next);
}
