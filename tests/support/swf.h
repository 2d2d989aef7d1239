#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QVector>

namespace dw::test {

// A minimal uncompressed Flash movie (SWF version 6) drawn from plain shapes: a background colour,
// solid rectangles (in pixels of the stage) and any number of frames. Each frame of `frames` moves
// the rectangle at the same index to its own position, so more than one frame is an animation.
struct SwfMovie {
    QSize stage{400, 300};
    int frameRate = 24;
    QColor background = Qt::black;
    struct Box {
        QRect rect;
        QColor color;
    };
    QVector<Box> boxes;
    // Per frame, the offset (pixels) of the first box; empty: one still frame.
    QVector<QPoint> frames;

    QByteArray bytes() const;
};

} // namespace dw::test
