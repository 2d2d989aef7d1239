#pragma once

#include "tests/support/swf.h"
#include "tests/support/testenv.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

namespace dw::test {

// The Ruffle the build installed beside the program; empty when the build had none.
QString StagedRuffle();

// Why the web engine cannot be tested in this build, or empty when it can.
QString WebEngineSkipReason();

#define DW_REQUIRE_WEBENGINE()                                                                               \
    do {                                                                                                     \
        const QString why = ::dw::test::WebEngineSkipReason();                                               \
        if (!why.isEmpty())                                                                                  \
            GTEST_SKIP() << why.toStdString();                                                               \
    } while (0)

// Whether two colours are the same within a small tolerance per channel (scaling, rounding).
bool SameColour(QColor a, QColor b, int tolerance = 24);

// Serves events until `cond` holds, for at most `ms` milliseconds; whether it came to hold.
bool WaitUntil(const std::function<bool()>& cond, int ms = 20000);

// Polls `grab` until `ok` holds for the picture it returns, for at most `ms` milliseconds; returns
// the last picture, and whether it was reached in `reached`.
QImage WaitForPicture(const std::function<QImage()>& grab, const std::function<bool(const QImage&)>& ok,
                      bool* reached, int ms = 30000);

// How many calls of `look` it took until `count` had grown by `by` (at most `most` calls; 0 when it
// did not). It measures a stretch in looks, for a check that a count then stands still as long.
int LooksUntilGrown(const std::function<quint64()>& count, quint64 by, const std::function<void()>& look,
                    int most = 200);

// Writes `m` as movie.swf and a start page index.htm that shows it with the classic Flash markup
// (object and embed) filling the page, as theme packages carry it, into `folder`; returns the
// page's path.
QString WriteMoviePage(const QString& folder, const SwfMovie& m,
                       const QByteArray& pageBackground = "#000000");

// A movie of one colour with a box of another in its top left quarter.
SwfMovie QuarterMovie(QColor background, QColor box, QSize stage = {400, 300});

} // namespace dw::test
