// A movie without a sound keeps its audio still all day; every movie with one hears it from its first
// frame. Runs under the offscreen platform in the real web engine, with the real Ruffle.
#include "player/themepage.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "tests/support/lzmamovie.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QtEndian>

#include <array>
#include <cmath>
#include <iostream>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kBox(200, 40, 40);

class QuietAudioTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        SetRuffleFolder(StagedRuffle());
        if (RuffleFolder().isEmpty())
            GTEST_SKIP() << "the build has no Ruffle, and its page scripts come with it";
    }
    void TearDown() override {
        view.reset();
        SetRuffleFolder(QString());
    }

    void open(const QString& pageFile, const char* observer = nullptr) {
        view = std::make_unique<QWebEngineView>();
        page = new ThemePage({QFileInfo(pageFile).path()}, QString(), view.get());
        if (observer) {
            QWebEngineScript s;
            s.setName("observer");
            s.setInjectionPoint(QWebEngineScript::DocumentCreation);
            s.setWorldId(QWebEngineScript::MainWorld);
            s.setSourceCode(QString::fromUtf8(observer).replace("%BOX%", kBox.name()));
            page->scripts().insert(s);
        }
        view->setPage(page);
        view->resize(200, 200);
        view->show();
        page->load(QUrl::fromLocalFile(pageFile));
    }
    QVariant js(const QString& code) {
        QVariant out;
        bool have = false;
        page->runJavaScript(code, [&](const QVariant& v) {
            out = v;
            have = true;
        });
        WaitUntil([&] { return have; }, 10000);
        return out;
    }
    QVariantMap audio() { return js("window.driftwallAudio || null").toMap(); }

    std::unique_ptr<QWebEngineView> view;
    ThemePage* page = nullptr;
};

// Watches Ruffle's audio as the engine has it, under what the page shows Ruffle: the real state of
// each of its audio contexts (the page's own is `window.own`), what it was when the movie's first
// frame was drawn, the first buffer with sound in it and how many movie frames had been drawn then.
const char* const kObserver = R"JS(
(function () {
  var realState = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, "state").get;
  var seen = [];
  var Before = window.AudioContext;
  window.AudioContext = class extends Before {
    constructor() { super(...arguments); seen.push(this); }
  };
  var log = window.heard = {first: null, sound: null, starts: 0, frames: 0, startsByFrame5: -1,
                            states: function () {
                              return seen.filter(function (c) { return c !== window.own; })
                                  .map(function (c) { return realState.call(c); });
                            }};
  var start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when) {
    ++log.starts;
    var b = this.buffer, peak = 0;
    for (var c = 0; b && c < b.numberOfChannels; ++c) {
      var d = b.getChannelData(c);
      for (var i = 0; i < d.length; ++i) peak = Math.max(peak, Math.abs(d[i]));
    }
    if (peak > 0 && !log.sound)
      log.sound = {state: realState.call(this.context), frames: log.frames, peak: peak};
    return start.apply(this, arguments);
  };
  // A frame of the movie is one in which its box is drawn.
  var boxDrawn = false, fill = CanvasRenderingContext2D.prototype.fill;
  CanvasRenderingContext2D.prototype.fill = function () {
    if (this.fillStyle === "%BOX%") boxDrawn = true;
    return fill.apply(this, arguments);
  };
  var raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (cb) {
    return raf.call(window, function (t) {
      boxDrawn = false;
      try { return cb(t); } finally {
        if (boxDrawn && ++log.frames === 1) log.first = {states: log.states()};
        if (log.frames === 5 && log.startsByFrame5 < 0) log.startsByFrame5 = log.starts;
      }
    });
  };
})();
)JS";

QVector<qint16> squareWave(int samples, int period = 50, qint16 level = 8000) {
    QVector<qint16> out(samples);
    for (int i = 0; i < samples; ++i)
        out[i] = (i / (period / 2)) % 2 ? qint16(-level) : level;
    return out;
}

// A movie with `tail` in place of its End tag, its length set to match.
QByteArray withTail(QByteArray movie, const QByteArray& tail) {
    movie.chop(2);
    movie += tail;
    qToLittleEndian(quint32(movie.size()), movie.data() + 4);
    return movie;
}

QByteArray u16(quint16 v) {
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

SwfMovie movingBox() {
    SwfMovie m = QuarterMovie(QColor(30, 30, 30), kBox);
    m.frameRate = 24;
    for (int f = 0; f < 48; ++f)
        m.frames.push_back({(f * 5) % 100, 0});
    return m;
}

} // namespace

// Each movie in the page as Ruffle plays it: whether Ruffle's audio runs by the movie's first frame,
// and what it mixes while the movie plays.
TEST_F(QuietAudioTest, AMovieWithSoundHearsItFromItsFirstFrameAndASilentOneMixesNothing) {
    SwfMovie stream = movingBox();
    stream.streamSound = squareWave(22050 * 3);
    SwfMovie packedStream = stream;
    packedStream.compressed = true;
    SwfMovie event = movingBox();
    event.eventSound = squareWave(22050);
    SwfMovie loads = movingBox();
    loads.getUrls.push_back({"loud.swf", "_level1"});
    // Its own audio context, which is not Ruffle's to hold.
    const QByteArray ownAudio = "<script>window.own = new AudioContext();</script>";
    // A movie handed to Ruffle as bytes, which no fetch brings.
    const QByteArray asBytes = "<script>window.addEventListener('load', function () {"
                               "  var p = RufflePlayer.newest().createPlayer();"
                               "  p.style.width = p.style.height = '200px'; document.body.appendChild(p);"
                               "  var b = Uint8Array.from(atob('" +
                               stream.bytes().toBase64() +
                               "'), function (c) { return c.charCodeAt(0); });"
                               "  p.ruffle().load({data: b.buffer});"
                               "});</script>";
    enum Heard { Nothing, FromTheFirstFrame, WhenItLoads };
    const struct {
        const char* name;
        SwfMovie movie;
        Heard heard;
        QByteArray pageScript = {};
        bool lzma = false;
    } cases[] = {
        {"a movie of shapes", movingBox(), Nothing},
        {"a stream sound", stream, FromTheFirstFrame},
        {"a stream sound in a compressed movie", packedStream, FromTheFirstFrame},
        {"an event sound", event, FromTheFirstFrame},
        {"a silent movie that loads one with a sound", loads, WhenItLoads},
        {"a silent movie beside the page's own audio", movingBox(), Nothing, ownAudio},
        {"a silent movie beside one handed over as bytes", movingBox(), WhenItLoads, asBytes},
        {"a movie of shapes in LZMA", movingBox(), Nothing, {}, true},
        {"a stream sound in an LZMA movie", stream, FromTheFirstFrame, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rel = QString("t%1").arg(&c - cases);
        const QString pageFile = WriteMoviePage(env.path(rel), c.movie);
        env.write(rel + "/loud.swf", stream.bytes());
        if (c.lzma)
            env.write(rel + "/movie.swf", LzmaMovie(c.movie.bytes()));
        if (!c.pageScript.isEmpty()) {
            QFile f(pageFile);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(c.pageScript);
        }
        open(pageFile, kObserver);
        ASSERT_TRUE(WaitUntil([&] { return js("window.heard ? heard.frames : 0").toInt() >= 20; }))
            << "the movie did not play";
        const QVariantMap heard =
            js("JSON.parse(JSON.stringify({first: heard.first, sound: heard.sound, starts: heard.starts, "
               "by5: heard.startsByFrame5, now: heard.states()}))")
                .toMap();
        const QVariantMap first = heard["first"].toMap();
        const QVariantMap sound = heard["sound"].toMap();
        const QVariantMap quiet = audio();
        const std::string seen =
            QJsonDocument::fromVariant(heard).toJson(QJsonDocument::Compact).toStdString() + " " +
            QJsonDocument::fromVariant(quiet).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(quiet["faults"].toInt(), 0) << seen;
        ASSERT_FALSE(first["states"].toList().isEmpty()) << "Ruffle made no audio context: " << seen;
        if (c.heard == Nothing) {
            EXPECT_EQ(quiet["verdict"].toString().toStdString(), "silent") << seen;
            for (const QVariant& s : heard["now"].toList())
                EXPECT_EQ(s.toString().toStdString(), "suspended") << seen;
            EXPECT_TRUE(sound.isEmpty()) << seen;
            // What was asked for before the context was held is all there is.
            EXPECT_EQ(heard["starts"].toInt(), heard["by5"].toInt()) << "Ruffle still mixes: " << seen;
        } else {
            EXPECT_EQ(quiet["verdict"].toString().toStdString(), "sound") << seen;
            ASSERT_FALSE(sound.isEmpty()) << "no sound was mixed: " << seen;
            EXPECT_EQ(sound["state"].toString().toStdString(), "running") << seen;
            // The samples' level (8 000 of 32 768) comes out as it went in.
            EXPECT_NEAR(sound["peak"].toDouble(), 8000.0 / 32768, 0.03) << seen;
            EXPECT_GT(heard["starts"].toInt(), heard["by5"].toInt()) << "Ruffle stopped mixing: " << seen;
        }
        if (c.heard == FromTheFirstFrame) {
            EXPECT_EQ(first["states"].toList().value(0).toString().toStdString(), "running") << seen;
            // Mixed with the first frame or the one after it, not some time later.
            EXPECT_LE(sound["frames"].toInt(), 2) << seen;
        }
        if (c.pageScript == ownAudio) {
            EXPECT_TRUE(WaitUntil([&] {
                return js("Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, "
                          "'state').get.call(own)")
                           .toString() == "running";
            })) << "the page's own audio is held";
        }
    }
}

// What the page fetches is read before the page gets it, a movie for what it may sound from and
// anything else as sound; the reading vouches for silence only where it read all there is.
TEST_F(QuietAudioTest, WhatThePageFetchesIsReadForSoundBeforeThePageGetsIt) {
    const QByteArray shapes = movingBox().bytes();
    auto with = [](auto change) {
        SwfMovie m = movingBox();
        change(m);
        return m.bytes();
    };
    auto extra = [&](int code, const QByteArray& body) {
        return with([&](SwfMovie& m) { m.extraTags.push_back({code, body}); });
    };
    // A clip's timeline: an id, its frame count, its tags.
    auto clip = [](const QByteArray& tags) {
        return u16(7) + u16(1) + tags + SwfTag(1, {}) + SwfTag(0, {});
    };
    const QByteArray streamHead = QByteArray("\x0a\x3a", 2) + u16(918);
    const QByteArray streamBlock = SwfTag(19, QByteArray(64, '\x10'));
    const QByteArray bomb = [] {
        // Past what is read of one movie, unpacked: zeros, which would read as End tags.
        QByteArray body = QByteArray("\x08\x00\x00\x18\x01\x00", 6) + QByteArray(129 * 1024 * 1024, '\0');
        return QByteArray("CWS\x06", 4) + QByteArray("\xff\xff\xff\x7f", 4) + qCompress(body, 9).mid(4);
    }();
    QByteArray damagedZlib = with([](SwfMovie& m) { m.compressed = true; });
    damagedZlib[damagedZlib.size() / 2] = char(damagedZlib[damagedZlib.size() / 2] ^ 0x5a);
    damagedZlib[damagedZlib.size() / 2 + 1] = char(damagedZlib[damagedZlib.size() / 2 + 1] ^ 0xa5);
    // Every kind of match the stream has, in a tag that no player reads: blocks of noise, each followed
    // by pieces of those before it, near and far, some a byte off; then rows of four pieces, each from
    // the row one, two, three or five back, some a bit off (the last four distances, again).
    const QByteArray matches = [] {
        QByteArray b;
        quint32 seed = 7;
        auto rnd = [&] {
            return (seed = seed * 1103515245 + 12345) >> 16;
        };
        for (int i = 0; i < 60; ++i) {
            for (int k = 0; k < 200; ++k)
                b += char(rnd());
            for (int k = 0; k < 3; ++k) {
                QByteArray piece = b.mid(rnd() % b.size(), 4 + rnd() % 300);
                if (rnd() % 2)
                    piece[rnd() % piece.size()] ^= 1;
                b += piece;
            }
        }
        for (int i = 0; i < 400; ++i)
            for (int j = 0; j < 4; ++j) {
                const int back = std::array{1, 2, 3, 5}[rnd() % 4];
                QByteArray piece = b.right(64 * back).left(16);
                if (rnd() % 3 == 0)
                    piece[rnd() % 16] ^= 0x40;
                b += piece;
            }
        return b;
    }();
    const QByteArray matched = extra(77, matches);
    auto lzma = [](const QByteArray& movie, LzmaOptions o = {}) {
        return LzmaMovie(movie, o);
    };
    // An LZMA movie with one of its header's fields, or the stream's first byte, set.
    auto lzmaWith = [&](const QByteArray& movie, int at, QByteArray value, LzmaOptions o = {}) {
        QByteArray b = lzma(movie, o);
        return b.replace(at, value.size(), value);
    };
    // A tag of a megabyte, then a clip across where the first megabyte of a movie ends.
    auto pastAMegabyte = [&](const QByteArray& inClip) {
        return with([&](SwfMovie& m) {
            m.extraTags.push_back({77, QByteArray((1 << 20) - 300, 'x')});
            m.extraTags.push_back({39, clip(SwfTag(77, QByteArray(600, 'y')) + inClip)});
        });
    };
    // A silent movie, and after where its length says it ends, more of the stream, with a sound.
    const QByteArray goesOn = [&] {
        QByteArray b = lzma(withTail(shapes, SwfTag(15, u16(1) + '\0') + SwfTag(0, {})));
        qToLittleEndian(quint32(shapes.size() - 2), b.data() + 4);
        return b;
    }();

    const struct {
        const char* name;
        QByteArray bytes;
        const char* found;
    } cases[] = {
        {"a movie of shapes", shapes, "silent"},
        {"a compressed movie of shapes", with([](SwfMovie& m) { m.compressed = true; }), "silent"},
        {"a movie with links out", with([](SwfMovie& m) {
             m.getUrls = {{"http://a/", "_blank"}, {"b.htm", "_self"}};
         }),
         "silent"},
        {"a stream head without blocks", extra(45, streamHead), "silent"},
        {"a silent movie clip", extra(39, clip(SwfTag(45, streamHead))), "silent"},
        {"a stream sound", with([](SwfMovie& m) { m.streamSound = squareWave(4000); }), "sound"},
        {"a compressed stream sound", with([](SwfMovie& m) {
             m.streamSound = squareWave(4000);
             m.compressed = true;
         }),
         "sound"},
        {"an event sound", with([](SwfMovie& m) { m.eventSound = squareWave(100); }), "sound"},
        {"a button's sound", extra(17, u16(3) + u16(0) + u16(0) + u16(0) + u16(0)), "sound"},
        {"imported assets", extra(57, "other.swf" + QByteArray(1, '\0') + u16(0)), "sound"},
        {"imported assets, version 2", extra(71, "other.swf" + QByteArray(3, '\0') + u16(0)), "sound"},
        {"ActionScript 3", extra(72, QByteArray(8, '\0')), "sound"},
        {"ActionScript 3 with flags", extra(82, QByteArray(12, '\0')), "sound"},
        {"a sound started by its class", extra(89, "Tune" + QByteArray(2, '\0')), "sound"},
        {"a stream sound in a movie clip", extra(39, clip(SwfTag(45, streamHead) + streamBlock)), "sound"},
        {"a movie clip in a movie clip", extra(39, clip(SwfTag(39, clip({})))), "sound"},
        {"an LZMA movie of shapes", lzma(shapes), "silent"},
        {"an LZMA movie of shapes without an end mark", lzma(shapes, {.endMark = false}), "silent"},
        {"LZMA matches", lzma(matched, {.dictionary = 1 << 20}), "silent"},
        {"LZMA matches without an end mark, lc 0 lp 2 pb 0",
         lzma(matched, {.endMark = false, .dictionary = 1 << 20, .lc = 0, .lp = 2, .pb = 0}), "silent"},
        {"LZMA matches, lc 4 lp 0 pb 4", lzma(matched, {.dictionary = 1 << 20, .lc = 4, .lp = 0, .pb = 4}),
         "silent"},
        {"LZMA matches, lc 1 lp 3 pb 1", lzma(matched, {.dictionary = 1 << 20, .lc = 1, .lp = 3, .pb = 1}),
         "silent"},
        {"a silent clip past the first megabyte of an LZMA movie",
         lzma(pastAMegabyte(SwfTag(45, streamHead))), "silent"},
        {"a stream sound in an LZMA movie", lzma(with([](SwfMovie& m) { m.streamSound = squareWave(4000); })),
         "sound"},
        {"an event sound in an LZMA movie without an end mark",
         lzma(with([](SwfMovie& m) { m.eventSound = squareWave(100); }), {.endMark = false}), "sound"},
        {"a sound in a clip past the first megabyte of an LZMA movie", lzma(pastAMegabyte(streamBlock)),
         "sound"},
        {"an LZMA movie cut short", lzma(shapes).chopped(8), "sound"},
        {"an LZMA movie longer than its stream",
         lzmaWith(shapes, 4, u16(quint16(shapes.size() + 40)) + u16(0)), "sound"},
        {"an LZMA stream that goes on past the movie's length", goesOn, "sound"},
        {"an LZMA movie of four gigabytes", lzmaWith(shapes, 4, "\xff\xff\xff\xff"), "sound"},
        // Its End tag comes early, where the reading could stop; what it says it is comes first.
        {"an LZMA movie said to be larger than is read",
         lzmaWith(shapes + QByteArray(2 << 20, '\0'), 4, QByteArray("\x00\x00\x00\x09", 4)), "sound"},
        {"a packed length that is not so", lzmaWith(shapes, 8, "\xff\xff\xff\xff"), "silent"},
        {"LZMA properties out of range", lzmaWith(shapes, 12, "\xe1"), "sound"},
        {"an LZMA match from before its dictionary",
         lzmaWith(matched, 13, QByteArray("\x00\x10\x00\x00", 4), {.dictionary = 1 << 20}), "sound"},
        {"an LZMA stream that does not begin with a zero", lzmaWith(shapes, 17, "\x01"), "sound"},
        {"nothing after the LZMA properties", lzma(shapes).left(17), "sound"},
        {"a tag longer than the movie", withTail(shapes, u16(quint16(2 << 6 | 50)) + "short"), "sound"},
        {"a tag claiming four gigabytes",
         withTail(shapes, u16(quint16(2 << 6 | 63)) + "\xff\xff\xff\xff" + "x"), "sound"},
        {"a long tag's length cut short", withTail(shapes, u16(quint16(2 << 6 | 63)) + "\x10\x00"), "sound"},
        {"nothing after the header", shapes.left(8), "sound"},
        {"a damaged compressed body", damagedZlib, "sound"},
        {"a compressed body too large to read", bomb, "sound"},
        {"a picture",
         QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgAB"
                                "SK+kcQAAAABJRU5ErkJggg=="),
         "sound"},
        {"an empty file", {}, "sound"},
    };
    env.write("page/index.htm", "<html><body></body></html>");
    open(env.path("page/index.htm"));
    ASSERT_TRUE(WaitUntil([&] { return !audio().isEmpty(); })) << "the page has no reading of its audio";
    EXPECT_EQ(audio()["verdict"].toString().toStdString(), "none");

    // Each row is fetched as the page would, from a blob, after a silent movie: what it was found to
    // be replaces what the silent movie was found to be, unless it was not read at all.
    const QString fetchRows = R"JS(
window.rows = null;
(async function (rows, silent) {
  function blob(b64) {
    return URL.createObjectURL(new Blob([Uint8Array.from(atob(b64), function (c) { return c.charCodeAt(0); })]));
  }
  var found = [];
  for (var i = 0; i < rows.length; ++i) {
    await (await fetch(blob(silent))).arrayBuffer();
    var got = "";
    try { await (await fetch(rows[i].url || blob(rows[i].bytes))).arrayBuffer(); } catch (e) { got = " (refused)"; }
    found.push(driftwallAudio.last + got);
  }
  window.rows = found;
})(%1, "%2");
)JS";
    QVariantList rows;
    for (const auto& c : cases)
        rows << QVariantMap{{"bytes", QString::fromLatin1(c.bytes.toBase64())}};
    // Ruffle's own files are its own; what the page may not read never arrives.
    const QString ruffleJs = QUrl::fromLocalFile(RuffleFolder() + "/ruffle.js").toString();
    rows << QVariantMap{{"url", ruffleJs}}
         << QVariantMap{{"url", QUrl::fromLocalFile("/etc/hostname").toString()}};
    js(fetchRows.arg(QString::fromUtf8(QJsonDocument::fromVariant(rows).toJson(QJsonDocument::Compact)),
                     QString::fromLatin1(shapes.toBase64())));
    ASSERT_TRUE(
        WaitUntil([&] { return js("window.rows ? rows.length : -1").toInt() == rows.size(); }, 60000));
    const QVariantList found = js("rows").toList();
    for (const auto& c : cases)
        EXPECT_EQ(found.value(&c - cases).toString().toStdString(), c.found) << c.name;
    EXPECT_EQ(found.value(std::size(cases)).toString().toStdString(), "silent") << "Ruffle's own file";
    EXPECT_EQ(found.value(std::size(cases) + 1).toString().toStdString(), "silent (refused)")
        << "a file outside";
    EXPECT_EQ(audio()["verdict"].toString().toStdString(), "sound");
    EXPECT_EQ(audio()["faults"].toInt(), 0);
}

// Damaged movies, as a hostile theme might hand them over: every one is read to an answer, and the
// reading never goes past what it was given.
TEST_F(QuietAudioTest, DamagedMoviesAreReadToAnAnswerWithoutFault) {
    QVariantList movies;
    enum Packing { Plain, Zlib, Lzma };
    for (const Packing packing : {Plain, Zlib, Lzma}) {
        auto add = [&](SwfMovie m) {
            m.compressed = packing == Zlib;
            movies << QString::fromLatin1((packing == Lzma ? LzmaMovie(m.bytes()) : m.bytes()).toBase64());
        };
        SwfMovie m = movingBox();
        add(m);
        m.streamSound = squareWave(3000);
        m.extraTags.push_back({39, u16(9) + u16(1) + SwfTag(45, QByteArray("\x0a\x3a\x00\x01", 4)) +
                                       SwfTag(1, {}) + SwfTag(0, {})});
        add(m);
    }
    env.write("page/index.htm", "<html><body></body></html>");
    open(env.path("page/index.htm"));
    ASSERT_TRUE(WaitUntil([&] { return !audio().isEmpty(); }));
    // Flipped bytes, cuts, lengths made huge and bytes put in, from a fixed seed, one after another.
    const QString damage = R"JS(
window.damaged = null;
(async function (movies) {
  var seed = 0x2545f491;
  function rand(n) { seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5; return (seed >>> 0) % n; }
  var answered = 0, kinds = {};
  async function one(base) {
    var b = base.slice(), at = rand(b.length);
    switch (rand(4)) {
      case 0: for (var k = 1 + rand(4); k > 0; --k) b[rand(b.length)] ^= 1 + rand(255); break;
      case 1: b = b.subarray(0, at); break;
      case 2: for (var j = 0; j < 4 && at + j < b.length; ++j) b[at + j] = 0xff; break;
      case 3: var more = new Uint8Array(b.length + 6); more.set(b.subarray(0, at));
              for (var i = 0; i < 6; ++i) more[at + i] = rand(256);
              more.set(b.subarray(at), at + 6); b = more; break;
    }
    var url = URL.createObjectURL(new Blob([b]));
    await (await fetch(url)).arrayBuffer();
    URL.revokeObjectURL(url);
    kinds[driftwallAudio.last] = (kinds[driftwallAudio.last] || 0) + 1;
    ++answered;
  }
  var bases = movies.map(function (m) { return Uint8Array.from(atob(m), function (c) { return c.charCodeAt(0); }); });
  for (var round = 0; round < 100; ++round)
    for (var m = 0; m < bases.length; ++m) await one(bases[m]);
  window.damaged = {answered: answered, kinds: kinds};
})(%1);
)JS";
    js(damage.arg(QString::fromUtf8(QJsonDocument::fromVariant(movies).toJson(QJsonDocument::Compact))));
    ASSERT_TRUE(WaitUntil([&] { return !js("window.damaged").toMap().isEmpty(); }, 120000))
        << "a damaged movie was never answered";
    const QVariantMap damaged = js("damaged").toMap();
    std::cout << "[ damaged ] "
              << QJsonDocument::fromVariant(damaged).toJson(QJsonDocument::Compact).toStdString()
              << std::endl;
    EXPECT_EQ(damaged["answered"].toInt(), 100 * movies.size());
    const QVariantMap kinds = damaged["kinds"].toMap();
    for (auto it = kinds.begin(); it != kinds.end(); ++it)
        EXPECT_TRUE(it.key() == "silent" || it.key() == "sound") << it.key().toStdString();
    EXPECT_EQ(audio()["faults"].toInt(), 0) << "a reading went past the end of what it was given";
}
