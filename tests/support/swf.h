#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPair>
#include <QRect>
#include <QString>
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
        // Per frame, this box's offset (pixels) from `rect`; empty: it stays where it is (the first
        // box follows `frames` instead).
        QVector<QPoint> path = {};
    };
    QVector<Box> boxes;
    // A picture (a lossless bitmap) filling the stage behind the boxes; null: none.
    QImage picture;
    // Per frame, the offset (pixels) of the first box; empty (and no box with a path): one still frame.
    QVector<QPoint> frames;
    // getURL calls that the first frame makes, as (url, target): target "_level1" loads a movie,
    // "_blank" opens a window, "_self" leaves the page.
    QVector<QPair<QString, QString>> getUrls;
    // Sound, 16-bit mono samples at 22 050 a second. A stream sound plays with the timeline, each
    // frame's share in that frame (SoundStreamHead2, then a SoundStreamBlock a frame), and the movie
    // has as many frames as it takes; an event sound is defined once (DefineSound) and started by
    // the first frame (StartSound).
    QVector<qint16> streamSound;
    QVector<qint16> eventSound;
    // More tags for the first frame as they are: (code, body).
    QVector<QPair<int, QByteArray>> extraTags;
    // Whether everything after the first eight bytes is zlib-compressed ("CWS").
    bool compressed = false;

    QByteArray bytes() const;
};

// One tag as a movie holds it, its length short or long as it needs.
QByteArray SwfTag(int code, const QByteArray& body);

} // namespace dw::test
