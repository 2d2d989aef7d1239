/*
 * Helpers for the player tests: finding the staged Ruffle, waiting on conditions and pictures, and
 * writing a small Flash movie with its page. The waits poll and serve Qt events between tries, so
 * pages in the same process can go on working. Failure comes back as a value, such as false, 0 or
 * an empty path, and the calling test decides what to make of it.
 */
#include "tests/player/playertest.h"

#include "player/webengine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own Chromium frees one of its objects through a base without a matching size
// (in ~WebContentsAdapter); that one check is off, every other stays.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace dw::test {

QString StagedRuffle() {
    const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
    return IsRuffleFolder(stage + "/ruffle") ? stage + "/ruffle" : QString();
}

QString WebEngineSkipReason() {
    if (StagedRuffle().isEmpty())
        return "Ruffle is not installed in the build (scripts/deps.sh fetches it)";
    return QString();
}

// Alpha is ignored. With a tolerance of 24, a red of 30 matches 54 but not 55.
bool SameColour(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        // Checked after the condition, so even a wait of 0 ms tries it once.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

int LooksUntilGrown(const std::function<quint64()>& count, quint64 by, const std::function<void()>& look,
                    int most) {
    // With a start of 100 and a growth of 48, the look that brings the count to 148 or more is the
    // one returned.
    const quint64 from = count();
    for (int n = 1; n <= most; ++n) {
        look();
        if (count() >= from + by)
            return n;
    }
    return 0;
}

QImage WaitForPicture(const std::function<QImage()>& grab, const std::function<bool(const QImage&)>& ok,
                      bool* reached, int ms) {
    QDeadlineTimer deadline(ms);
    QImage img;
    for (;;) {
        img = grab();
        // The check never sees a null picture, but after a timeout the caller may get one.
        if (!img.isNull() && ok(img)) {
            *reached = true;
            return img;
        }
        if (deadline.hasExpired()) {
            *reached = false;
            return img;
        }
        QTest::qWait(50);
    }
}

QString WriteMoviePage(const QString& folder, const SwfMovie& m, const QByteArray& pageBackground) {
    QDir().mkpath(folder);
    QFile swf(folder + "/movie.swf");
    if (!swf.open(QIODevice::WriteOnly) || swf.write(m.bytes()) < 0)
        return QString();
    // Closed here so that the buffered bytes are on disk before the page that names the movie
    // exists.
    swf.close();
    const QByteArray html =
        "<html><head><style>html,body{margin:0;padding:0;height:100%;overflow:hidden;background:" +
        pageBackground +
        "}</style></head><body>\r\n"
        "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" WIDTH=\"100%\" HEIGHT=\"100%\">\r\n"
        "<param name=movie value=\"movie.swf\">\r\n<param name=quality value=high>\r\n"
        "<embed src=\"movie.swf\" quality=high type=\"application/x-shockwave-flash\" width=\"100%\" "
        "height=\"100%\"></embed></object>\r\n</body></html>\r\n";
    QFile page(folder + "/index.htm");
    if (!page.open(QIODevice::WriteOnly) || page.write(html) < 0)
        return QString();
    return page.fileName();
}

SwfMovie QuarterMovie(QColor background, QColor box, QSize stage) {
    SwfMovie m;
    m.stage = stage;
    m.background = background;
    // Half of each side, rounded down: a 400x300 stage gets a 200x150 box.
    m.boxes.push_back({QRect(0, 0, stage.width() / 2, stage.height() / 2), box});
    return m;
}

} // namespace dw::test
