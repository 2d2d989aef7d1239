/*
 * Finds where two frames differ and keeps a pair of buffers current by copying only those parts.
 * FramePair::write compares the new frame with the buffer written last, then copies that
 * difference plus whatever the target buffer missed while the other was being written. reset has
 * to come first, and write needs an index of 0 or 1, so a -1 from pick must stop the caller.
 */
#include "player/wayland/damage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dw::wayland {

QRegion ChangedRegion(const QImage& before, const QImage& now, int tile) {
    const QRect all(QPoint(0, 0), now.size());
    if (before.size() != now.size() || before.depth() != 32 || now.depth() != 32)
        return all;
    tile = std::max(tile, 1);
    // Rounded up so a narrower last column counts: 100 pixels in tiles of 32 give 4 columns, the
    // last 4 pixels wide.
    const int columns = (now.width() + tile - 1) / tile;
    QRegion changed;
    std::vector<bool> dirty(static_cast<size_t>(columns));
    for (int top = 0; top < now.height(); top += tile) {
        const int rows = std::min(tile, now.height() - top);
        std::fill(dirty.begin(), dirty.end(), false);
        for (int y = top; y < top + rows; ++y) {
            const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
            const auto* b = reinterpret_cast<const quint32*>(now.constScanLine(y));
            // Most rows of a frame are as they were: one comparison settles them.
            if (std::memcmp(a, b, size_t(now.width()) * 4) == 0)
                continue;
            for (int c = 0; c < columns; ++c) {
                if (dirty[size_t(c)])
                    continue;
                const int x = c * tile, w = std::min(tile, now.width() - x);
                dirty[size_t(c)] = std::memcmp(a + x, b + x, size_t(w) * 4) != 0;
            }
        }
        for (int c = 0; c < columns;) {
            if (!dirty[size_t(c)]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns && dirty[size_t(c)])
                ++c;
            // With tile 32, dirty columns 1 and 2 become one rectangle at x 32, 64 wide; the clip
            // trims a run that reaches past the right edge.
            changed += QRect(first * tile, top, (c - first) * tile, rows).intersected(all);
        }
    }
    return changed;
}

void CopyRegion(QImage& to, const QImage& from, const QRegion& region) {
    const QRect bounds = QRect(QPoint(0, 0), to.size()).intersected(QRect(QPoint(0, 0), from.size()));
    for (const QRect& r : region) {
        const QRect c = r.intersected(bounds);
        for (int y = c.top(); y <= c.bottom(); ++y)
            std::memcpy(to.scanLine(y) + size_t(c.left()) * 4, from.constScanLine(y) + size_t(c.left()) * 4,
                        size_t(c.width()) * 4);
    }
}

} // namespace dw::wayland

namespace dw::wayland {

void FramePair::reset(QImage* first, QImage* second) {
    images_[0] = first;
    images_[1] = second;
    const QRegion all(QRect(QPoint(0, 0), first->size()));
    stale_[0] = stale_[1] = all;
    front_ = -1;
}

int FramePair::pick(bool firstBusy, bool secondBusy) const {
    const bool busy[2] = {firstBusy, secondBusy};
    const int spare = front_ < 0 ? 0 : 1 - front_;
    return !busy[spare] ? spare : !busy[1 - spare] ? 1 - spare : -1;
}

QRegion FramePair::write(int index, const QImage& now) {
    // Compared before the copy, since index may be front_ itself when pick found only that one
    // free.
    const QRegion changed =
        front_ < 0 ? QRegion(QRect(QPoint(0, 0), now.size())) : ChangedRegion(*images_[front_], now);
    if (changed.isEmpty())
        return changed;
    CopyRegion(*images_[index], now, changed + stale_[index]);
    stale_[index] = QRegion();
    // The other buffer lacks this change too; such regions add up until it is next written.
    stale_[1 - index] += changed;
    front_ = index;
    return changed;
}

} // namespace dw::wayland
