#pragma once

#include <QImage>
#include <QRegion>

namespace dw::wayland {

// Where `now` differs from `before` (two 32-bit pictures of one size), in tiles of `tile` pixels
// merged along each row of tiles; everything when the sizes or formats differ.
QRegion ChangedRegion(const QImage& before, const QImage& now, int tile = 32);

// Copies `region` of `from` into `to` (both 32-bit, of one size).
void CopyRegion(QImage& to, const QImage& from, const QRegion& region);

// Two buffers that take turns with the compositor. A frame is written into one that is free, only
// where it differs from what that buffer holds, and only what differs from the frame handed over
// before is damaged.
class FramePair {
public:
    // The two buffers' pictures (over memory shared with the compositor, so written in place and
    // never copied), of one size; nothing was handed over yet.
    void reset(QImage* first, QImage* second);
    // The buffer to write into, the one not on show if it is free; -1 when neither is.
    int pick(bool firstBusy, bool secondBusy) const;
    // Writes `now` into buffer `index`; where it differs from the frame handed over before (all of
    // it for the first), empty when nothing does (then nothing is to be handed over).
    QRegion write(int index, const QImage& now);
    // The buffer last written, -1 before the first.
    int front() const { return front_; }
    const QImage& image(int index) const { return *images_[index]; }

private:
    QImage* images_[2] = {nullptr, nullptr};
    QRegion stale_[2]; // where each differs from the frame last written
    int front_ = -1;
};

} // namespace dw::wayland
