// Frames that draw what the canvas already shows are left alone; every change still reaches it.
// Runs under the offscreen platform in the real web engine.
#include "player/themepage.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"

#include <QFileInfo>
#include <QWebEngineView>

using namespace dw;
using namespace dw::test;

namespace {

class SameFramesTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        SetRuffleFolder(StagedRuffle());
        if (RuffleFolder().isEmpty())
            GTEST_SKIP() << "the build has no Ruffle, and its page scripts come with it";
    }
    void TearDown() override { SetRuffleFolder(QString()); }

    void open(const QString& pageFile, QSize size = {200, 200}) {
        view = std::make_unique<QWebEngineView>();
        page = new ThemePage({QFileInfo(pageFile).path()}, QString(), view.get());
        view->setPage(page);
        view->resize(size);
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
    int counter(const char* name) {
        return js(QString("window.driftwallFrames ? driftwallFrames.%1 : -1").arg(name)).toInt();
    }

    std::unique_ptr<QWebEngineView> view;
    ThemePage* page = nullptr;
};

// A stage like Ruffle's: a canvas in a shadow tree, drawn by one animation callback on every frame.
// Its colour filter is an SVG filter in the same tree, where the canvas's filter can find it.
const char* const kStagePage = R"(<html><body><div id=host></div>
<script>
var root = document.getElementById('host').attachShadow({mode: 'open'});
root.innerHTML = '<svg width=0 height=0><filter id=f color-interpolation-filters=sRGB>' +
  '<feColorMatrix id=cm type=matrix values="1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 1 0"/></filter></svg>';
var cm = root.getElementById('cm');
var cv = document.createElement('canvas'); cv.width = 40; cv.height = 40; root.appendChild(cv);
var ctx = cv.getContext('2d');
var frames = 0, v = {colour: 'red'}, scene = function () {};
function clear() { ctx.resetTransform(); ctx.clearRect(0, 0, 40, 40); }
function tick() { scene(); ++frames; requestAnimationFrame(tick); }
requestAnimationFrame(tick);
function px(x, y) { var d = ctx.getImageData(x, y, 1, 1).data; return [d[0], d[1], d[2], d[3]]; }
var src = document.createElement('canvas'); src.width = 40; src.height = 40;
var s = src.getContext('2d');
</script></body></html>)";

QColor rgba(const QVariant& v) {
    const QVariantList l = v.toList();
    return l.size() == 4 ? QColor(l[0].toInt(), l[1].toInt(), l[2].toInt(), l[3].toInt()) : QColor();
}

bool same(QColor a, QColor b) {
    return a.isValid() && SameColour(a, b) && std::abs(a.alpha() - b.alpha()) < 24;
}

} // namespace

TEST_F(SameFramesTest, RepeatedFramesAreLeftAloneAndEveryKindOfChangeIsDrawn) {
    env.write("stage/index.htm", kStagePage);
    open(env.path("stage/index.htm"));
    ASSERT_TRUE(WaitUntil([&] { return js("frames").toInt() > 2; }, 30000)) << "the page does not run";

    const QColor red(255, 0, 0), blue(0, 0, 255), none(0, 0, 0, 0);
    const char* const plain = "scene = function () { clear(); ctx.globalCompositeOperation = 'copy';"
                              " ctx.fillStyle = v.colour; ctx.fillRect(0, 0, 40, 40);"
                              " ctx.globalCompositeOperation = 'source-over'; };";
    const struct {
        const char* what;
        QString scene;  // sets up what the frames draw
        QString change; // run between frames
        QPoint probe;
        QColor before, after;
        // Whether its repeated frames can be left alone: nothing vouches for a canvas that another
        // kind of context draws.
        bool skippable = true;
    } cases[] = {
        {"a colour", plain, "v.colour = 'blue'", {20, 20}, red, blue},
        // The new frame is the last one's beginning: the shape it no longer draws must go.
        {"a shape no longer drawn at the end",
         "v.box = true; scene = function () { clear(); ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 40, 40);"
         " if (v.box) { ctx.fillStyle = 'blue'; ctx.fillRect(30, 30, 10, 10); } };",
         "v.box = false",
         {35, 35},
         blue,
         red},
        // The frame is the same until its last call: the held calls are made with the matrix each was
        // given, not with what the object became later in the frame.
        {"a late difference after a matrix changed within the frame",
         "scene = function () { clear(); var m = new DOMMatrix([1, 0, 0, 1, 0, 0]); ctx.setTransform(m);"
         " ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 10, 10); m.e = 20; ctx.setTransform(m);"
         " ctx.fillRect(0, 0, 10, 10); ctx.resetTransform(); ctx.fillStyle = v.colour;"
         " ctx.fillRect(0, 30, 40, 10); }; v.colour = 'blue';",
         "v.colour = 'red'",
         {5, 5},
         red,
         red},
        {"the late difference itself", "", "v.colour = 'blue'", {35, 35}, red, blue},
        {"a path changed in place",
         "var p = new Path2D(); p.rect(0, 0, 20, 40);"
         " scene = function () { clear(); ctx.fillStyle = 'red'; ctx.fill(p); };",
         "p.rect(20, 0, 20, 40)",
         {30, 20},
         none,
         red},
        {"a gradient given a stop",
         "var g = ctx.createLinearGradient(0, 0, 40, 0); g.addColorStop(0, 'red'); g.addColorStop(1, 'red');"
         " scene = function () { clear(); ctx.fillStyle = g; ctx.fillRect(0, 0, 40, 40); };",
         "g.addColorStop(0.5, 'blue')",
         {20, 20},
         red,
         blue},
        {"a pattern moved",
         "s.fillStyle = 'red'; s.fillRect(0, 0, 20, 40); s.fillStyle = 'blue'; s.fillRect(20, 0, 20, 40);"
         " var pat = ctx.createPattern(src, 'repeat');"
         " scene = function () { clear(); ctx.fillStyle = pat; ctx.fillRect(0, 0, 40, 40); };",
         "pat.setTransform(new DOMMatrix([1, 0, 0, 1, 20, 0]))",
         {10, 20},
         red,
         blue},
        {"a picture drawn from a canvas that changed",
         "s.fillStyle = 'red'; s.fillRect(0, 0, 40, 40);"
         " scene = function () { clear(); ctx.drawImage(src, 0, 0); };",
         "s.fillStyle = 'blue'; s.fillRect(0, 0, 40, 40)",
         {20, 20},
         red,
         blue},
        // Drawn without a 2D context: the frames begin once its pictures are made.
        {"a picture drawn from a canvas another kind of context changed",
         "var br = document.createElement('canvas'); br.width = 40; br.height = 40;"
         " var brc = br.getContext('bitmaprenderer'), bits = [];"
         " function bitmapOf(colour) { var c = document.createElement('canvas'); c.width = 40; c.height = 40;"
         "   var x = c.getContext('2d'); x.fillStyle = colour; x.fillRect(0, 0, 40, 40);"
         "   return createImageBitmap(c); }"
         " scene = function () {};"
         " Promise.all([bitmapOf('red'), bitmapOf('blue')]).then(function (b) { bits = b;"
         "   brc.transferFromImageBitmap(b[0]); scene = function () { clear(); ctx.drawImage(br, 0, 0); }; "
         "});",
         "brc.transferFromImageBitmap(bits[1])",
         {20, 20},
         red,
         blue,
         false},
        {"the canvas resized, which clears it",
         QString(plain) + "v.colour = 'red';",
         "cv.width = 40",
         {20, 20},
         red,
         red},
        {"drawn over outside a frame",
         "",
         "ctx.fillStyle = 'blue'; ctx.fillRect(0, 0, 40, 40)",
         {20, 20},
         red,
         red},
        {"a colour filter's matrix set as the frame draws",
         "v.matrix = cm.getAttribute('values'); scene = function () { clear();"
         " cm.setAttribute('values', v.matrix); ctx.filter = \"url('#f')\";"
         " ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 40, 40); ctx.filter = 'none'; };",
         "v.matrix = '0 0 0 0 0  0 0 0 0 0  1 0 0 0 0  0 0 0 1 0'",
         {20, 20},
         red,
         blue},
        {"a colour filter's matrix set outside a frame",
         "scene = function () { clear(); ctx.filter = \"url('#f')\"; ctx.fillStyle = 'red';"
         " ctx.fillRect(0, 0, 40, 40); ctx.filter = 'none'; };",
         "cm.setAttribute('values', '1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 1 0')",
         {20, 20},
         blue,
         red},
        // The frame that changed the filter drew before the change (its new height, the same
        // picture, made it draw at once): it is no picture to keep.
        {"the shadow tree changed late in a frame",
         "v.h = 40; scene = function () { clear(); ctx.filter = \"url('#f')\"; ctx.fillStyle = 'red';"
         " ctx.fillRect(0, 0, 40, v.h); ctx.filter = 'none';"
         " if (v.swap) { v.swap = false; root.querySelector('filter').innerHTML ="
         " '<feColorMatrix type=matrix values=\"0 0 0 0 0  0 0 0 0 0  1 0 0 0 0  0 0 0 1 0\"/>'; } };",
         "v.swap = true; v.h = 41",
         {20, 20},
         red,
         blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.scene.isEmpty())
            js(c.scene);
        // Repeated frames are found the same (so what follows tests a frame that could be left alone).
        const int same0 = counter("same");
        const int drawn0 = counter("drawn");
        ASSERT_GE(same0, 0) << "the page has no frame filter";
        if (c.skippable) {
            ASSERT_TRUE(WaitUntil([&] { return counter("same") >= same0 + 3; }, 20000))
                << "repeated frames were drawn again: " << counter("same") << " found the same";
        } else {
            ASSERT_TRUE(WaitUntil([&] { return counter("drawn") >= drawn0 + 3; }, 20000));
            EXPECT_EQ(counter("same"), same0) << "frames were left alone that nothing vouches for";
        }
        QColor seen = rgba(js(QString("px(%1, %2)").arg(c.probe.x()).arg(c.probe.y())));
        EXPECT_TRUE(same(seen, c.before)) << "before: " << seen.name(QColor::HexArgb).toStdString();

        const int frames = js(QString("%1; frames").arg(c.change)).toInt();
        ASSERT_TRUE(WaitUntil([&] { return js("frames").toInt() >= frames + 3; }, 20000));
        seen = rgba(js(QString("px(%1, %2)").arg(c.probe.x()).arg(c.probe.y())));
        EXPECT_TRUE(same(seen, c.after)) << "after: " << seen.name(QColor::HexArgb).toStdString();
    }
}

TEST_F(SameFramesTest, RuffleDrawsAStillMovieOnceAndAMovieThatChangesNowAndThenAsItChanges) {
    // A picture, as most themes have behind their shapes.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(130, 40, 160));
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            picture.setPixelColor(x, y, QColor(30, 180, 60));
    // Twelve frames a second: the box stands for half a second on the left, then on the right.
    SwfMovie m = QuarterMovie(Qt::black, QColor(20, 40, 220));
    m.picture = picture;
    m.frameRate = 12;
    for (int i = 0; i < 12; ++i)
        m.frames.push_back(i < 6 ? QPoint(0, 0) : QPoint(200, 0));
    open(WriteMoviePage(env.path("moving"), m), {400, 300});
    const auto boxAt = [&](int x) {
        bool reached = false;
        WaitForPicture([&] { return view->grab().toImage(); },
                       [&](const QImage& i) {
                           return i.width() >= 400 && SameColour(i.pixelColor(x, 75), QColor(20, 40, 220)) &&
                                  SameColour(i.pixelColor(x == 100 ? 300 : 100, 75), QColor(130, 40, 160));
                       },
                       &reached);
        return reached;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(boxAt(100)) << "round " << round << ": the box on the left";
        EXPECT_TRUE(boxAt(300)) << "round " << round << ": the box on the right";
    }
    EXPECT_GT(counter("same"), 0) << "the frames that repeat the one before were drawn again";
    // Without a GPU the stage goes to the compositor as it is drawn, keeping Ruffle's own options.
    const QVariantMap stage = js("(function () { for (const e of document.querySelectorAll('*')) {"
                                 " const c = e.shadowRoot && e.shadowRoot.querySelector('canvas');"
                                 " if (c) return c.getContext('2d').getContextAttributes(); } })()")
                                  .toMap();
    ASSERT_FALSE(stage.isEmpty()) << "no stage canvas in a shadow tree";
    EXPECT_EQ(stage.value("desynchronized").toBool(), !HasRenderGpu());
    EXPECT_FALSE(stage.value("alpha").toBool()) << "Ruffle's own options were lost";

    // Still: shapes alone, and the picture with a box.
    SwfMovie pictured = QuarterMovie(Qt::black, QColor(240, 240, 20));
    pictured.picture = picture;
    const struct {
        const char* what;
        SwfMovie movie;
        QColor topRight;
    } stills[] = {
        {"shapes", QuarterMovie(QColor(30, 180, 60), QColor(240, 240, 20)), QColor(30, 180, 60)},
        {"a picture", pictured, QColor(130, 40, 160)},
    };
    for (const auto& still : stills) {
        SCOPED_TRACE(still.what);
        open(WriteMoviePage(env.path(still.what), still.movie), {400, 300});
        ASSERT_TRUE(WaitUntil([&] { return counter("same") >= 24; }, 30000)) << counter("same");
        EXPECT_LE(counter("drawn"), 4) << "a still movie is drawn again and again";
        bool reached = false;
        WaitForPicture([&] { return view->grab().toImage(); },
                       [&](const QImage& i) {
                           return SameColour(i.pixelColor(100, 75), QColor(240, 240, 20)) &&
                                  SameColour(i.pixelColor(300, 75), still.topRight) &&
                                  SameColour(i.pixelColor(300, 225), QColor(30, 180, 60));
                       },
                       &reached);
        EXPECT_TRUE(reached) << "the still movie is not on the screen";
    }
}

// A page's own canvas goes to the compositor as the stage does; where it is transparent the page
// behind it still shows, and a canvas that asked to stay in step with the page is left so.
TEST_F(SameFramesTest, APagesOwnTransparentCanvasStillShowsThePageBehindIt) {
    const QString file = env.path("canvas/index.htm");
    env.write(file, "<html><body style='margin:0;background:rgb(30,180,60)'>"
                    "<canvas id=a width=200 height=100 style='display:block'></canvas>"
                    "<canvas id=b width=200 height=100 style='display:block'></canvas><script>"
                    "var a = document.getElementById('a').getContext('2d');"
                    "var b = document.getElementById('b').getContext('2d', {desynchronized: false});"
                    "var n = 0;"
                    "function tick() { [a, b].forEach(function (c) { c.clearRect(0, 0, 200, 100);"
                    " c.fillStyle = 'rgba(220, 30, 40, 1)'; c.fillRect(0, 0, 100, 100); });"
                    " ++n; requestAnimationFrame(tick); }"
                    "requestAnimationFrame(tick);"
                    "</script></body></html>");
    open(file, {200, 200});
    bool reached = false;
    const QImage seen = WaitForPicture([&] { return view->grab().toImage(); },
                                       [&](const QImage& i) {
                                           return i.width() >= 200 &&
                                                  SameColour(i.pixelColor(50, 50), QColor(220, 30, 40)) &&
                                                  SameColour(i.pixelColor(150, 50), QColor(30, 180, 60)) &&
                                                  SameColour(i.pixelColor(50, 150), QColor(220, 30, 40)) &&
                                                  SameColour(i.pixelColor(150, 150), QColor(30, 180, 60));
                                       },
                                       &reached);
    EXPECT_TRUE(reached) << "left " << seen.pixelColor(50, 50).name().toStdString() << ", right "
                         << seen.pixelColor(150, 50).name().toStdString();
    const QVariantList asked =
        js("[a.getContextAttributes().desynchronized, b.getContextAttributes().desynchronized]").toList();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].toBool(), !HasRenderGpu());
    EXPECT_FALSE(asked[1].toBool()) << "the page's own choice was overridden";
}

// Without a GPU the page's animation frames come from timers: they keep the engine's order, one
// time for a batch, cancelling (also within a batch), a failing callback that stops no other, and
// no frames while the page is hidden.
TEST_F(SameFramesTest, AnimationFramesWithoutAGpuBehaveAsTheEnginesOwn) {
    if (HasRenderGpu())
        GTEST_SKIP() << "with a GPU the page has the engine's own animation frames";
    const QString file = env.path("frames/index.htm");
    env.write(
        file,
        "<html><body><script>"
        "var log = [], times = [], later = 0;"
        "function start() {"
        "  requestAnimationFrame(function (t) { log.push('a'); times.push(t); cancelAnimationFrame(c);"
        "    throw new Error('a theme script failed'); });"
        "  requestAnimationFrame(function (t) { log.push('b'); times.push(t); });"
        "  var c = requestAnimationFrame(function () { log.push('c'); });"
        "  requestAnimationFrame(function () { requestAnimationFrame(function () { log.push('next'); }); });"
        "}"
        "</script></body></html>");
    open(file, {200, 200});
    ASSERT_TRUE(WaitUntil([&] { return js("typeof start").toString() == "function"; }, 20000));

    js("start()");
    ASSERT_TRUE(WaitUntil([&] { return js("log.length").toInt() >= 3; }, 10000))
        << js("log.join()").toString().toStdString();
    // A few frames more: a cancelled callback would have run by now.
    js("requestAnimationFrame(function () { requestAnimationFrame(function () { later = 1; }); })");
    ASSERT_TRUE(WaitUntil([&] { return js("later").toInt() == 1; }, 10000));
    EXPECT_EQ(js("log.join()").toString(), "a,b,next");
    EXPECT_TRUE(js("times[0] === times[1] && typeof times[0] === 'number'").toBool())
        << "one time for a batch";

    // Hidden, the page gets no frames; shown again, the one it asked for comes. The offscreen platform
    // never hides a page, so the page's visibility is a stand-in the test sets, with its event.
    js("var hidden = true, ran = 0, ticks = 0;"
       "Object.defineProperty(document, 'visibilityState', {configurable: true,"
       "  get: function () { return hidden ? 'hidden' : 'visible'; }});"
       "document.dispatchEvent(new Event('visibilitychange'));"
       "requestAnimationFrame(function () { ran = 1; });"
       "(function tick() { if (++ticks < 20) setTimeout(tick, 10); })()");
    ASSERT_TRUE(WaitUntil([&] { return js("ticks").toInt() >= 20; }, 10000));
    EXPECT_EQ(js("ran").toInt(), 0) << "a frame came while the page was hidden";
    js("hidden = false; document.dispatchEvent(new Event('visibilitychange'))");
    EXPECT_TRUE(WaitUntil([&] { return js("ran").toInt() == 1; }, 10000))
        << "the frame asked for while hidden never came";
}
