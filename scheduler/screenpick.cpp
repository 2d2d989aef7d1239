#include "scheduler/screenpick.h"

#include "platform/system.h"

namespace dw {

bool PictureSuits(QSize size, bool portraitScreen) {
    if (!size.isValid() || size.isEmpty() || size.width() == size.height())
        return true;
    return (size.height() > size.width()) == portraitScreen;
}

QVector<int> PickScreenPictures(const QVector<QSize>& pictures, const QVector<bool>& portrait,
                                const QVector<int>& previous, const QVector<bool>& keep, bool random,
                                RandomSource& rnd) {
    const int m = int(pictures.size());
    const int n = int(portrait.size());
    if (m == 0 || n == 0)
        return {};
    const auto prev = [&](int k) {
        const int p = k < previous.size() ? previous[k] : -1;
        return p >= 0 && p < m ? p : -1;
    };
    const auto kept = [&](int k) {
        return k < keep.size() && keep[k] && prev(k) >= 0;
    };
    bool hasShape[2] = {false, false};
    for (const QSize& s : pictures)
        for (int shape = 0; shape < 2; ++shape)
            hasShape[shape] = hasShape[shape] || PictureSuits(s, shape == 1);

    // Where list order goes on from: for each shape the last screen of that shape that had a
    // picture of it, for the pictures of any shape the last screen that had one; else the
    // primary's (the current picture).
    int cursor[2] = {prev(0), prev(0)};
    int anyCursor = prev(0);
    for (int shape = 0; shape < 2; ++shape)
        for (int k = 0; k < n; ++k)
            if (portrait[k] == (shape == 1) && prev(k) >= 0 && PictureSuits(pictures[prev(k)], shape == 1))
                cursor[shape] = prev(k);
    for (int k = 0; k < n; ++k)
        if (prev(k) >= 0)
            anyCursor = prev(k);

    QVector<int> out(n, -1);
    QVector<bool> taken(m, false);
    for (int k = 0; k < n; ++k)
        if (kept(k)) {
            out[k] = prev(k);
            taken[out[k]] = true;
        }
    for (int k = 0; k < n; ++k) {
        if (out[k] >= 0)
            continue;
        const int shape = portrait[k] ? 1 : 0;
        const bool byShape = hasShape[shape];
        const auto fits = [&](int i) {
            return !byShape || PictureSuits(pictures[i], shape == 1);
        };
        int& from = byShape ? cursor[shape] : anyCursor;
        int pick = -1;
        if (random) {
            QVector<int> free, all;
            for (int i = 0; i < m; ++i)
                if (fits(i)) {
                    all.push_back(i);
                    if (!taken[i])
                        free.push_back(i);
                }
            const QVector<int>& from2 = free.isEmpty() ? all : free;
            pick = from2[rnd.next(int(from2.size()))];
        } else {
            // First a picture no screen shows and this screen did not show last; then one no
            // other screen shows; then any.
            for (int pass = 0; pass < 3 && pick < 0; ++pass)
                for (int step = 1; step <= m && pick < 0; ++step) {
                    const int i = (from + step) % m;
                    if (fits(i) && (pass == 2 || (!taken[i] && (pass == 1 || i != prev(k)))))
                        pick = i;
                }
            from = pick;
        }
        out[k] = pick;
        taken[pick] = true;
    }
    return out;
}

} // namespace dw
