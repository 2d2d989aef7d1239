#include "player/themepage.h"

#include "player/quietaudio.h"
#include "player/sameframes.h"
#include "player/webengine.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace dw {

namespace {

QString canonicalOrClean(const QString& path) {
    const QFileInfo fi(path);
    if (fi.exists())
        return fi.canonicalFilePath();
    // A file that does not exist yet: its folder decides, with every ".." taken out first.
    const QString clean = QDir::cleanPath(fi.absoluteFilePath());
    const QFileInfo parent(QFileInfo(clean).path());
    return parent.exists() ? parent.canonicalFilePath() + '/' + QFileInfo(clean).fileName() : clean;
}

// Rewrites Flash's automatic qualities, which Ruffle does not know, before Ruffle reads the markup:
// both start at their fixed quality, and the moment they would lower it never comes here.
const char* const kQualityFix = R"JS(
(function () {
  var words = {autolow: "low", autohigh: "high"};
  function fix(n) {
    if (n.nodeType !== 1) return;
    if (n.tagName === "PARAM" && (n.getAttribute("name") || "").toLowerCase() === "quality") {
      var v = words[(n.getAttribute("value") || "").toLowerCase()];
      if (v) n.setAttribute("value", v);
    } else if (n.tagName === "EMBED") {
      var q = words[(n.getAttribute("quality") || "").toLowerCase()];
      if (q) n.setAttribute("quality", q);
    }
    if (n.firstElementChild) n.querySelectorAll("param, embed").forEach(fix);
  }
  new MutationObserver(function (records) {
    records.forEach(function (r) { r.addedNodes.forEach(fix); });
  }).observe(document, {childList: true, subtree: true});
})();
)JS";

// A wallpaper takes no input, and Ruffle asks for the gamepads on every frame, which keeps the engine
// polling the devices all day: the page sees none.
const char* const kNoGamepads = R"JS(
try {
  Object.defineProperty(Navigator.prototype, "getGamepads",
                        {value: function () { return []; }, configurable: true});
} catch (e) {}
)JS";

// Without a GPU the engine paints a 2D canvas into the page's tiles again for each frame drawn on it;
// a desynchronized canvas goes to the compositor as it is, which takes close to a third off what a
// movie that moves costs at a screen's size. The page's own options are kept.
const char* const kCanvasToCompositor = R"JS(
(function () {
  var H = HTMLCanvasElement.prototype, getContext = H.getContext;
  H.getContext = function (type, options) {
    if (String(type) !== "2d") return Reflect.apply(getContext, this, arguments);
    var o = Object.assign({}, options !== null && typeof options === "object" ? options : {});
    if (o.desynchronized === undefined) o.desynchronized = true;
    return Reflect.apply(getContext, this, [type, o]);
  };
})();
)JS";

// Without a GPU, each animation frame the page asks for takes the engine through its whole rendering
// pipeline; a timer ticks Ruffle as often for less (some 3 points of a core with a moving movie), and
// what it draws shows at once on its desynchronized canvas. Callbacks keep the engine's rules: their
// order, one time per batch, cancelling, and waiting while the page is hidden. Its period also keeps a
// cap on the frame rate: Ruffle times the movie by the clock, so fewer frames draw it less often at
// its own speed.
const char* const kTimerFrames = R"JS(
(function () {
  var pending = new Map(), order = [], nextId = 1, timer = 0, last = -1e9, period = 1000 / %1;
  var report = window.reportError ? window.reportError.bind(window)
                                  : function (e) { setTimeout(function () { throw e; }); };
  function hidden() { return document.visibilityState === "hidden"; }
  function schedule() {
    if (timer || !order.length || hidden()) return;
    timer = setTimeout(run, Math.max(0, last + period - performance.now()));
  }
  function run() {
    timer = 0;
    if (hidden()) return;
    var batch = order;
    order = [];
    last = performance.now();
    for (var i = 0; i < batch.length; ++i) {
      var cb = pending.get(batch[i]);
      if (!cb) continue;
      pending.delete(batch[i]);
      try { cb(last); } catch (e) { report(e); }
    }
    schedule();
  }
  function request(cb) {
    if (typeof cb !== "function") throw new TypeError("requestAnimationFrame: the callback is not a function");
    var id = nextId++;
    pending.set(id, cb);
    order.push(id);
    schedule();
    return id;
  }
  function cancel(id) { pending.delete(Number(id)); }
  window.requestAnimationFrame = window.webkitRequestAnimationFrame = request;
  window.cancelAnimationFrame = window.webkitCancelAnimationFrame = cancel;
  document.addEventListener("visibilitychange", schedule);
})();
)JS";

QString ruffleScriptSource(const QString& folder, const QString& quality, int fps) {
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(folder);
    if (it == cache.end()) {
        QFile f(folder + "/ruffle.js");
        it = cache.insert(folder, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    QJsonObject config{
        {"publicPath", QUrl::fromLocalFile(folder + '/').toString()},
        {"autoplay", "on"},
        {"unmuteOverlay", "hidden"},
        {"splashScreen", false},
        {"allowNetworking", "none"},
        {"openUrlMode", "deny"},
        {"allowScriptAccess", false},
        {"upgradeToHttps", false},
        {"warnOnUnsupportedContent", false},
        {"showSwfDownload", false},
        {"contextMenu", "off"},
        {"logLevel", "error"},
    };
    if (!quality.isEmpty())
        config.insert("quality", RuffleQuality(quality));
    // Without a GPU both of Ruffle's WebGL renderers fail after a costly try; its canvas is the
    // one that works.
    const bool gpu = HasRenderGpu();
    if (!gpu)
        config.insert("preferredRenderer", "canvas");
    return "window.RufflePlayer = window.RufflePlayer || {};\nwindow.RufflePlayer.config = " +
           QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)) + ";\n" + kQualityFix +
           kNoGamepads + (gpu ? QString() : QString(kCanvasToCompositor)) +
           (gpu && fps <= 0 ? QString() : QString(kTimerFrames).arg(fps > 0 ? fps : 60)) +
           SameFramesScript() +
           QuietAudioScript(QUrl::fromLocalFile(folder + '/').toString(QUrl::FullyEncoded)) +
           QString::fromUtf8(*it);
}

} // namespace

QString RuffleQuality(const QString& flashQuality) {
    const QString q = flashQuality.trimmed().toLower();
    if (q == "low" || q == "autolow")
        return "low";
    if (q == "medium")
        return "medium";
    if (q == "best")
        return "best";
    return "high";
}

UrlGuard::UrlGuard(const QStringList& allowed, QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {
    for (const QString& a : allowed) {
        if (a.isEmpty() || !QFileInfo::exists(a))
            continue;
        QString c = QFileInfo(a).canonicalFilePath();
        while (c.size() > 1 && c.endsWith('/'))
            c.chop(1);
        roots_ << c;
    }
}

bool UrlGuard::allows(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme == "data" || scheme == "blob")
        return true;
    if (scheme != "file" || !url.host().isEmpty())
        return false;
    const QString path = canonicalOrClean(url.toLocalFile());
    for (const QString& root : roots_)
        if (path == root || path.startsWith(root == "/" ? root : root + '/'))
            return true;
    return false;
}

void UrlGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!allows(info.requestUrl()))
        info.block(true);
}

ThemeProfile::ThemeProfile(const QStringList& allowed, QObject* parent)
    : QWebEngineProfile(parent), // off the record
      guard_(new UrlGuard(QStringList(allowed) << RuffleFolder(), this)) {
    setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setSpellCheckEnabled(false);
    // On the profile, not on a page: a worker's requests name no page.
    setUrlRequestInterceptor(guard_);
    connect(this, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

ThemeProfile::~ThemeProfile() {
    setUrlRequestInterceptor(nullptr);
}

ThemeProfilePtr MakeThemeProfile(const QStringList& allowed) {
    return std::make_shared<ThemeProfile>(allowed);
}

namespace {

// Holds a page's profile from a child of the page: children go after the page itself, and the
// engine wants a profile to outlive its pages.
class ProfileHold : public QObject {
public:
    ProfileHold(ThemeProfilePtr profile, QObject* page) : QObject(page), profile_(std::move(profile)) {}

private:
    ThemeProfilePtr profile_;
};

} // namespace

ThemePage::ThemePage(const QStringList& allowed, const QString& quality, QObject* parent)
    : ThemePage(MakeThemeProfile(allowed), quality, parent) {}

ThemePage::ThemePage(ThemeProfilePtr profile, const QString& quality, QObject* parent)
    : QWebEnginePage(profile.get(), parent), guard_(profile->guard()) {
    new ProfileHold(profile, this);
    const QString ruffle = RuffleFolder();
    quality_ = quality;

    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true); // Ruffle's own files
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Never white: the desktop shows black until the page paints its own background.
    setBackgroundColor(Qt::black);

    if (!ruffle.isEmpty()) {
        QWebEngineScript script;
        script.setName("ruffle");
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(ruffleScriptSource(ruffle, quality, 0));
        scripts().insert(script);
    }

    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature f) {
        setFeaturePermission(origin, f, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest r) { r.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest r) { r.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest r) { r.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest r) { r.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection c) { c.selectNone(); });
}

void ThemePage::setFrameRateCap(int fps) {
    const QList<QWebEngineScript> found = scripts().find("ruffle");
    if (found.isEmpty())
        return;
    QWebEngineScript script = found.first();
    scripts().remove(script);
    script.setSourceCode(ruffleScriptSource(RuffleFolder(), quality_, fps));
    scripts().insert(script);
}

void ThemePage::setPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    const char* call = paused ? "pause" : "play";
    const QString js =
        QString("document.querySelectorAll('ruffle-player, ruffle-object, ruffle-embed')"
                ".forEach(function (p) { try { (p.ruffle ? p.ruffle() : p).%1(); } catch (e) {} });")
            .arg(call);
    if (paused) {
        runJavaScript(js);
        if (!isVisible())
            setLifecycleState(LifecycleState::Frozen);
    } else {
        setLifecycleState(LifecycleState::Active);
        runJavaScript(js);
    }
}

bool ThemePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The wallpaper is not a browser: a click on a link or a form leads nowhere.
    if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted ||
        type == NavigationTypeBackForward)
        return false;
    return guard_.allows(url) || (!isMainFrame && url.scheme() == "about");
}

QWebEnginePage* ThemePage::createWindow(WebWindowType) {
    return nullptr;
}

void ThemePage::javaScriptAlert(const QUrl&, const QString&) {}

bool ThemePage::javaScriptConfirm(const QUrl&, const QString&) {
    return false;
}

bool ThemePage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}

void ThemePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {
}

} // namespace dw
