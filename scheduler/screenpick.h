#pragma once

#include <QSize>
#include <QVector>

namespace dw {

class RandomSource;

// Whether a picture of `size` suits a portrait (or a landscape) screen: a picture of the other
// shape does not; a square one, or one whose size is not known, suits both.
bool PictureSuits(QSize size, bool portraitScreen);

// The pictures of one change with a picture for each screen, as indexes into `pictures` (the
// sizes of the list's pictures, in list order; an invalid size is one not known).
// - `portrait`: each screen's shape, the primary screen first.
// - `previous`: each screen's picture of the last change (-1: none); the primary's is the current
//   picture, where list order goes on from for a screen that had none.
// - `keep`: screens that keep their previous picture (a screen that came or turned gets one while
//   the others stay); empty: every screen gets a new one.
// Each screen takes the next picture of its shape in list order (or a random one of its shape),
// the next one of any shape when the list has none of its shape, and avoids a picture another
// screen shows when the list has enough of them. In list order each shape goes on from the last
// screen of that shape, so with two screens of one shape the list is shown two at a time.
// Empty when `pictures` is empty.
QVector<int> PickScreenPictures(const QVector<QSize>& pictures, const QVector<bool>& portrait,
                                const QVector<int>& previous, const QVector<bool>& keep, bool random,
                                RandomSource& rnd);

} // namespace dw
