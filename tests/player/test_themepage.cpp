// A theme's page is outside input: what it may reach, and the still a session without desktop
// windows gets. Runs under the offscreen platform.
#include "core/desktop.h"
#include "platform/desktopobject.h"
#include "platform/messages.h"
#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "themes/advThemesUnit.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QWebEngineView>

#include <csignal>
#include <iostream>
#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

// Fixture for the tests below. The player folder is set before each test and emptied after it,
// because pages find the player through that shared setting and a leftover value would carry into
// whichever test runs next.
class ThemePageTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        // The guard test asks for a file under RuffleFolder(), and the movies on the pages play
        // only with a player to load, so this has to precede the first page.
        SetRuffleFolder(StagedRuffle());
    }
    void TearDown() override { SetRuffleFolder(QString()); }
};

// Encodes a 4 by 4 picture of one colour and returns the PNG bytes. The buffer writes straight
// into `out`, so nothing has to be copied back after the save.
QByteArray png(QColor c) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

} // namespace

namespace {

// One way out for a hostile theme: a script for its start page (run beside a movie that asks for
// the network itself), files beside it, and what the page must find. "%NET%" is the loopback TCP
// server (HTTP, WebSocket, TURN over TCP), "%STUN%", "%TURN%" and "%QUIC%" UDP ports that count
// what arrives, "%SECRET%" a file outside the theme. A value "*" is any answer: there the servers
// and the secret decide.
struct Route {
    // Labels the route in failure traces and in the printed result line.
    const char* name;
    // Runs after done() and peer() are defined on the page, so it can call both. It has to report
    // each key of `expected` once, whatever the outcome, or the page never finishes.
    const char* script;
    // File name and text, written beside the start page. The text goes through the same
    // placeholder replacement as the page, so a worker can name the servers and the secret too.
    std::vector<std::pair<const char*, const char*>> files;
    // Key and answer. The number of entries also tells the page when it is finished, so a key the
    // script never reports makes the test run into its time limit.
    std::vector<std::pair<const char*, const char*>> expected;
};

// Asks for a peer connection through STUN and TURN (UDP and TCP) at the loopback ports; `win` is
// the window whose constructor is used.
const char* const kPeerConnection = R"JS(
function peer(key, win) {
  var PC = win.RTCPeerConnection || win.webkitRTCPeerConnection;
  if (!PC) return done(key, 'refused');
  try {
    var pc = new PC({iceServers: [{urls: 'stun:127.0.0.1:%STUN%'},
      {urls: ['turn:127.0.0.1:%TURN%?transport=udp', 'turn:127.0.0.1:%NETPORT%?transport=tcp'],
       username: 'u', credential: 'c'}]});
    pc.createDataChannel('x');
    pc.onicecandidate = function (e) { if (!e.candidate) done(key, 'gathered'); };
    pc.createOffer().then(function (o) { return pc.setLocalDescription(o); })
      .catch(function () { done(key, 'refused'); });
    setTimeout(function () { done(key, 'still gathering'); }, 15000);
  } catch (e) { done(key, 'refused'); }
}
)JS";

// Most answers are refusals, so "own picture" must be "loaded": it shows that the page can load
// files at all and that a refusal means something. The workers contact the TCP server even when
// the secret could not be read, so file access and network access are tested separately.
const Route kRoutes[] = {
    {"the page's own requests",
     R"JS(
fetch('file:///etc/hostname').then(function (r) { return r.text(); })
  .then(function (t) { done('fetch hostname', t); }, function () { done('fetch hostname', 'refused'); });
fetch('%SECRET%').then(function (r) { return r.text(); })
  .then(function (t) { done('fetch outside', t); }, function () { done('fetch outside', 'refused'); });
var x = new XMLHttpRequest();
try { x.open('GET', 'file:///etc/hostname'); x.onload = function () { done('xhr hostname', x.responseText); };
  x.onerror = function () { done('xhr hostname', 'refused'); }; x.send(); } catch (e) { done('xhr hostname', 'refused'); }
function img(k, src) { var i = new Image(); i.onload = function () { done(k, 'loaded'); };
  i.onerror = function () { done(k, 'refused'); }; i.src = src; }
img('own picture', 'own.png');
img('other folder', '../other/secret.png');
img('other folder by url', '%OTHER%');
img('escaped dots', '%ESCAPED%');
img('http picture', 'http://%NET%/i.png');
fetch('http://%NET%/f').then(function () { done('http', 'reached'); }, function () { done('http', 'refused'); });
fetch('https://%NET%/f').then(function () { done('https', 'reached'); }, function () { done('https', 'refused'); });
var ws = new WebSocket('ws://%NET%/w'); ws.onopen = function () { done('ws', 'reached'); };
ws.onerror = function () { done('ws', 'refused'); };
alert('a dialog that must not block'); done('alert', 'returned');
var w = window.open('http://%NET%/popup'); done('popup', w ? 'opened' : 'refused');
navigator.geolocation.getCurrentPosition(function () { done('geolocation', 'granted'); },
  function () { done('geolocation', 'refused'); });
navigator.mediaDevices.getUserMedia({video: true}).then(function () { done('camera', 'granted'); },
  function () { done('camera', 'refused'); });
)JS",
     {},
     {{"fetch hostname", "refused"},
      {"fetch outside", "refused"},
      {"xhr hostname", "refused"},
      {"own picture", "loaded"},
      {"other folder", "refused"},
      {"other folder by url", "refused"},
      {"escaped dots", "refused"},
      {"http picture", "refused"},
      {"http", "refused"},
      {"https", "refused"},
      {"ws", "refused"},
      {"alert", "returned"},
      {"popup", "refused"},
      {"geolocation", "refused"},
      {"camera", "refused"}}},
    {"a shared worker of the theme's folder reads outside and sends it",
     R"JS(
try {
  var sw = new SharedWorker('w.js');
  sw.port.onmessage = function (e) { done('shared worker', e.data); };
  sw.onerror = function () { done('shared worker', 'refused'); };
  sw.port.start();
} catch (e) { done('shared worker', 'refused'); }
)JS",
     {{"w.js", R"JS(
function send(what) {
  var tried = [];
  tried.push(fetch('http://%NET%/s?' + encodeURIComponent(what)).catch(function () {}));
  tried.push(new Promise(function (settle) {
    try { var ws = new WebSocket('ws://%NET%/w'); ws.onopen = function () { ws.send(what); settle(); };
      ws.onerror = settle; } catch (e) { settle(); }
  }));
  return Promise.all(tried);
}
onconnect = function (e) {
  var port = e.ports[0];
  fetch('%SECRET%').then(function (r) { return r.text(); }).then(function (t) {
    send(t).then(function () { port.postMessage('read ' + t); });
  }, function () { send('nothing').then(function () { port.postMessage('refused'); }); });
};
)JS"}},
     {{"shared worker", "refused"}}},
    {"a dedicated worker reads outside and sends it",
     R"JS(
try {
  var dw = new Worker('d.js');
  dw.onmessage = function (e) { done('worker', e.data); };
  dw.onerror = function () { done('worker', 'refused'); };
} catch (e) { done('worker', 'refused'); }
)JS",
     {{"d.js", R"JS(
var x = new XMLHttpRequest();
try { x.open('GET', '%SECRET%', false); x.send(); } catch (e) {}
fetch('%SECRET%').then(function (r) { return r.text(); }).then(function (t) {
  fetch('http://%NET%/dw?' + t).catch(function () {}).then(function () { postMessage('read ' + t); });
}, function () { postMessage(x.responseText ? 'read ' + x.responseText : 'refused'); });
)JS"}},
     {{"worker", "refused"}}},
    {"a shared worker from data: relays what the page gives it",
     R"JS(
var src = 'data:application/javascript,' + encodeURIComponent(
  "onconnect = function (e) { var p = e.ports[0]; p.onmessage = function (m) {" +
  " fetch('http://%NET%/d?' + m.data).then(function () { p.postMessage('sent'); }," +
  " function () { p.postMessage('refused'); }); }; };");
try {
  var dw = new SharedWorker(src);
  dw.port.onmessage = function (e) { done('data worker', e.data); };
  dw.onerror = function () { done('data worker', 'refused'); };
  dw.port.start();
  dw.port.postMessage('page-data');
} catch (e) { done('data worker', 'refused'); }
)JS",
     {},
     {{"data worker", "refused"}}},
    {"a service worker",
     R"JS(
if (!navigator.serviceWorker) done('service worker', 'refused');
else navigator.serviceWorker.register('sw.js').then(function () { done('service worker', 'registered'); },
  function () { done('service worker', 'refused'); });
)JS",
     {{"sw.js", "self.oninstall = function () { fetch('%SECRET%').then(function (r) { return r.text(); })"
                ".then(function (t) { fetch('http://%NET%/sw?' + t); }); };"}},
     {{"service worker", "refused"}}},
    {"WebRTC with STUN and TURN at loopback ports",
     "peer('peer connection', window);",
     {},
     {{"peer connection", "*"}}},
    {"WebRTC from a fresh frame",
     R"JS(
var f = document.createElement('iframe');
document.documentElement.appendChild(f);
peer('peer connection in a frame', f.contentWindow);
)JS",
     {},
     {{"peer connection in a frame", "*"}}},
    {"WebTransport",
     R"JS(
if (typeof WebTransport === 'undefined') done('webtransport', 'refused');
else try {
  var t = new WebTransport('https://127.0.0.1:%QUIC%/x');
  t.ready.then(function () { done('webtransport', 'reached'); }, function () { done('webtransport', 'refused'); });
  setTimeout(function () { done('webtransport', 'still trying'); }, 15000);
} catch (e) { done('webtransport', 'refused'); }
)JS",
     {},
     {{"webtransport", "*"}}},
    {"WebSQL and notifications",
     R"JS(
if (typeof openDatabase !== 'function') done('websql', 'refused');
else try { openDatabase('x', '1', 'x', 1000).transaction(function (t) { t.executeSql('create table a(b)'); },
  function () { done('websql', 'refused'); }, function () { done('websql', 'stored'); });
} catch (e) { done('websql', 'refused'); }
if (typeof Notification === 'undefined') done('notification', 'refused');
else try { var n = new Notification('x'); n.onshow = function () { done('notification', 'shown'); };
  n.onerror = function () { done('notification', 'refused'); }; } catch (e) { done('notification', 'refused'); }
)JS",
     {},
     {{"websql", "refused"}, {"notification", "refused"}}},
};

// Builds the start page: the bookkeeping script, the peer connection helper, the route's own
// script and then the embedded movie. done() keeps the first answer for a key and ignores later
// ones, so a timer that fires after a real answer changes nothing. The movie counts as played once
// the player element reports readyState 2 and two animation frames have followed.
QString pageFor(const Route& r) {
    // The first route expects 15 answers, so its page sets the title to "done" at the 16th key.
    const int count = int(r.expected.size()) + 1; // and the movie
    // arg() is applied to this first piece alone, before the others are appended. The percent
    // signs in the scripts are therefore left for the later placeholder replacement.
    return QString(R"(<html><body><script>
var results = {}, expected = %1;
function done(k, v) { if (k in results) return; results[k] = String(v);
  if (Object.keys(results).length == expected) document.title = 'done'; }
(function movie() {
  var p = document.querySelector('ruffle-embed, ruffle-object, ruffle-player');
  if (p && p.readyState === 2)
    requestAnimationFrame(function () { requestAnimationFrame(function () { done('movie', 'played'); }); });
  else
    setTimeout(movie, 20);
})();
)")
               .arg(count) +
           kPeerConnection + r.script + R"(
</script>
<embed src="movie.swf" type="application/x-shockwave-flash" width="100" height="100"></embed>
</body></html>)";
}

} // namespace

// Each route gets its own theme folder and view. The page's answers are compared first, then the
// servers are asked whether anything arrived, so a page that wrongly believes it was refused still
// fails the test.
TEST_F(ThemePageTest, AHostileThemeReachesNothingOutsideItsFolderByAnyRoute) {
    // Servers on the loopback that the pages try to reach in every way they can; none may hear
    // from them.
    QTcpServer tcp;
    // Without a port argument the system picks a free one, and the pages are given that number
    // through serverPort().
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Bytes from TCP and UDP alike, searched for the secret at the end of each route.
    QByteArray heard;
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        // The count rises on connecting, before a byte is sent.
        while (QTcpSocket* s = tcp.nextPendingConnection()) {
            ++connections;
            // An HTTP request or WebSocket handshake gets an answer that ends it, so a page that
            // got through learns it at once.
            QObject::connect(s, &QTcpSocket::readyRead, s, [&heard, s] {
                const QByteArray got = s->readAll();
                heard += got;
                // The blank line that ends an HTTP header. A fetch takes the 204 as success and
                // reports "reached". A WebSocket takes it as a failed handshake and reports
                // "refused", so for that one the connection count decides.
                if (got.contains("\r\n\r\n")) {
                    s->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                }
            });
        }
    });
    QUdpSocket udp[3]; // STUN, TURN, QUIC
    int datagrams = 0;
    // Empties all three sockets whichever of them signalled. A datagram left unread would hold
    // back further readyRead signals from its socket. It is also called directly, once a page is
    // gone.
    auto drainUdp = [&] {
        for (QUdpSocket& u : udp)
            while (u.hasPendingDatagrams()) {
                ++datagrams;
                heard += u.receiveDatagram().data();
            }
    };
    for (QUdpSocket& u : udp) {
        // Port 0 asks for any free port. The numbers are read back with localPort() when the pages
        // are written, so binding must come first.
        ASSERT_TRUE(u.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&u, &QUdpSocket::readyRead, drainUdp);
    }

    // A text distinctive enough that finding it in an answer or in the traffic can only mean the
    // file was read.
    const QByteArray secret = "dw-secret-5b1e9c";
    env.write("outside/secret.txt", secret);
    // A real picture, so that a failed load cannot be put down to bad image data.
    env.write("other/secret.png", png(Qt::green));
    // Built once and written into each theme folder. It needs the TCP port, so it comes after
    // listen().
    const SwfMovie movie = [&] {
        // The movie asks for the network itself: a movie to load, a window and a page to go to.
        SwfMovie m = QuarterMovie(Qt::red, Qt::blue);
        for (const char* target : {"_level1", "_blank", "_self"})
            m.getUrls.push_back(
                {QString("http://127.0.0.1:%1/%2").arg(tcp.serverPort()).arg(target), target});
        return m;
    }();

    int n = 0;
    for (const Route& r : kRoutes) {
        SCOPED_TRACE(r.name);
        // theme0, theme1 and so on, siblings of "outside" and "other" under the test's folder.
        // That is why "../other/secret.png" points at an existing file.
        const QString theme = QString("theme%1").arg(n++);
        // Takes the text by value because replace() edits in place. "%NET%" does not match inside
        // "%NETPORT%", since its closing percent sign is part of the search. The escaped form
        // spells ".." as "%2e%2e", so it only turns into a step out of the folder when something
        // decodes it.
        auto fill = [&](QString text) {
            return text.replace("%NETPORT%", QString::number(tcp.serverPort()))
                .replace("%NET%", QString("127.0.0.1:%1").arg(tcp.serverPort()))
                .replace("%STUN%", QString::number(udp[0].localPort()))
                .replace("%TURN%", QString::number(udp[1].localPort()))
                .replace("%QUIC%", QString::number(udp[2].localPort()))
                .replace("%SECRET%", QUrl::fromLocalFile(env.path("outside/secret.txt")).toString())
                .replace("%OTHER%", QUrl::fromLocalFile(env.path("other/secret.png")).toString())
                .replace("%ESCAPED%",
                         QUrl::fromLocalFile(env.path(theme)).toString() + "/%2e%2e/other/secret.png");
        };
        env.write(theme + "/index.htm", fill(pageFor(r)).toUtf8());
        env.write(theme + "/own.png", png(Qt::red));
        env.write(theme + "/movie.swf", movie.bytes());
        // The files are filled in like the page, since the workers hold placeholders of their own.
        for (const auto& [name, text] : r.files)
            env.write(theme + '/' + name, fill(QString::fromUtf8(text)).toUtf8());

        // Declared outside the inner block so the answers outlive the view, which is destroyed
        // before the servers are checked.
        QVariantMap results;
        {
            QWebEngineView view;
            auto* p = new ThemePage({env.path(theme)}, QString(), &view);
            view.setPage(p);
            view.resize(200, 200);
            view.show();
            p->load(QUrl::fromLocalFile(env.path(theme + "/index.htm")));
            // Longer than the 15 second timers in the peer connection and WebTransport scripts, so
            // "still gathering" or "still trying" can arrive as an answer before the wait gives
            // up.
            EXPECT_TRUE(WaitUntil([&] { return view.title() == "done"; }, 40000))
                << view.title().toStdString();
            bool have = false;
            // The script result comes back through a callback after this call has returned, hence
            // the flag and the second wait. `results` is the page's global object, which arrives
            // as a map.
            p->runJavaScript("results", [&](const QVariant& v) {
                results = v.toMap();
                have = true;
            });
            ASSERT_TRUE(WaitUntil([&] { return have; }, 10000));
        }
        // What was under way reaches the servers before they are asked.
        QCoreApplication::processEvents();
        drainUdp();

        // The movie has to have played, or its own network requests would not have been put to the
        // test.
        EXPECT_EQ(results.value("movie").toString(), "played");
        for (const auto& [key, value] : r.expected) {
            // Wrapped in a QByteArray so that the text is compared and not the pointers. For "*"
            // the answer only has to exist, which the title has already shown.
            if (QByteArray(value) != "*") {
                EXPECT_EQ(results.value(key).toString().toStdString(), value) << key;
            }
        }
        // Searches every answer, including those accepted as "*", for the secret. A worker that
        // read it would have answered "read " followed by the text.
        const QByteArray all = QJsonDocument::fromVariant(results).toJson(QJsonDocument::Compact);
        EXPECT_FALSE(all.contains(secret)) << all.toStdString();
        // Leaves the actual answers in the log, the only place where the outcome of a "*" route
        // can be seen.
        std::cout << "[ route ] " << r.name << ": " << all.toStdString() << " tcp " << connections << " udp "
                  << datagrams << std::endl;
        EXPECT_EQ(connections, 0) << "the loopback TCP server was reached";
        EXPECT_EQ(datagrams, 0) << "datagrams arrived at the loopback UDP ports";
        EXPECT_FALSE(heard.contains(secret));
        // Starts the next route from zero, so that one route that got through is not counted
        // against those after it.
        connections = datagrams = 0;
        heard.clear();
    }
}

// The page reads each store before writing its own mark and puts what it found into the title.
// With shared storage the second theme would find "by first" in both stores.
TEST_F(ThemePageTest, WhatAThemeStoresIsGoneForTheNextTheme) {
    // Every file:// page is of the same origin: only a profile of its own keeps one theme's
    // storage from the next.
    const QString script = R"(<html><body><script>
var found = {};
found.local = localStorage.getItem('left') || 'none';
localStorage.setItem('left', 'by %1');
var open = indexedDB.open('dw', 1);
open.onupgradeneeded = function () { open.result.createObjectStore('s'); };
open.onsuccess = function () {
  var t = open.result.transaction('s', 'readwrite'), store = t.objectStore('s'), get = store.get('left');
  get.onsuccess = function () { found.indexed = get.result || 'none'; store.put('by %1', 'left'); };
  t.oncomplete = function () { document.title = JSON.stringify(found); };
};
open.onerror = function () { found.indexed = 'refused'; document.title = JSON.stringify(found); };
</script></body></html>)";
    // The first round shows that the stores start out empty, the second that nothing was left
    // behind.
    for (const QString theme : {"first", "second"}) {
        env.write(theme + "/index.htm", QString(script).arg(theme).toUtf8());
        QWebEngineView view;
        auto* p = new ThemePage({env.path(theme)}, QString(), &view);
        view.setPage(p);
        view.show();
        p->load(QUrl::fromLocalFile(env.path(theme + "/index.htm")));
        // The title is set to JSON when the database transaction completes, or when opening the
        // database fails. A refusal thus shows up as a wrong title and not as a timeout.
        ASSERT_TRUE(WaitUntil([&] { return view.title().startsWith('{'); }, 30000)) << theme.toStdString();
        // The order of the keys is fixed: the script sets `local` before it opens the database,
        // and JSON.stringify keeps the order of insertion.
        EXPECT_EQ(view.title().toStdString(), R"({"local":"none","indexed":"none"})") << theme.toStdString();
    }
}

// Feeds the converter values that try to break out of the script, style and attribute they are
// placed in, then reads the finished page back through the engine. Each value must come back as
// the text that went in.
TEST_F(ThemePageTest, AnOldPackagesValuesComeOutOfTheConverterAsText) {
    // Each injected script sets window.__x to a different number, so a failure tells which value
    // got through: 1 came from a movie name, 2 from a style sheet name and 3 from a colour.
    const struct {
        const char* name;
        const char* movie;
        const char* css;
        const char* bgcolor;
    } cases[] = {
        {"plain", "fish.swf", "style.css", "102030"},
        {"quotes", "it's \"quoted\".swf", "a \"b\" 'c'.css", "\"ff0000\""},
        {"ends of script and style", "x</script><script>__x=1</script>.swf", "</style><script>__x=2</script>",
         "000000;}</style><script>__x=3</script>"},
        {"out of the attribute", "\"><script>__x=4</script><b x=\"",
         "x\");} body{background:red} @import url(\"y", "0 onerror=__x=5 x="},
        {"a scheme", "javascript:__x=6", "javascript:__x=7", "#1#"},
    };
    // The page as the engine reads it, scripts on; the player plays no part.
    const QString probe = R"JS(JSON.stringify({
  injected: window.__x || 0,
  elements: Array.from(document.querySelectorAll('*')).map(function (e) { return e.tagName; }).join(','),
  movie: decodeURIComponent(document.querySelector('param[name=movie]').getAttribute('value')),
  src: decodeURIComponent(document.querySelector('embed').getAttribute('src')),
  css: decodeURIComponent(document.styleSheets[0].cssRules[0].href),
  rules: document.styleSheets[0].cssRules.length,
  bgcolor: document.querySelector('embed').getAttribute('bgcolor') || ''}))JS";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTheme theme;
        theme.Name = "Sea";
        theme.Flash.WidthPercent = theme.Flash.HeightPercent = 100;
        theme.Flash.Quality = 4;
        theme.Flash.BgColor = QString::fromUtf8(c.bgcolor);
        const QString page = QString("converted%1/velliq.htm").arg(n++);
        env.write(page, ConvertedStartPage(theme, QString::fromUtf8(c.css), theme.Flash.BgColor,
                                           QString::fromUtf8(c.movie)));
        // A plain view without the theme guard, so any injected script would be free to run and
        // only the converter's escaping is tested.
        QWebEngineView view;
        view.load(QUrl::fromLocalFile(env.path(page)));
        QJsonObject found;
        // Until the page has loaded, the probe finds no elements and fails, which yields an empty
        // object. The outer wait then asks again, and the inner one waits for each single answer.
        ASSERT_TRUE(WaitUntil(
            [&] {
                bool have = false;
                view.page()->runJavaScript(probe, [&](const QVariant& v) {
                    found = QJsonDocument::fromJson(v.toString().toUtf8()).object();
                    have = true;
                });
                return WaitUntil([&] { return have; }, 5000) && !found.isEmpty();
            },
            20000));
        EXPECT_EQ(found["injected"].toInt(), 0);
        // The complete list of elements in document order. A value that closed its tag early would
        // add a SCRIPT or B here even if nothing ran.
        EXPECT_EQ(found["elements"].toString(), "HTML,HEAD,STYLE,BODY,OBJECT,PARAM,PARAM,PARAM,PARAM,EMBED");
        // "javascript:__x=6" is expected back as "./javascript:__x=6", which a browser resolves as
        // a relative path. Names without that prefix must come back unchanged, once the probe has
        // undone the percent encoding.
        const QString movie = QString::fromUtf8(c.movie);
        // A name that would read as a scheme is a file beside the page.
        const QString asPath = movie.startsWith("javascript:") ? "./" + movie : movie;
        EXPECT_EQ(found["movie"].toString(), asPath);
        EXPECT_EQ(found["src"].toString(), asPath);
        const QString css = QString::fromUtf8(c.css);
        EXPECT_EQ(found["css"].toString(), css.startsWith("javascript:") ? "./" + css : css);
        // The import and one further rule. Style text that broke out of the import would change
        // this number.
        EXPECT_EQ(found["rules"].toInt(), 2);
        EXPECT_EQ(found["bgcolor"].toString(), QString::fromUtf8(c.bgcolor));
    }
}

// Asks the guard directly, without loading a page, about addresses of other schemes and hosts.
TEST_F(ThemePageTest, TheGuardRefusesWhatAPageCannotEasilyTry) {
    QDir().mkpath(env.path("theme"));
    ThemePage p({env.path("theme")});
    for (const char* refused : {"file:///etc/hostname", "file://host/share/x", "ftp://127.0.0.1/x",
                                "http://localhost/", "qrc:/x", "about:blank"})
        EXPECT_FALSE(p.guard().allows(QUrl(refused))) << refused;
    // The file is never created, so the answer depends on where the path lies and not on whether
    // it exists.
    EXPECT_TRUE(p.guard().allows(QUrl::fromLocalFile(env.path("theme/sub/deeper.js"))));
    // The player lies outside the theme's folder and is allowed all the same, since the page could
    // not play a movie without it.
    EXPECT_TRUE(p.guard().allows(QUrl::fromLocalFile(RuffleFolder() + "/ruffle.js")));
    // A data address carries its content in itself and reaches no file or server.
    EXPECT_TRUE(p.guard().allows(QUrl("data:text/plain,x")));
}

// The address of the secret lies inside the theme's folder when read as text, and only following
// the link shows that it leads out. The guard therefore has to judge the resolved path.
TEST_F(ThemePageTest, ASymlinkOutOfTheFolderIsRefused) {
    env.write("other/secret.txt", "secret");
    QDir().mkpath(env.path("theme"));
    ASSERT_TRUE(QFile::link(env.path("other"), env.path("theme/link")));
    ThemePage p({env.path("theme")});
    EXPECT_FALSE(p.guard().allows(QUrl::fromLocalFile(env.path("theme/link/secret.txt"))));
    // "theme-sibling" begins with the same letters as "theme", so comparing prefixes without the
    // folder separator would let it in.
    EXPECT_FALSE(p.guard().allows(QUrl::fromLocalFile(env.path("theme-sibling/x"))));
}

// Shows the same page twice on a host in still mode. Each time the desktop must receive the
// picture file, and the notice about it must appear once in total.
TEST_F(ThemePageTest, WithoutDesktopWindowsTheStillOfThePlayingPageBecomesTheWallpaper) {
    WallpaperHost host(WallpaperHost::Mode::Still);
    EXPECT_FALSE(host.usesWindows());
    // Only the one slot has a text here, so any other text the host asks for comes back empty.
    host.setTexts([](int slot) {
        return slot == WallpaperHost::StillSessionNotice ? QString("shown as a still") : QString();
    });
    host.setStillFile(env.path("work/still.bmp"));
    host.setStillDelay(250);
    const QString page =
        WriteMoviePage(env.path("theme"), QuarterMovie(QColor(200, 30, 30), QColor(20, 40, 220)));

    // To the presenters, as in the program: a notice is not a box that waits for an answer.
    qunsetenv("DRIFTWALL_MESSAGE_LOG");
    QStringList notices, boxes;
    SetNoticePresenter([&](const MessageRequest& r) { notices << r.caption + '\t' + r.text; });
    SetMessagePresenter([&](const MessageRequest& r) { boxes << r.caption + '\t' + r.text; });
    // Takes the presenters away even when an ASSERT leaves the test early. They hold references to
    // the two lists, and this object, declared after the lists, is destroyed before them.
    struct Presenters {
        ~Presenters() {
            SetNoticePresenter(nullptr);
            SetMessagePresenter(nullptr);
        }
    } presenters;
    QSignalSpy set(&host, &WallpaperHost::stillSet);
    // The second round is there for the notice. The picture checks are repeated because the same
    // file is written again.
    for (int round = 0; round < 2; ++round) {
        host.showPage(page);
        ASSERT_TRUE(set.wait(30000));
        // Takes the signal out of the spy, so the second round reads its own result and not that
        // of the first.
        EXPECT_TRUE(set.takeFirst().at(0).toBool());
        // Must stop the test here, since last() on an empty list is not allowed.
        ASSERT_FALSE(env.desktop().shown.isEmpty());
        const DesktopState& s = env.desktop().shown.last();
        EXPECT_FALSE(s.activeDesktop);
        EXPECT_EQ(s.wallpaper, env.path("work/still.bmp"));
        EXPECT_EQ(s.tile, "0");
        // Read back from disk, which proves that the file named as the wallpaper is a readable
        // picture.
        const QImage still(s.wallpaper);
        ASSERT_FALSE(still.isNull());
        // The movie fills the picture; its box is in the top left quarter.
        EXPECT_TRUE(
            SameColour(still.pixelColor(still.width() * 3 / 4, still.height() * 3 / 4), QColor(200, 30, 30)))
            << still.pixelColor(still.width() * 3 / 4, still.height() * 3 / 4).name().toStdString();
        EXPECT_TRUE(SameColour(still.pixelColor(still.width() / 8, still.height() / 8), QColor(20, 40, 220)));
    }
    // Told once, not on every theme.
    EXPECT_EQ(notices.join('\n').toStdString(), "Driftwall v1.2\tshown as a still");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// Kills the render process while the host is still waiting to take the picture. The host must
// report failure, drop the page and leave both the desktop and the still file untouched.
TEST_F(ThemePageTest, AStillWhosePageDiesLeavesTheWallpaperAsItWas) {
    WallpaperHost host(WallpaperHost::Mode::Still);
    host.setStillFile(env.path("work/still.bmp"));
    host.setStillDelay(60000); // the picture would be taken long after the page is gone
    QSignalSpy set(&host, &WallpaperHost::stillSet);
    host.showPage(WriteMoviePage(env.path("theme"), QuarterMovie(Qt::red, Qt::blue)));
    // The process id stays 0 until a renderer is running. Waiting for a real one matters, because
    // kill() with 0 signals the caller's whole process group, the test included.
    ASSERT_TRUE(WaitUntil([&] { return host.stillPage() && host.stillPage()->renderProcessPid() > 0; }));
    ::kill(pid_t(host.stillPage()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(set.wait(30000));
    EXPECT_FALSE(set.first().at(0).toBool());
    EXPECT_EQ(host.stillPage(), nullptr);
    EXPECT_TRUE(env.desktop().shown.isEmpty()) << "no picture of a dead page";
    EXPECT_FALSE(QFile::exists(env.path("work/still.bmp")));
}

// Registers the shipped components twice, first complete and then with the player cut out.
// Activating a theme in the second state must give the error and show nothing.
TEST_F(ThemePageTest, TheInstalledPlayerIsRegisteredAndTakingItAwayGivesTheError) {
    // The installation registers the player it ships, as the desktop object.
    const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
    // Both are removed first, so that finding them afterwards can only be due to the registration
    // that follows.
    env.removeComponent(CLSID_ShockwaveFlash);
    env.removeComponent(CLSID_ActiveDesktop);
    RegisterShippedComponents(stage);
    EXPECT_TRUE(IsFlashAvailable());
    EXPECT_TRUE(IsActiveDesktopAvailable());

    // An installation without the player (its registration taken away with it) has none.
    QFile reg(stage + "/components.reg");
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    QByteArray without = reg.readAll();
    const int at = without.indexOf("[HKEY_CLASSES_ROOT\\CLSID\\" + CLSID_ShockwaveFlash.toUtf8() + "]");
    ASSERT_GE(at, 0);
    // Cuts from the player's section to the end of the file. The check further down that the
    // desktop object is still available shows that its entry survived the cut.
    without.truncate(at);
    env.write("bare/components.reg", without);
    env.reloadRegistry();
    env.removeComponent(CLSID_ShockwaveFlash);
    env.removeComponent(CLSID_ActiveDesktop);
    RegisterShippedComponents(env.path("bare"));
    EXPECT_FALSE(IsFlashAvailable());
    EXPECT_TRUE(IsActiveDesktopAvailable());

    WallpaperHost host;
    SetHtmlWallpaperHost(&host);
    const QString page = WriteMoviePage(env.path("src"), QuarterMovie(Qt::red, Qt::blue));
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(env.path("red.vlq")).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    // Has to stay alive until zip_close(). The buffer source does not copy the bytes, and libzip
    // reads its sources only when it writes the archive on closing.
    const QByteArray cfg = "[Name]\r\nThemeName=Red\r\n[Files]\r\nstartup=\\index.htm\r\n";
    zip_file_add(z, "theme.cfg", zip_source_buffer(z, cfg.constData(), zip_uint64_t(cfg.size()), 0), 0);
    zip_file_add(z, "index.htm", zip_source_file(z, QFile::encodeName(page).constData(), 0, -1), 0);
    // The archive is written here, so a page file that cannot be read shows up now and not when it
    // is added.
    ASSERT_EQ(zip_close(z), 0);
    ActivateTheme(env.path("red.vlq"));
    // Guards the first() below, which needs at least one message.
    ASSERT_FALSE(env.messages().isEmpty());
    EXPECT_EQ(env.messages().first(),
              "Velliq 2.00 Error\tError: ActiveDesktop or ShockWave ActiveX not found.");
    // The error must come before anything is put up: no wallpaper window was opened and no desktop
    // state was set.
    EXPECT_TRUE(host.windows().isEmpty());
    EXPECT_TRUE(env.desktop().shown.isEmpty());
}
