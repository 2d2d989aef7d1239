/*
 * Keeps the wallpaper settings in HKEY_CURRENT_USER and hands them to a replaceable backend that
 * puts them on the screen. ActiveDesktop edits a copy in memory and saves or shows it in
 * ApplyChanges; SystemParametersInfo goes through RefreshDesktop, which shows what the registry
 * already holds, so values must be written before it is called. Both routes meet in ShowOnDesktop,
 * then update the HTML page host and call the shown hook. The backend, pause count and hooks are
 * function-local statics shared by the whole process.
 */
#include "platform/desktopobject.h"

#include "platform/desktops/detect.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "platform/htmlhost.h"
#include "platform/registry.h"

#include <QMap>

#include <algorithm>

namespace dw {

namespace {

// Filled on first use, so a registration made during static initialization still finds the
// built-in entries. An equal name replaces the earlier factory.
QMap<QString, DesktopBackendFactory>& factories() {
    static QMap<QString, DesktopBackendFactory> f = [] {
        QMap<QString, DesktopBackendFactory> m = BuiltinDesktopBackends();
        m.insert(QStringLiteral("emulated"), [] { return std::make_unique<EmulatedDesktopBackend>(); });
        return m;
    }();
    return f;
}

// A count rather than a flag, so with overlapping pauses the screen stays untouched until the last
// one is gone.
int& refreshPauses() {
    static int n = 0;
    return n;
}

std::unique_ptr<DesktopBackend>& current() {
    static std::unique_ptr<DesktopBackend> b;
    return b;
}

std::function<void(const char*)>& injector() {
    static std::function<void(const char*)> f;
    return f;
}

// Called first in the ActiveDesktop methods that use it, so an Error thrown by the injector leaves
// the object and the registry as they were.
void fault(const char* call) {
    if (injector())
        injector()(call);
}

// A missing key and a missing value both read as an empty string.
QString readString(const QString& key, const QString& name) {
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, key, false);
    return k ? k->readString(name).value_or(QString()) : QString();
}

} // namespace

// Use a lower-case name: CurrentDesktopBackend lower-cases the environment value before the
// lookup. A backend already created stays in use.
void RegisterDesktopBackend(const QString& name, DesktopBackendFactory factory) {
    factories().insert(name, std::move(factory));
}

QStringList DesktopBackendNames() {
    return factories().keys();
}

DesktopBackend& CurrentDesktopBackend() {
    // An unknown name raises before anything is stored, so the next call chooses again.
    if (!current()) {
        QString name = env::value(env::Desktop).trimmed().toLower();
        if (name.isEmpty())
            name = DetectDesktop().name;
        auto it = factories().find(name);
        if (it == factories().end())
            raise(QString("Unknown desktop \"%1\" in %2; known desktops: %3.")
                      .arg(name, env::Desktop, DesktopBackendNames().join(", ")));
        current() = (*it)();
    }
    return *current();
}

void SetDesktopBackend(std::unique_ptr<DesktopBackend> backend) {
    current() = std::move(backend);
}

DesktopState ReadDesktopState() {
    DesktopState s;
    if (auto k = Registry::instance().openKey(RegRoot::CurrentUser, kActiveDesktopComponentsKey, false)) {
        s.activeDesktop = k->readDword("ActiveDesktop").value_or(0) != 0;
        s.enableComponents = k->readDword("EnableComponents").value_or(0) != 0;
    }
    s.htmlWallpaper = readString(kActiveDesktopGeneralKey, "Wallpaper");
    s.wallpaper = readString(kClassicDesktopKey, "Wallpaper");
    s.tile = readString(kClassicDesktopKey, "TileWallpaper");
    return s;
}

void ShowOnDesktop(DesktopBackend& backend, const DesktopState& state) {
    // Stored screen pictures count only beside a classic wallpaper; without one the backend gets
    // the plain state, even if the screens key still has entries.
    const QVector<ScreenWallpaper> screens =
        state.wallpaper.isEmpty() ? QVector<ScreenWallpaper>() : ReadScreenWallpapers();
    if (screens.isEmpty())
        backend.show(state);
    else
        backend.showScreens(state, screens);
}

QVector<ScreenWallpaper> ReadScreenWallpapers() {
    QVector<ScreenWallpaper> out;
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, kScreenWallpapersKey, false);
    if (!k)
        return out;
    // A hand-edited count must not make us read (or allocate) without end.
    const quint32 n = std::min<quint32>(k->readDword("Count").value_or(0), 64);
    for (quint32 i = 0; i < n; ++i) {
        const QString at = QString::number(i);
        ScreenWallpaper w;
        w.screen = k->readString("Name" + at).value_or(QString());
        const QStringList r = k->readString("Rect" + at).value_or(QString()).split(',');
        // Without exactly four parts the rect stays null and the entry is dropped below, as is
        // "0,0,0,1080" with its zero width. The result can therefore be shorter than Count.
        if (r.size() == 4)
            w.rect = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        w.wallpaper = k->readString("Wallpaper" + at).value_or(QString());
        w.tile = k->readString("TileWallpaper" + at).value_or(QString());
        if (w.rect.isValid())
            out.push_back(w);
    }
    return out;
}

void WriteScreenWallpapers(const QVector<ScreenWallpaper>& screens) {
    if (screens.isEmpty()) {
        if (Registry::instance().keyExists(RegRoot::CurrentUser, kScreenWallpapersKey))
            Registry::instance().deleteKey(RegRoot::CurrentUser, kScreenWallpapersKey);
        return;
    }
    // Starting from an empty key keeps old entries from lingering: going from three screens to two
    // would otherwise leave Name2, Rect2 and the rest behind.
    Registry::instance().deleteKey(RegRoot::CurrentUser, kScreenWallpapersKey);
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, kScreenWallpapersKey, true);
    k->writeDword("Count", quint32(screens.size()));
    for (int i = 0; i < screens.size(); ++i) {
        const QString at = QString::number(i);
        const ScreenWallpaper& w = screens[i];
        k->writeString("Name" + at, w.screen);
        // Width and height, not the far corner, in the order ReadScreenWallpapers expects. A
        // screen left of the origin gives a negative x such as -1920, which reads back correctly.
        k->writeString(
            "Rect" + at,
            QString("%1,%2,%3,%4").arg(w.rect.x()).arg(w.rect.y()).arg(w.rect.width()).arg(w.rect.height()));
        k->writeString("Wallpaper" + at, w.wallpaper);
        k->writeString("TileWallpaper" + at, w.tile);
    }
    k->close();
}

void ActiveDesktop::SetFaultInjector(std::function<void(const char*)> f) {
    injector() = std::move(f);
}

// Takes a snapshot: registry changes made later are not seen, and a saving ApplyChanges overwrites
// them with this object's values.
ActiveDesktop::ActiveDesktop() {
    fault("CoCreateInstance");
    const DesktopState s = ReadDesktopState();
    options_.fActiveDesktop = s.activeDesktop;
    options_.fEnableComponents = s.enableComponents;
    wallpaper_ = s.htmlWallpaper;
}

void ActiveDesktop::GetDesktopItemOptions(COMPONENTSOPT& options, quint32) {
    fault("GetDesktopItemOptions");
    // The accepted size is 12, three 4-byte fields and the default of dwSize. It is not
    // sizeof(COMPONENTSOPT), whose bool members are normally smaller.
    if (options.dwSize != sizeof(quint32) * 3)
        raise("The parameter is incorrect.");
    options.fEnableComponents = options_.fEnableComponents;
    options.fActiveDesktop = options_.fActiveDesktop;
}

void ActiveDesktop::SetDesktopItemOptions(const COMPONENTSOPT& options, quint32) {
    fault("SetDesktopItemOptions");
    if (options.dwSize != sizeof(quint32) * 3)
        raise("The parameter is incorrect.");
    options_ = options;
}

void ActiveDesktop::SetWallpaper(const QString& path, quint32) {
    fault("SetWallpaper");
    wallpaper_ = path;
}

namespace {

std::function<void(const DesktopState&)>& shownHook() {
    static std::function<void(const DesktopState&)> hook;
    return hook;
}

void desktopShown(const DesktopState& s) {
    if (shownHook())
        shownHook()(s);
}

} // namespace

void ActiveDesktop::ApplyChanges(quint32 flags) {
    fault("ApplyChanges");
    // Saving comes first and ignores pauses, so the values stay in the registry even when the
    // backend throws below.
    if (flags & AD_APPLY_SAVE) {
        auto comp = Registry::instance().openKey(RegRoot::CurrentUser, kActiveDesktopComponentsKey, true);
        comp->writeDword("ActiveDesktop", options_.fActiveDesktop ? 1 : 0);
        comp->writeDword("EnableComponents", options_.fEnableComponents ? 1 : 0);
        comp->close();
        auto gen = Registry::instance().openKey(RegRoot::CurrentUser, kActiveDesktopGeneralKey, true);
        gen->writeString("Wallpaper", wallpaper_);
        gen->close();
    }
    if ((flags & AD_APPLY_REFRESH) && refreshPauses() == 0) {
        // The classic wallpaper and tile come from the registry, the other three from this object,
        // so a refresh without AD_APPLY_SAVE shows unsaved changes.
        DesktopState s = ReadDesktopState();
        s.activeDesktop = options_.fActiveDesktop;
        s.enableComponents = options_.fEnableComponents;
        s.htmlWallpaper = wallpaper_;
        ShowOnDesktop(CurrentDesktopBackend(), s);
        desktopShown(s);
        // Reached only if the backend did not throw. An Active Desktop wallpaper that is a plain
        // picture hides the page as well.
        if (HtmlWallpaperHost* host = CurrentHtmlWallpaperHost()) {
            if (s.activeDesktop && IsHtmlWallpaperPage(s.htmlWallpaper))
                host->showPage(s.htmlWallpaper);
            else
                host->hidePage();
        }
    }
}

DesktopRefreshPause::DesktopRefreshPause() {
    ++refreshPauses();
}

// Refreshes skipped during the pause are not replayed; the screen changes at the next ApplyChanges
// with AD_APPLY_REFRESH or the next RefreshDesktop.
DesktopRefreshPause::~DesktopRefreshPause() {
    --refreshPauses();
}

void RefreshDesktop() {
    // A paused refresh returns normally, so SystemParametersInfo reports true although the screen
    // did not change.
    if (refreshPauses() != 0)
        return;
    const DesktopState s = ReadDesktopState();
    ShowOnDesktop(CurrentDesktopBackend(), s);
    // A picture that replaces a theme: the page goes once the picture is there.
    if (!s.activeDesktop)
        if (HtmlWallpaperHost* host = CurrentHtmlWallpaperHost())
            host->hidePage();
    desktopShown(s);
}

// Holds one hook at a time; an empty function switches it off.
void SetDesktopShownHook(std::function<void(const DesktopState&)> hook) {
    shownHook() = std::move(hook);
}

namespace {
QString& lastError() {
    static QString e;
    return e;
}
} // namespace

QString LastDesktopError() {
    return lastError();
}

bool SystemParametersInfo(quint32 action, quint32, const QString*, quint32) {
    // Leaves before the clear below, so an unknown action keeps the previous error text.
    if (action != SPI_SETDESKWALLPAPER)
        return false;
    lastError().clear();
    // The path argument is not used: the picture comes from the registry. Only Error becomes a
    // false result; other exceptions reach the caller.
    try {
        RefreshDesktop();
    } catch (const Error& e) {
        lastError() = e.text();
        return false;
    }
    return true;
}

} // namespace dw
