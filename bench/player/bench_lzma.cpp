// How long a theme's page takes to read a movie for sound before Ruffle gets it, and what it finds:
// the same movie plain ("FWS"), zlib-packed ("CWS", unpacked by the engine) and LZMA-packed ("ZWS",
// unpacked by the page's own script, which stops after a few seconds of work and lets the audio
// run). A movie of noise packs not at all, the worst case for the unpacking; one of text packs well.
// Runs offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_lzma [rounds=3]
#include "core/options.h"
#include "player/themepage.h"
#include "player/webengine.h"
#include "tests/support/lzmamovie.h"
#include "tests/support/swf.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace dw;

namespace {

// A xorshift generator fills the buffer from a fixed seed, so each run works on the same bytes.
// The seed must not be zero, because shifts and exclusive-ors of zero give zero again. Each byte
// is bits 24 to 31 of the 64-bit state.
QByteArray noise(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    quint64 s = 0x9e3779b97f4a7c15ull;
    for (qsizetype i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        b[i] = char(s >> 24);
    }
    return b;
}

// Adds whole numbered lines until there are at least n bytes, then cuts to exactly n, so the last
// line may be a partial one.
QByteArray text(qsizetype n) {
    QByteArray b;
    for (int i = 0; b.size() < n; ++i)
        b += "line " + QByteArray::number(i) + " of a long and slowly changing text\n";
    return b.left(n);
}

// Makes the asynchronous runJavaScript a blocking call: events are processed until the callback
// has stored its value, or for 120 seconds, after which the result is an invalid QVariant. It does
// not wait for a promise, so a script with an async function has to leave its result in a window
// property for polling.
QVariant run(QWebEnginePage* page, const QString& code) {
    QVariant out;
    bool have = false;
    page->runJavaScript(code, [&](const QVariant& v) {
        out = v;
        have = true;
    });
    QDeadlineTimer deadline(120000);
    while (!have && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    SetRuffleFolder(QString(DW_STAGE_DIR) + "/ruffle");
    if (RuffleFolder().isEmpty()) {
        std::fprintf(stderr, "Ruffle is not in %s/ruffle (scripts/deps.sh fetches it)\n", DW_STAGE_DIR);
        return 2;
    }
    QTemporaryDir tmp;
    ProgramDir = tmp.path();
    const QString folder = tmp.path() + "/page";
    QDir().mkpath(folder);

    const struct {
        const char* name;
        QByteArray body;
    } bodies[] = {{"noise 1 MB", noise(1 << 20)},
                  {"noise 4 MB", noise(4 << 20)},
                  {"noise 16 MB", noise(16 << 20)},
                  {"text 32 MB", text(32 << 20)}};
    struct Movie {
        QString label, file;
        qsizetype bytes, unpacked;
    };
    QVector<Movie> movies;
    for (const auto& b : bodies) {
        test::SwfMovie m;
        m.boxes.push_back({QRect(0, 0, 40, 40), Qt::red});
        m.extraTags.push_back({77, b.body}); // a tag no player reads
        // Taken before compressed is set, because the next call of bytes() has to give the zlib
        // form, while LzmaMovie packs these plain bytes. Its dictionary of 1 << 24 is 16777216
        // bytes, half the 32 MB text.
        const QByteArray plain = m.bytes();
        m.compressed = true;
        const QByteArray packed[] = {plain, m.bytes(), test::LzmaMovie(plain, {.dictionary = 1 << 24})};
        const char* kinds[] = {"FWS", "CWS", "ZWS"};
        for (int k = 0; k < 3; ++k) {
            // The count of movies so far names the file, from m0.swf to m11.swf: the ZWS form of
            // "noise 4 MB" is m5.swf.
            const QString file = QString("m%1.swf").arg(movies.size());
            QFile f(folder + '/' + file);
            if (!f.open(QIODevice::WriteOnly) || f.write(packed[k]) != packed[k].size())
                return 1;
            // The plain size is stored for all three forms, so their MB/s have the same base.
            movies.push_back({QString("%1, %2").arg(b.name, kinds[k]), file, packed[k].size(), plain.size()});
        }
    }
    QFile index(folder + "/index.htm");
    if (!index.open(QIODevice::WriteOnly) || index.write("<html><body></body></html>") < 0)
        return 1;
    index.close();

    QWebEngineView view;
    auto* page = new ThemePage({folder}, QString(), &view);
    view.setPage(page);
    view.resize(200, 200);
    view.show();
    page->load(QUrl::fromLocalFile(index.fileName()));
    QDeadlineTimer deadline(60000);
    while (run(page, "!!window.driftwallAudio").toBool() == false && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (deadline.hasExpired()) {
        std::fprintf(stderr, "the page has no reading of its audio\n");
        return 1;
    }

    std::printf("Reading a movie for sound in the page, median of %d\n", rounds);
    std::printf("%-18s %12s %12s %10s %12s %8s\n", "movie", "file bytes", "unpacked", "ms", "MB/s unpacked",
                "found");
    for (const Movie& m : movies) {
        QVector<double> ms;
        QString found;
        for (int r = 0; r < rounds; ++r) {
            // took is cleared first, so that the polling cannot take the previous round's result
            // for this one's. The clock runs inside the page, from before the fetch to after
            // arrayBuffer: it includes reading the file, but not the delay of the polling.
            run(page, QString("window.took = null; (async function () { var t = performance.now();"
                              " await (await fetch('%1')).arrayBuffer();"
                              " window.took = {ms: performance.now() - t, last: driftwallAudio.last}; })();")
                          .arg(m.file));
            QVariantMap took;
            QDeadlineTimer wait(120000);
            while ((took = run(page, "window.took").toMap()).isEmpty() && !wait.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Without a result in 120 seconds the map is empty, and the round counts as -1 ms with
            // "none" found.
            ms.push_back(took.value("ms", -1).toDouble());
            found = took.value("last", "none").toString();
        }
        std::sort(ms.begin(), ms.end());
        // For an even number of rounds this is the upper middle value: with 4 rounds index 2, the
        // third smallest.
        const double median = ms[ms.size() / 2];
        // 4 MB unpacked in 200 ms give 20 MB/s; a median of -1 gives 0.0.
        std::printf("%-18s %12lld %12lld %10.1f %12.1f %8s\n", m.label.toUtf8().constData(),
                    qlonglong(m.bytes), qlonglong(m.unpacked), median,
                    median > 0 ? m.unpacked / 1048576.0 / (median / 1000) : 0.0, found.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
