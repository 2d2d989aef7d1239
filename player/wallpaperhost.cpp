#include "player/wallpaperhost.h"

#include "platform/desktopobject.h"
#include "platform/desktops/kdedesktop.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "player/desktopwindow.h"
#include "player/pausereasons.h"
#include "player/themepage.h"
#include "themes/advThemesUnit.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

namespace dw {

namespace {

constexpr int kReadyTimeoutMs = 10000;
// How long a page that is ready may still show nothing but blank before it replaces the last one.
constexpr int kBlankGraceMs = 3000;
// The colour a theme page shows before it paints (ThemePage's own).
constexpr QRgb kPageBackground = 0xff000000;
// Desktop widgets are put back over our window this many times in a row at most (restacks less
// than a second apart): a window manager that keeps undoing it keeps its own order.
constexpr int kMaxRestacks = 10;
constexpr qint64 kRestackRowMs = 1000;
// Plasma loads a wallpaper plug-in and its page in a few seconds; one that has shown no frame of
// ours by then is not coming (not loaded, or the frame player cannot run).
constexpr int kPlasmaShownMs = 20000;
const char* const kPlasmaShell = "plasmashell";

// A desktop-type window with the page's views stacked inside it. The views are its children, so
// the native window (and the type set on it) stays when a page is replaced.
class DesktopWindow : public QWidget {
public:
    explicit DesktopWindow(QScreen* screen)
        : QWidget(nullptr,
                  Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        setWindowTitle(QStringLiteral("Driftwall desktop"));
        setScreen(screen);
        setGeometry(screen->geometry());
        winId();
        x11::MakeDesktopWindow(this);
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WinIdChange)
            x11::MakeDesktopWindow(this);
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o))
                w->setGeometry(rect());
        QWidget::resizeEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        if (paused_.isNull())
            return QWidget::paintEvent(e);
        QPainter(this).drawPixmap(rect(), paused_);
    }

public:
    // What the page showed when it paused, shown in its place while its view is hidden (a desktop
    // that stays in sight, on battery, does not go black); null for none.
    void setPausedPicture(const QPixmap& picture) {
        paused_ = picture;
        update();
    }

private:
    QPixmap paused_;
};

// Until a movie's first frame has run, its player shows an empty stage in white, a whole frame
// long (a second for a movie at one frame a second), and before that the page shows its background.
// A picture of nothing else is not yet the theme.
bool ShowsNothingYet(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 2) {
            const QRgb c = line[x] & 0xffffff;
            if (c != 0xffffff && c != (kPageBackground & 0xffffff))
                return false;
        }
    }
    return true;
}

// Runs `then` once the view shows more than an empty page or stage; a theme that is nothing but
// those colours is shown after a while all the same.
void WhenShowingTheTheme(QWebEngineView* view, std::function<void()> then) {
    auto* timer = new QTimer(view);
    timer->setInterval(40);
    const auto check = [view, timer, deadline = QDeadlineTimer(kBlankGraceMs), then] {
        if (!deadline.hasExpired() && ShowsNothingYet(view->grab().toImage()))
            return;
        timer->deleteLater();
        timer->stop();
        then();
    };
    QObject::connect(timer, &QTimer::timeout, view, check);
    timer->start();
}

void dropView(QWebEngineView* view) {
    if (!view)
        return;
    // The page goes before the view it is shown in.
    delete view->page();
    delete view;
}

} // namespace

struct WallpaperHost::Screen {
    QScreen* screen = nullptr;
    std::unique_ptr<DesktopWindow> window;
    QWebEngineView* view = nullptr;     // the page on show
    QWebEngineView* incoming = nullptr; // the next page, loading under it
    bool loaded = false;
    bool paused = false;
    int generation = 0; // counts the loads, so a look at a page that was loaded again is dropped
    ~Screen() {
        dropView(incoming);
        dropView(view);
    }
};

WallpaperHost::WallpaperHost(Mode mode, QObject* parent)
    : QObject(parent), renderers_([this] { return shownRenderers(); }) {
    const QString bin = QCoreApplication::applicationDirPath();
    layerPlayer_ = QFileInfo::exists(bin + "/driftwall-wayland") ? bin + "/driftwall-wayland"
                                                                 : bin + "/../libexec/driftwall-wayland";
    if (mode == Mode::Auto) {
        // A desktop-type window stays below the others only where the window manager is told the
        // stacking by the client, as on X11. Wayland compositors keep their own desktop; those with
        // layer shell take our player's surfaces on their background layer. Plasma draws its own
        // desktop over that layer, GNOME has none: a still there.
        const QString platform = QGuiApplication::platformName();
        windows_ = platform == "xcb" || platform == "offscreen";
        const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
        layers_ = platform.startsWith("wayland") && QFileInfo(layerPlayer_).isExecutable() &&
                  !desktop.contains("KDE") && !desktop.contains("GNOME");
    } else {
        windows_ = mode == Mode::Windows;
        layers_ = mode == Mode::Layers;
    }
    const bool beside = QFileInfo::exists(bin + "/driftwall-plasma");
    plasmaPlayer_ = beside ? bin + "/driftwall-plasma" : bin + "/../libexec/driftwall-plasma";
    plasmaPackage_ = beside ? bin + "/plasma/driftwall" : bin + "/../share/driftwall/plasma/driftwall";
    plasmaTimeout_.setSingleShot(true);
    plasmaTimeout_.setInterval(kPlasmaShownMs);
    connect(&plasmaTimeout_, &QTimer::timeout, this,
            [this] { plasmaFailed(QStringLiteral("no frame shown after %1 s").arg(kPlasmaShownMs / 1000)); });
    stillFile_ = ThemeWorkDir() + "/still.bmp";
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] { syncScreens(true); });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { syncScreens(true); });
    if (windows_)
        watch_ = x11::WatchWindows([this] { updatePause(); });
    clock_.start();
    // The engine frees a page's memory bit by bit after the page and its profile have gone; the C
    // library keeps what was freed unless told to give it back (some 120 MB after a page of 10 000
    // frames).
    trimTimer_.setSingleShot(true);
    trimTimer_.setInterval(2000);
    connect(&trimTimer_, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    });
    // A locked session hides the desktop; the screen savers of the desktops say so on the bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        for (const auto& [path, iface] :
             {std::pair{"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
              std::pair{"/ScreenSaver", "org.freedesktop.ScreenSaver"},
              std::pair{"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
              std::pair{"/org/mate/ScreenSaver", "org.mate.ScreenSaver"},
              std::pair{"/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver"}})
            bus.connect(QString(), path, iface, "ActiveChanged", this, SLOT(onScreenSaverActive(bool)));
    }
}

WallpaperHost::~WallpaperHost() {
    if (CurrentHtmlWallpaperHost() == this)
        SetHtmlWallpaperHost(nullptr);
    x11::StopWatching(watch_);
    stopLayers();
    stopPlasma();
    screens_.clear();
    dropView(stillView_);
}

QStringList WallpaperHost::allowedFolders() const {
    // A theme may read its own work folder (the whole unpacked package); a page from anywhere else
    // only its own folder.
    const QString work = QDir::cleanPath(ThemeWorkDir()) + '/';
    const QString page = QDir::cleanPath(QFileInfo(page_).absoluteFilePath());
    if (page.startsWith(work)) {
        const QString rest = page.mid(work.size());
        const int slash = rest.indexOf('/');
        if (slash > 0)
            return {work + rest.left(slash)};
    }
    return {QFileInfo(page).path()};
}

void WallpaperHost::showPage(const QString& startPage) {
    page_ = startPage;
    stopped_ = false;
    if (layers_) {
        // The running player loads the next page under the one on show.
        if (helper_)
            tellLayers({{"show", page_}, {"allowed", QJsonArray::fromStringList(allowedFolders())}});
        else
            startLayers();
        return;
    }
    if (windows_)
        hiddenBy_ = hidingDesktop(x11::ForeignDesktops(windows()));
    if (!windows_ || !hiddenBy_.isEmpty()) {
        showUnderDesktop();
        return;
    }
    stopPlasma();
    dropView(stillView_);
    // A profile for this theme alone: the old theme's pages keep theirs until they go.
    profile_ = MakeThemeProfile(allowedFolders());
    syncScreens(false);
    for (auto& s : screens_)
        loadInto(*s);
    renderers_.start();
}

void WallpaperHost::notice(const QString& text) {
    if (noticeGiven_ || text.isEmpty())
        return;
    noticeGiven_ = true;
    Notice(text, CaptionDriftwall, MessageIcon::Information);
}

void WallpaperHost::showStill() {
    stopPlasma();
    screens_.clear();
    profile_.reset(); // the windows' pages have gone; live again, they take the theme's own
    if (texts_)
        notice(hiddenBy_.isEmpty() ? texts_(StillSessionNotice) : texts_(DesktopWindowNotice).arg(hiddenBy_));
    takeStill();
}

void WallpaperHost::showUnderDesktop() {
    if (canUsePlasma())
        startPlasma();
    else
        showStill();
}

bool WallpaperHost::canUsePlasma() const {
    // On X11 when plasmashell's desktop lies over ours; on Wayland, where Plasma draws over every
    // layer, in a Plasma session. Our wallpaper's module is built for Plasma 5's Qt 5.
    const QString version = qEnvironmentVariable("KDE_SESSION_VERSION");
    if (plasmaFailed_ || !(version.isEmpty() || version == "5") || (windows_ && hiddenBy_ != kPlasmaShell) ||
        !QFileInfo(plasmaPlayer_).isExecutable() || !QFileInfo::exists(plasmaPackage_ + "/metadata.json"))
        return false;
    try {
        return dynamic_cast<KdeDesktop*>(&CurrentDesktopBackend()) != nullptr;
    } catch (const Error&) {
        return false;
    }
}

bool WallpaperHost::installPlasmaPackage(QString* why) const {
    // Plasma finds wallpaper packages in the user's data folder. A file that changed is replaced
    // by a new one (a plasmashell that still runs the old plug-in keeps its copy).
    const QString to = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       "/plasma/wallpapers/" + KdeDesktop::ThemePlugin;
    const QString from = QDir::cleanPath(plasmaPackage_);
    QStringList files;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (f.isDir())
                walk(f.filePath());
            else
                files << f.filePath().mid(from.size() + 1);
        }
    };
    walk(from);
    if (!files.contains("metadata.json")) {
        *why = from + ": no wallpaper package";
        return false;
    }
    for (const QString& name : files) {
        QFile in(from + '/' + name);
        QFile old(to + '/' + name);
        if (!in.open(QIODevice::ReadOnly)) {
            *why = in.fileName() + ": " + in.errorString();
            return false;
        }
        const QByteArray bytes = in.readAll();
        if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
            continue;
        QSaveFile out(to + '/' + name);
        if (!QDir().mkpath(QFileInfo(out.fileName()).path()) || !out.open(QIODevice::WriteOnly) ||
            out.write(bytes) != bytes.size() || !out.commit()) {
            *why = out.fileName() + ": " + out.errorString();
            return false;
        }
        QFile::setPermissions(out.fileName(), in.permissions());
    }
    return true;
}

void WallpaperHost::startPlasma() {
    stopPlasma();
    screens_.clear();
    profile_.reset();
    dropView(stillView_);
    plasma_ = true;
    plasmaPaused_ = plasmaHeldPaused_ = plasmaCovered_ = plasmaShown_ = false;
    QString why;
    if (!installPlasmaPackage(&why))
        return plasmaFailed(why);
    const QString socket =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/driftwall-plasma.sock";
    auto* p = new QProcess(this);
    plasmaHelper_ = p;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
        while (p->canReadLine()) {
            const QByteArray line = p->readLine().trimmed();
            if (line == "shown" && !plasmaShown_) {
                plasmaShown_ = true;
                timePlasma();
                if (texts_)
                    notice(texts_(PlasmaLiveNotice).arg(kPlasmaShell));
                emit pageShown();
            } else if (line == "paused" || line == "playing") {
                plasmaHeldPaused_ = line == "paused";
            } else if (line == "stopped") {
                // Not from within the player's own signal: stopping ends it.
                QTimer::singleShot(0, this, &WallpaperHost::stopPage);
            } else if (line == "covered" || line == "uncovered") {
                // Plasma's wallpapers know the windows over them, also where we cannot (Wayland).
                plasmaCovered_ = line == "covered";
                timePlasma();
            }
        }
    });
    connect(p, &QProcess::finished, this, [this, p](int code) {
        if (plasmaHelper_ == p)
            plasmaFailed(QStringLiteral("driftwall-plasma ended (%1)").arg(code));
    });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && plasmaHelper_ == p)
            plasmaFailed(p->errorString());
    });
    QStringList args;
    if (frameRateCap_ > 0)
        args << "--fps" << QString::number(frameRateCap_);
    p->start(plasmaPlayer_, args + QStringList{socket, page_} + allowedFolders());
    p->write("health " + health_.toWords() + '\n');
    timePlasma();
    // The wallpaper looks for the player until it listens; on a new theme only the player changes.
    try {
        auto& kde = dynamic_cast<KdeDesktop&>(CurrentDesktopBackend());
        // What Plasma shows under the theme; when that is ours already, the theme before's.
        try {
            const QJsonObject under = kde.capture();
            const QJsonArray c = under.value("containments").toArray();
            if (!c.isEmpty() && std::none_of(c.begin(), c.end(), [](const QJsonValue& v) {
                    return v.toObject().value("plugin").toString() == KdeDesktop::ThemePlugin;
                }))
                plasmaUnder_ = under;
        } catch (const Error&) {
        }
        kde.setPlugin(KdeDesktop::ThemePlugin, QJsonObject{{"Socket", socket}});
    } catch (const Error& e) {
        QTimer::singleShot(0, this, [this, why = e.text()] { plasmaFailed(why); });
        return;
    }
    updatePause();
}

void WallpaperHost::timePlasma() {
    // A paused page draws nothing: only the time it may play counts towards its first frame (a
    // theme that changes while the screen is locked or covered must not end as a still).
    if (!plasma_ || plasmaShown_ || plasmaPaused_ || plasmaCovered_)
        plasmaTimeout_.stop();
    else if (!plasmaTimeout_.isActive())
        plasmaTimeout_.start();
}

void WallpaperHost::stopPlasma() {
    plasmaTimeout_.stop();
    plasma_ = false;
    QProcess* p = std::exchange(plasmaHelper_, nullptr);
    if (!p)
        return;
    p->disconnect(this);
    p->terminate();
    if (!p->waitForFinished(5000))
        p->kill();
    p->waitForFinished(1000);
    // Maybe from within its own signal.
    p->deleteLater();
}

void WallpaperHost::giveBackPlasmaWallpaper() {
    // Each containment of ours takes back the plug-in it had, whose settings stayed as they were;
    // one not seen before takes Plasma's own picture wallpaper, which keeps its last picture.
    QJsonObject was;
    for (const QJsonValue& v : plasmaUnder_.value("containments").toArray())
        was[QString::number(v.toObject().value("id").toInt())] = v.toObject().value("plugin").toString();
    const QString script =
        QString("var was = %1;\nvar ds = desktops();\nfor (var i = 0; i < ds.length; ++i) {\n"
                "    var d = ds[i];\n    if (d.wallpaperPlugin == \"%2\")\n"
                "        d.wallpaperPlugin = was[String(d.id)] || \"org.kde.image\";\n}\n")
            .arg(QString::fromUtf8(QJsonDocument(was).toJson(QJsonDocument::Compact)),
                 KdeDesktop::ThemePlugin);
    try {
        if (auto* kde = dynamic_cast<KdeDesktop*>(&CurrentDesktopBackend()))
            kde->evaluateScript(script);
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

void WallpaperHost::plasmaFailed(const QString& why) {
    // Once is enough to know: the theme's still, and the user hears why.
    plasmaFailed_ = true;
    stopPlasma();
    if (texts_)
        notice(texts_(PlasmaStillNotice).arg(why));
    if (!page_.isEmpty())
        showStill();
}

QString WallpaperHost::hidingDesktop(const QList<x11::ForeignDesktop>& desktops) const {
    // A desktop window over half a screen or more is the desktop of that screen.
    for (const x11::ForeignDesktop& d : desktops) {
        for (QScreen* q : QGuiApplication::screens()) {
            const QRect g = q->geometry();
            const QRect i = g.intersected(d.geometry);
            if (2 * qint64(i.width()) * i.height() >= qint64(g.width()) * g.height())
                return d.program;
        }
    }
    return {};
}

bool WallpaperHost::followDesktops() {
    const QList<x11::ForeignDesktop> desktops = x11::ForeignDesktops(windows());
    const QString by = hidingDesktop(desktops);
    if (by != hiddenBy_) {
        const bool wasStill = !hiddenBy_.isEmpty();
        hiddenBy_ = by;
        if (!by.isEmpty()) {
            // A desktop program started after us: its desktop lies over ours, or would once the
            // window manager restacks.
            if (!wasStill)
                showUnderDesktop();
            return true;
        }
        // The desktop program ended: our windows can be seen again.
        stopPlasma();
        dropView(stillView_);
        syncScreens(false);
        for (auto& s : screens_)
            loadInto(*s);
        return true;
    }
    if (!hiddenBy_.isEmpty())
        return true;
    // What is left are widgets (conky): they stay over the theme, as over the desktop before it.
    if (std::none_of(desktops.begin(), desktops.end(),
                     [](const x11::ForeignDesktop& d) { return d.belowOurs; }))
        return false;
    const qint64 now = clock_.elapsed();
    if (now - lastRestack_ > kRestackRowMs)
        restacks_ = 0;
    if (restacks_ < kMaxRestacks) {
        ++restacks_;
        lastRestack_ = now;
        for (auto& s : screens_)
            x11::StackBelow(s->window.get(), desktops.first().window);
    }
    return false;
}

QString WallpaperHost::shownAs() const {
    if (page_.isEmpty())
        return {};
    if (stopped_)
        return QStringLiteral("stopped");
    if (layers_) {
        if (shownReasons_)
            return "paused: " + PauseReasonWords(shownReasons_);
        return helperPaused_ ? QStringLiteral("paused: covered") : QStringLiteral("live");
    }
    if (plasma_ && plasmaHeldPaused_ && shownReasons_)
        return "paused: " + PauseReasonWords(shownReasons_);
    if (plasma_ && (plasmaHeldPaused_ || plasmaCovered_))
        return QStringLiteral("paused: covered");
    if (plasma_)
        return QStringLiteral("live");
    if (!windows_ || !hiddenBy_.isEmpty())
        return QStringLiteral("still");
    int loaded = 0, paused = 0;
    for (const auto& s : screens_) {
        loaded += s->loaded;
        paused += s->loaded && s->paused;
    }
    // Every screen paused for a reason of its own (the battery, a lock) says which; else each is covered.
    if (loaded > 0 && paused == loaded)
        return shownReasons_ ? "paused: " + PauseReasonWords(shownReasons_)
                             : QStringLiteral("paused: covered");
    return QStringLiteral("live");
}

void WallpaperHost::hidePage() {
    page_.clear();
    stopped_ = false;
    renderers_.stop();
    stopLayers();
    stopPlasma();
    screens_.clear();
    profile_.reset();
    dropView(stillView_);
    announceReasons();
    trimTimer_.start();
}

QString WallpaperHost::shownText() const {
    if (page_.isEmpty())
        return QString();
    if (stopped_)
        return QStringLiteral("the wallpaper under the theme (the theme's page stopped)");
    if (plasma_ || layers_)
        return QStringLiteral("the theme");
    if (!windows_ || !hiddenBy_.isEmpty())
        return QStringLiteral("the theme's still");
    const bool all =
        !screens_.empty() && std::all_of(screens_.begin(), screens_.end(),
                                         [](const std::unique_ptr<Screen>& x) { return x->loaded; });
    return all ? QStringLiteral("the theme") : QStringLiteral("the theme (loading)");
}

QList<QWidget*> WallpaperHost::windows() const {
    QList<QWidget*> out;
    for (const auto& s : screens_)
        out << s->window.get();
    return out;
}

ThemePage* WallpaperHost::pageOn(int i) const {
    if (i < 0 || i >= int(screens_.size()) || !screens_[i]->view || !screens_[i]->loaded)
        return nullptr;
    return qobject_cast<ThemePage*>(screens_[i]->view->page());
}

ThemePage* WallpaperHost::stillPage() const {
    return stillView_ ? qobject_cast<ThemePage*>(stillView_->page()) : nullptr;
}

bool WallpaperHost::pausedOn(int i) const {
    return i >= 0 && i < int(screens_.size()) && screens_[i]->paused;
}

void WallpaperHost::syncScreens(bool loadNew) {
    if (page_.isEmpty() || !windows_ || stopped_ || !hiddenBy_.isEmpty())
        return;
    const QList<QScreen*> now = QGuiApplication::screens();
    std::erase_if(screens_, [&](const std::unique_ptr<Screen>& s) { return !now.contains(s->screen); });
    for (QScreen* q : now) {
        const bool known = std::any_of(screens_.begin(), screens_.end(),
                                       [q](const std::unique_ptr<Screen>& s) { return s->screen == q; });
        if (known)
            continue;
        auto s = std::make_unique<Screen>();
        s->screen = q;
        s->window = std::make_unique<DesktopWindow>(q);
        DesktopWindow* w = s->window.get();
        connect(q, &QScreen::geometryChanged, w, [w](const QRect& g) { w->setGeometry(g); });
        screens_.push_back(std::move(s));
        // A screen that comes later gets the page at once; a new page loads into all of them.
        if (loadNew)
            loadInto(*screens_.back());
    }
}

void WallpaperHost::loadInto(Screen& s) {
    dropView(std::exchange(s.incoming, nullptr));
    auto* view = new QWebEngineView(s.window.get());
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setFocusPolicy(Qt::NoFocus);
    if (!profile_)
        profile_ = MakeThemeProfile(allowedFolders());
    auto* page = new ThemePage(profile_, QString(), view);
    page->setFrameRateCap(frameRateCap_);
    view->setPage(page);
    view->setGeometry(s.window->rect());
    if (s.view) {
        // The new page loads under the old one, which stays until the new one is there: no blank
        // screen between two themes.
        s.incoming = view;
        view->stackUnder(s.view);
    } else {
        s.view = view;
        s.loaded = false;
    }
    view->show();
    Screen* sp = &s;
    ++s.generation;
    connect(page, &QWebEnginePage::loadFinished, this, [this, sp, view](bool) {
        if (sp->incoming != view && sp->view != view)
            return;
        const int generation = sp->generation;
        whenPainted(view, [this, sp, view, generation] {
            if (sp->generation != generation)
                return;
            // The old page stays on top until the new one has painted the theme, not a blank.
            if (sp->incoming == view)
                WhenShowingTheTheme(view, [this, sp, view, generation] {
                    if (sp->generation == generation)
                        pageReady(*sp, view);
                });
            else
                pageReady(*sp, view);
        });
    });
    watchPage(s, view);
    page->load(QUrl::fromLocalFile(page_));
    if (!s.window->isVisible()) {
        s.window->show();
        x11::Lower(s.window.get());
    }
}

void WallpaperHost::whenPainted(QWebEngineView* view, std::function<void()> then) {
    // Every movie of the page loaded and two frames drawn since: what the page shows now is the
    // theme, not its empty stage. A page whose movies never load is shown after a while all the same.
    static const QString probe = QStringLiteral(R"JS(
(function () {
  if (window.__dwPainted) return true;
  var players = document.querySelectorAll('ruffle-player, ruffle-object, ruffle-embed');
  var flash = document.querySelector('object, embed');
  if (document.readyState !== 'complete' || (flash && !players.length)) return false;
  for (var i = 0; i < players.length; ++i)
    if (players[i].readyState !== 2) return false;
  if (!window.__dwPainting) {
    window.__dwPainting = true;
    requestAnimationFrame(function () { requestAnimationFrame(function () { window.__dwPainted = true; }); });
  }
  return false;
})())JS");
    auto* timer = new QTimer(view);
    timer->setInterval(40);
    auto deadline = std::make_shared<QDeadlineTimer>(kReadyTimeoutMs);
    auto asked = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, view, [view, timer, deadline, asked, then] {
        if (deadline->hasExpired()) {
            timer->deleteLater();
            then();
            return;
        }
        if (*asked)
            return;
        *asked = true;
        QPointer<QTimer> t(timer);
        view->page()->runJavaScript(probe, [t, asked, then](const QVariant& ready) {
            *asked = false;
            if (!t || !ready.toBool())
                return;
            t->deleteLater();
            t->stop();
            then();
        });
    });
    timer->start();
}

void WallpaperHost::pageReady(Screen& s, QWebEngineView* view) {
    if (s.incoming == view) {
        view->raise();
        dropView(std::exchange(s.view, view));
        s.incoming = nullptr;
        trimTimer_.start();
    } else if (s.view != view) {
        return;
    }
    s.loaded = true;
    s.paused = false;
    updatePause();
    const bool all = std::all_of(screens_.begin(), screens_.end(),
                                 [](const std::unique_ptr<Screen>& x) { return x->loaded && !x->incoming; });
    if (all)
        emit pageShown();
}

void WallpaperHost::setLocked(bool locked) {
    locked_ = locked;
    updatePause();
}

void WallpaperHost::onScreenSaverActive(bool active) {
    setLocked(active);
}

void WallpaperHost::setPauseReasons(unsigned reasons) {
    outsideReasons_ = reasons;
    updatePause();
}

void WallpaperHost::setPauseAllOnFullScreen(bool on) {
    pauseAllOnFullScreen_ = on;
    if (helper_)
        tellLayers({{"pauseAllWhenCovered", on}});
    updatePause();
}

void WallpaperHost::setFrameRateCap(int fps) {
    fps = fps > 0 && fps < 60 ? fps : 0;
    if (fps == frameRateCap_)
        return;
    frameRateCap_ = fps;
    if (helper_)
        tellLayers({{"frameRate", fps}});
    // The cap is part of the page's scripts from its start: the next one loads under this one.
    if (!page_.isEmpty() && windows_)
        for (auto& s : screens_)
            loadInto(*s);
    if (!page_.isEmpty() && plasma_)
        startPlasma();
}

void WallpaperHost::updatePause() {
    // Window changes come in bursts; one look after the burst is enough.
    if (pauseQueued_)
        return;
    pauseQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        pauseQueued_ = false;
        if (layers_) {
            // The player holds every output for our reasons; an output it cannot show holds the
            // others when a full-screen window is to pause them all.
            const unsigned own = outsideReasons_ | (locked_ ? unsigned(PausedLocked) : 0u);
            if (helper_ && own != toldReasons_) {
                toldReasons_ = own;
                tellLayers({{"pause", qint64(own)}});
            }
            shownReasons_ = own | (helperPausedAll_ ? unsigned(PausedFullScreen) : 0u);
            announceReasons();
            return;
        }
        if (windows_ && !page_.isEmpty() && followDesktops() && !plasma_)
            return;
        const QList<QRect> covering = x11::CoveringWindows();
        unsigned reasons = outsideReasons_ | (locked_ ? unsigned(PausedLocked) : 0u);
        if (pauseAllOnFullScreen_ && !x11::CoveringWindows(true).isEmpty())
            reasons |= PausedFullScreen;
        shownReasons_ = reasons;
        announceReasons();
        if (plasma_ && plasmaHelper_) {
            // One player for every screen: it pauses when none of them is seen.
            const QList<QScreen*> all = QGuiApplication::screens();
            const bool allCovered = !all.isEmpty() && std::all_of(all.begin(), all.end(), [&](QScreen* q) {
                return std::any_of(covering.begin(), covering.end(),
                                   [&](const QRect& r) { return q->geometry().contains(r.center()); });
            });
            const bool pause = reasons != 0 || allCovered;
            if (pause != plasmaPaused_) {
                plasmaPaused_ = pause;
                plasmaHelper_->write(pause ? "pause\n" : "play\n");
                timePlasma();
            }
        }
        for (auto& s : screens_) {
            if (!s->view || !s->loaded)
                continue;
            const QRect g = s->screen->geometry();
            const bool covered = std::any_of(covering.begin(), covering.end(),
                                             [&](const QRect& r) { return g.contains(r.center()); });
            const bool pause = reasons != 0 || covered;
            if (pause == s->paused)
                continue;
            s->paused = pause;
            auto* page = qobject_cast<ThemePage*>(s->view->page());
            // Hidden, the page may be frozen as well, and then runs no script and paints nothing.
            if (pause) {
                // Taken whatever the reason: a covered screen may be uncovered while still paused.
                s->window->setPausedPicture(s->view->grab());
                s->view->hide();
                page->setPaused(true);
            } else {
                page->setPaused(false);
                s->view->show();
                s->window->setPausedPicture(QPixmap());
            }
        }
    });
}

void WallpaperHost::watchPage(Screen& s, QWebEngineView* view) {
    Screen* sp = &s;
    connect(view->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this, sp, view](QWebEnginePage::RenderProcessTerminationStatus, int) { pageDiedOn(*sp, view); });
}

void WallpaperHost::pageDiedOn(Screen& s, QWebEngineView* view) {
    if (stopped_ || (view != s.view && view != s.incoming))
        return;
    const qint64 now = clock_.elapsed();
    // Counted for the view, so a new page, in a view of its own, starts afresh.
    const QVariant diedAt = view->property("dwDiedAt");
    const bool again = !health_.diesAgain(diedAt.isValid() ? diedAt.toLongLong() : -1, now);
    int index = 0;
    while (index < int(screens_.size()) && screens_[index].get() != &s)
        ++index;
    emit pageDied(index, again);
    // Not from within the dying page's own signal: the page may go.
    if (!again) {
        QTimer::singleShot(0, this, &WallpaperHost::stopPage);
        return;
    }
    view->setProperty("dwDiedAt", now);
    if (view == s.view) {
        s.loaded = false;
        if (s.paused) {
            s.paused = false;
            view->show();
        }
    }
    QPointer<QWebEngineView> v(view);
    Screen* sp = &s;
    QTimer::singleShot(0, this, [this, v, sp] {
        // A view that is gone took its screen with it, or was replaced.
        if (!v || stopped_ || (sp->view != v && sp->incoming != v))
            return;
        ++sp->generation;
        v->page()->load(QUrl::fromLocalFile(page_));
    });
}

std::vector<qint64> WallpaperHost::shownRenderers() const {
    std::vector<qint64> out;
    for (const auto& s : screens_)
        for (QWebEngineView* view : {s->view, s->incoming})
            if (view && !(view == s->view && s->paused))
                out.push_back(view->page()->renderProcessPid());
    return out;
}

void WallpaperHost::setHealth(const Health& h) {
    health_ = h;
    renderers_.setHealth(h);
    tellLayers({{"health", h.toJson()}});
    if (plasmaHelper_)
        plasmaHelper_->write("health " + h.toWords() + '\n');
}

void WallpaperHost::stopPage() {
    if (stopped_ || page_.isEmpty())
        return;
    stopped_ = true;
    renderers_.stop();
    stopLayers(); // the compositor's own background shows again
    if (plasma_) {
        // Plasma would keep the last frame of ours: its own wallpaper comes back instead, as the
        // desktop's wallpaper shows when our windows go.
        stopPlasma();
        giveBackPlasmaWallpaper();
    }
    screens_.clear();
    profile_.reset();
    announceReasons();
    trimTimer_.start();
    // With the windows gone the desktop shows what it showed under the theme, the wallpaper, and
    // not the black of a window that lost its page. The theme stays chosen.
    emit pageStopped();
    if (!stoppedNoticeGiven_ && stoppedNotice_) {
        if (const QString text = stoppedNotice_(); !text.isEmpty()) {
            stoppedNoticeGiven_ = true;
            Notice(text, CaptionDriftwall, MessageIcon::Warning);
        }
    }
}

void WallpaperHost::announceReasons() {
    if (pauseReasons() == announcedReasons_)
        return;
    announcedReasons_ = pauseReasons();
    emit pauseReasonsChanged();
}

void WallpaperHost::takeStill() {
    dropView(stillView_);
    QRect area;
    for (QScreen* q : QGuiApplication::screens())
        area |= q->geometry();
    if (area.isEmpty())
        area = QRect(0, 0, 1024, 768);
    auto* view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    auto* page = new ThemePage(allowedFolders(), QString(), view);
    view->setPage(page);
    view->resize(area.size());
    view->show();
    stillView_ = view;
    // A page that dies gives no picture: the desktop keeps the one it has rather than a black one.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, view] {
        QTimer::singleShot(0, this, [this, view] {
            if (stillView_ != view)
                return;
            dropView(view);
            emit stillSet(false);
        });
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this, view](bool) {
        // The movie plays for a moment once it is drawn (on a busy machine that is well after the
        // page loaded), so the picture shows it rather than a blank stage.
        whenPainted(view, [this, view] {
            QTimer::singleShot(stillDelay_, view, [this, view] {
                const QImage picture = view->grab().toImage();
                bool ok = false;
                QSaveFile out(stillFile_);
                if (!picture.isNull() && QDir().mkpath(QFileInfo(stillFile_).path()) &&
                    out.open(QIODevice::WriteOnly) && picture.save(&out, "BMP"))
                    ok = out.commit();
                if (ok) {
                    DesktopState s = ReadDesktopState();
                    s.activeDesktop = false;
                    s.wallpaper = stillFile_;
                    s.tile = "0";
                    try {
                        CurrentDesktopBackend().show(s);
                    } catch (const Error& e) {
                        ok = false;
                        ReportError(e.text());
                    }
                }
                QTimer::singleShot(0, this, [this, view] {
                    if (stillView_ == view)
                        dropView(view);
                });
                emit stillSet(ok);
            });
        });
    });
    page->load(QUrl::fromLocalFile(page_));
}

void WallpaperHost::startLayers() {
    stopLayers();
    helperPaused_ = helperPausedAll_ = false;
    auto* p = new QProcess(this);
    helper_ = p;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
        while (p->canReadLine()) {
            const QByteArray line = p->readLine().trimmed();
            if (line == "paused" || line == "playing" || line == "paused all") {
                helperPaused_ = line != "playing";
                helperPausedAll_ = line == "paused all";
                updatePause();
                emit layersPlaying(!helperPaused_);
            } else if (line == "shown") {
                emit pageShown();
            } else if (line == "stopped") {
                // Not from within the player's own signal: stopping ends it.
                QTimer::singleShot(0, this, &WallpaperHost::stopPage);
            } else if (line.startsWith("frames ")) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 5)
                    emit layerFrames(f[1].toULongLong(), f[2].toULongLong(), f[3].toULongLong(),
                                     f[4].toULongLong());
            }
        }
    });
    // A compositor without layer shell, or a player that cannot run: the still, as on any Wayland.
    auto fallBack = [this, p] {
        if (helper_ != p)
            return;
        helper_ = nullptr;
        p->deleteLater();
        layers_ = false;
        if (!page_.isEmpty())
            showStill();
    };
    connect(p, &QProcess::finished, this, fallBack);
    connect(p, &QProcess::errorOccurred, this, [fallBack](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fallBack();
    });
    p->start(layerPlayer_, QStringList());
    // Queued until it reads them: what it needs before the first page, then the page.
    toldReasons_ = outsideReasons_ | (locked_ ? unsigned(PausedLocked) : 0u);
    tellLayers({{"frameRate", frameRateCap_},
                {"pauseAllWhenCovered", pauseAllOnFullScreen_},
                {"pause", qint64(toldReasons_)},
                {"health", health_.toJson()}});
    tellLayers({{"show", page_}, {"allowed", QJsonArray::fromStringList(allowedFolders())}});
}

void WallpaperHost::tellLayers(const QJsonObject& what) {
    if (helper_)
        helper_->write(QJsonDocument(what).toJson(QJsonDocument::Compact) + '\n');
}

void WallpaperHost::askLayerFrames() {
    tellLayers({{"stats", true}});
}

void WallpaperHost::stopLayers() {
    QProcess* p = std::exchange(helper_, nullptr);
    if (!p)
        return;
    p->disconnect(this);
    helperPaused_ = helperPausedAll_ = false;
    p->terminate();
    if (!p->waitForFinished(5000))
        p->kill();
    p->waitForFinished(1000);
    delete p;
}

std::unique_ptr<WallpaperHost> InstallWallpaperHost() {
    auto host = std::make_unique<WallpaperHost>();
    SetHtmlWallpaperHost(host.get());
    return host;
}

} // namespace dw
