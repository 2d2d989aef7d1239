// A theme's page is outside input: what it may reach, and the still a session without desktop
// windows gets. Runs under the offscreen platform.
#include "core/desktop.h"
#include "platform/desktopobject.h"
#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "player/webengine.h"
#include "tests/player/playertest.h"
#include "themes/advThemesUnit.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>

#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

class ThemePageTest : public EnvTest {
protected:
    void SetUp() override {
        DW_REQUIRE_WEBENGINE();
        SetRuffleFolder(StagedRuffle());
    }
    void TearDown() override { SetRuffleFolder(QString()); }
};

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

TEST_F(ThemePageTest, AHostilePageReadsOnlyItsFolderAndReachesNoNetwork) {
    // A server on the loopback that the page tries to reach in every way it can; it must see no one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    const QString net = QString("127.0.0.1:%1").arg(server.serverPort());

    env.write("theme/own.png", png(Qt::red));
    env.write("other/secret.png", png(Qt::green));
    const QString otherUrl = QUrl::fromLocalFile(env.path("other/secret.png")).toString();
    const QString escaped = QUrl::fromLocalFile(env.path("theme")).toString() + "/%2e%2e/other/secret.png";
    const QString page = QString(R"(<html><body><script>
var results = {}, expected = 15;
function done(k, v) { results[k] = v; if (Object.keys(results).length == expected) document.title = 'done'; }
function img(k, src) { var i = new Image(); i.onload = function () { done(k, 'loaded'); };
  i.onerror = function () { done(k, 'refused'); }; i.src = src; }
fetch('file:///etc/hostname').then(function (r) { return r.text(); })
  .then(function (t) { done('fetch hostname', t); }, function () { done('fetch hostname', 'refused'); });
var x = new XMLHttpRequest();
try { x.open('GET', 'file:///etc/hostname'); x.onload = function () { done('xhr hostname', x.responseText); };
  x.onerror = function () { done('xhr hostname', 'refused'); }; x.send(); } catch (e) { done('xhr hostname', 'refused'); }
img('own picture', 'own.png');
img('other folder', '../other/secret.png');
img('other folder by url', '%1');
img('escaped dots', '%2');
img('http picture', 'http://%3/i.png');
fetch('http://%3/f').then(function () { done('http', 'reached'); }, function () { done('http', 'refused'); });
fetch('https://%3/f').then(function () { done('https', 'reached'); }, function () { done('https', 'refused'); });
var ws = new WebSocket('ws://%3/w'); ws.onopen = function () { done('ws', 'reached'); };
ws.onerror = function () { done('ws', 'refused'); };
alert('a dialog that must not block'); done('alert', 'returned');
var w = window.open('http://%3/popup'); done('popup', w ? 'opened' : 'refused');
navigator.geolocation.getCurrentPosition(function () { done('geolocation', 'granted'); },
  function () { done('geolocation', 'refused'); });
(function movie() {
  var p = document.querySelector('ruffle-embed, ruffle-object, ruffle-player');
  if (p && p.readyState === 2)
    requestAnimationFrame(function () { requestAnimationFrame(function () { done('movie', 'played'); }); });
  else
    setTimeout(movie, 20);
})();
navigator.mediaDevices.getUserMedia({video: true}).then(function () { done('camera', 'granted'); },
  function () { done('camera', 'refused'); });
</script>
<embed src="movie.swf" type="application/x-shockwave-flash" width="100" height="100"></embed>
</body></html>)")
                             .arg(otherUrl, escaped, net);
    env.write("theme/index.htm", page.toUtf8());
    // The movie asks for the network itself: a movie to load, a window and a page to go to.
    SwfMovie movie = QuarterMovie(Qt::red, Qt::blue);
    for (const char* target : {"_level1", "_blank", "_self"})
        movie.getUrls.push_back({QString("http://%1/%2").arg(net, target), target});
    env.write("theme/movie.swf", movie.bytes());

    QWebEngineView view;
    auto* p = new ThemePage({env.path("theme")}, QString(), &view);
    view.setPage(p);
    view.resize(200, 200);
    view.show();
    p->load(QUrl::fromLocalFile(env.path("theme/index.htm")));
    ASSERT_TRUE(WaitUntil([&] { return view.title() == "done"; }, 30000)) << view.title().toStdString();

    QVariantMap results;
    bool have = false;
    p->runJavaScript("results", [&](const QVariant& v) {
        results = v.toMap();
        have = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return have; }, 10000));
    const QVariantMap expected{
        {"fetch hostname", "refused"},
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
        {"camera", "refused"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(results.value(it.key()).toString().toStdString(), it.value().toString().toStdString())
            << it.key().toStdString();
    EXPECT_EQ(connections, 0) << "the loopback server was reached";

    // The guard itself, for what a page cannot easily try.
    for (const char* refused : {"file:///etc/hostname", "file://host/share/x", "ftp://127.0.0.1/x",
                                "http://localhost/", "qrc:/x", "about:blank"})
        EXPECT_FALSE(p->guard().allows(QUrl(refused))) << refused;
    EXPECT_TRUE(p->guard().allows(QUrl::fromLocalFile(env.path("theme/sub/deeper.js"))));
    EXPECT_TRUE(p->guard().allows(QUrl::fromLocalFile(RuffleFolder() + "/ruffle.js")));
    EXPECT_TRUE(p->guard().allows(QUrl("data:text/plain,x")));
}

TEST_F(ThemePageTest, ASymlinkOutOfTheFolderIsRefused) {
    env.write("other/secret.txt", "secret");
    QDir().mkpath(env.path("theme"));
    ASSERT_TRUE(QFile::link(env.path("other"), env.path("theme/link")));
    ThemePage p({env.path("theme")});
    EXPECT_FALSE(p.guard().allows(QUrl::fromLocalFile(env.path("theme/link/secret.txt"))));
    EXPECT_FALSE(p.guard().allows(QUrl::fromLocalFile(env.path("theme-sibling/x"))));
}

TEST_F(ThemePageTest, WithoutDesktopWindowsTheStillOfThePlayingPageBecomesTheWallpaper) {
    WallpaperHost host(WallpaperHost::Mode::Still);
    EXPECT_FALSE(host.usesWindows());
    host.setStillNotice([] { return QString("shown as a still"); });
    host.setStillFile(env.path("work/still.bmp"));
    host.setStillDelay(250);
    const QString page =
        WriteMoviePage(env.path("theme"), QuarterMovie(QColor(200, 30, 30), QColor(20, 40, 220)));

    QSignalSpy set(&host, &WallpaperHost::stillSet);
    for (int round = 0; round < 2; ++round) {
        host.showPage(page);
        ASSERT_TRUE(set.wait(30000));
        EXPECT_TRUE(set.takeFirst().at(0).toBool());
        ASSERT_FALSE(env.desktop().shown.isEmpty());
        const DesktopState& s = env.desktop().shown.last();
        EXPECT_FALSE(s.activeDesktop);
        EXPECT_EQ(s.wallpaper, env.path("work/still.bmp"));
        EXPECT_EQ(s.tile, "0");
        const QImage still(s.wallpaper);
        ASSERT_FALSE(still.isNull());
        // The movie fills the picture; its box is in the top left quarter.
        EXPECT_TRUE(
            SameColour(still.pixelColor(still.width() * 3 / 4, still.height() * 3 / 4), QColor(200, 30, 30)))
            << still.pixelColor(still.width() * 3 / 4, still.height() * 3 / 4).name().toStdString();
        EXPECT_TRUE(SameColour(still.pixelColor(still.width() / 8, still.height() / 8), QColor(20, 40, 220)));
    }
    // Told once, not on every theme.
    EXPECT_EQ(env.messages(), QStringList({"Driftwall v1.2\tshown as a still"}));
}

TEST_F(ThemePageTest, TheInstalledPlayerIsRegisteredAndTakingItAwayGivesTheError) {
    // The installation registers the player it ships, as the desktop object.
    const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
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
    const QByteArray cfg = "[Name]\r\nThemeName=Red\r\n[Files]\r\nstartup=\\index.htm\r\n";
    zip_file_add(z, "theme.cfg", zip_source_buffer(z, cfg.constData(), zip_uint64_t(cfg.size()), 0), 0);
    zip_file_add(z, "index.htm", zip_source_file(z, QFile::encodeName(page).constData(), 0, -1), 0);
    ASSERT_EQ(zip_close(z), 0);
    ActivateTheme(env.path("red.vlq"));
    ASSERT_FALSE(env.messages().isEmpty());
    EXPECT_EQ(env.messages().first(),
              "Velliq 2.00 Error\tError: ActiveDesktop or ShockWave ActiveX not found.");
    EXPECT_TRUE(host.windows().isEmpty());
    EXPECT_TRUE(env.desktop().shown.isEmpty());
}
