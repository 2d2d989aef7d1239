#pragma once

#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace dw {

// The Active Desktop options record.
struct COMPONENTSOPT {
    quint32 dwSize = 12;
    bool fEnableComponents = false;
    bool fActiveDesktop = false;
    bool operator==(const COMPONENTSOPT&) const = default;
};

// ApplyChanges flags.
inline constexpr quint32 AD_APPLY_SAVE = 0x1;
inline constexpr quint32 AD_APPLY_HTMLGEN = 0x2;
inline constexpr quint32 AD_APPLY_REFRESH = 0x4;
inline constexpr quint32 AD_APPLY_ALL = 0x7;

// Where the emulated desktop keeps its state (all in HKEY_CURRENT_USER).
inline const QString kClassicDesktopKey = QStringLiteral("Control Panel\\Desktop");
inline const QString kActiveDesktopGeneralKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\Desktop\\General");
inline const QString kActiveDesktopComponentsKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\Desktop\\Components");

// Each screen's own picture (HKEY_CURRENT_USER), beside the classic wallpaper that shows all of
// them composed into one picture of the whole desktop.
inline const QString kScreenWallpapersKey = QStringLiteral("Control Panel\\Desktop\\Screens");

// One screen's own wallpaper.
struct ScreenWallpaper {
    QString screen;    // the screen's name
    QRect rect;        // its area in device pixels, in the coordinates of the whole desktop
    QString wallpaper; // the picture drawn for this screen (its own size, or the screen's)
    QString tile;      // "1" tiled, anything else not
    bool operator==(const ScreenWallpaper&) const = default;
};

// What the desktop is to show, as a backend receives it.
struct DesktopState {
    bool activeDesktop = false; // the HTML wallpaper is shown instead of the classic one
    bool enableComponents = false;
    QString htmlWallpaper; // the Active Desktop wallpaper (a page or a picture)
    QString wallpaper;     // the classic wallpaper picture, empty for none
    QString tile;          // "1" tiled, anything else not
    bool operator==(const DesktopState&) const = default;
};

// What a backend can do with a wallpaper.
enum DesktopCapability : unsigned {
    CanTile = 0x1,             // repeats a small picture
    CanCentre = 0x2,           // shows a small picture at its own size in the middle
    CanReadBack = 0x4,         // capture() reads the desktop's own wallpaper
    SeveralMonitors = 0x8,     // one picture over the whole virtual screen of several monitors
    PerMonitorPictures = 0x10, // a picture of its own on each monitor (showScreens)
};

// Puts a desktop state on the real screen. Backends: "emulated" (records only) and the desktops
// of platform/desktops/; the HTML wallpaper host plugs in beside them.
class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;
    virtual QString name() const = 0;
    virtual unsigned capabilities() const { return 0; }
    // Throws Error with the desktop's own text when it cannot show the state; a picture that did
    // not reach the screen is never reported as shown.
    virtual void show(const DesktopState& state) = 0;
    // A picture of its own for each screen; the state's wallpaper is all of them composed into one
    // picture of the whole desktop, what a desktop that takes only one shows (the default).
    virtual void showScreens(const DesktopState& state, const QVector<ScreenWallpaper>& screens) {
        (void)screens;
        show(state);
    }
    // The desktop's own wallpaper as it is now, in a form restore() takes back (and that survives
    // a trip through the registry); empty when the backend cannot read it. "ours": true when it is
    // a picture this program put there (a run that ended without restoring).
    virtual QJsonObject capture() { return {}; }
    // Puts a captured wallpaper back, as often as asked (every pause and the exit). Throws Error
    // like show().
    virtual void restore(const QJsonObject& captured) { (void)captured; }
    // The capture is not needed any more (the program ends with it restored): removes what
    // capture() kept besides the object it returned.
    virtual void discard(const QJsonObject& captured) { (void)captured; }
};

// Records every state it is given; what tests and headless runs look at.
class EmulatedDesktopBackend : public DesktopBackend {
public:
    QString name() const override { return QStringLiteral("emulated"); }
    void show(const DesktopState& state) override {
        shown.push_back(state);
        shownScreens.push_back({});
    }
    void showScreens(const DesktopState& state, const QVector<ScreenWallpaper>& screens) override {
        shown.push_back(state);
        shownScreens.push_back(screens);
    }
    QJsonObject capture() override { return own; }
    void restore(const QJsonObject& captured) override { restored.push_back(captured); }
    void discard(const QJsonObject& captured) override { discarded.push_back(captured); }
    QVector<DesktopState> shown;
    QVector<QVector<ScreenWallpaper>> shownScreens; // each screen's own with each state shown
    QJsonObject own;               // what capture() reads, as a real desktop would report its own
    QVector<QJsonObject> restored; // what restore() was given
    QVector<QJsonObject> discarded;
};

using DesktopBackendFactory = std::function<std::unique_ptr<DesktopBackend>()>;

// Backends register under the name DRIFTWALL_DESKTOP selects.
void RegisterDesktopBackend(const QString& name, DesktopBackendFactory factory);
QStringList DesktopBackendNames();

// The backend in use: created on first use from DRIFTWALL_DESKTOP, or when that is unset from the
// session (DetectDesktop); an unknown name raises an Error that lists the known ones.
DesktopBackend& CurrentDesktopBackend();
// Replaces the backend in use (tests); null makes the next use choose from the environment again.
void SetDesktopBackend(std::unique_ptr<DesktopBackend> backend);

// The state that HKEY_CURRENT_USER holds now.
DesktopState ReadDesktopState();
// Hands a state to the backend, with each screen's own wallpaper where HKEY_CURRENT_USER has them.
void ShowOnDesktop(DesktopBackend& backend, const DesktopState& state);
// Each screen's own wallpaper as HKEY_CURRENT_USER holds it; empty when none is set.
QVector<ScreenWallpaper> ReadScreenWallpapers();
// Stores each screen's own wallpaper (empty: none, the classic wallpaper covers every screen).
void WriteScreenWallpapers(const QVector<ScreenWallpaper>& screens);

// Hands the state of HKEY_CURRENT_USER to the backend; throws its Error.
void RefreshDesktop();
// Called with every state a backend has put on the screen (the lock screen follows its picture).
void SetDesktopShownHook(std::function<void(const DesktopState&)> hook);

// While one exists, saved changes reach the registry but not the screen (a restore that puts the
// desktop's own captured wallpaper back itself).
class DesktopRefreshPause {
public:
    DesktopRefreshPause();
    ~DesktopRefreshPause();
    DesktopRefreshPause(const DesktopRefreshPause&) = delete;
    DesktopRefreshPause& operator=(const DesktopRefreshPause&) = delete;
};

// A fresh Active Desktop instance: reads its state at creation, changes it in memory, and saves it
// to HKEY_CURRENT_USER and hands it to the backend on ApplyChanges.
class ActiveDesktop {
public:
    ActiveDesktop(); // throws Error when the instance cannot be created
    void GetDesktopItemOptions(COMPONENTSOPT& options, quint32 reserved = 0);
    void SetDesktopItemOptions(const COMPONENTSOPT& options, quint32 reserved = 0);
    void SetWallpaper(const QString& path, quint32 reserved = 0);
    void ApplyChanges(quint32 flags);

    // Test seam: called with the name of every call before it runs; may throw Error to make it fail.
    static void SetFaultInjector(std::function<void(const char* call)> injector);

private:
    COMPONENTSOPT options_;
    QString wallpaper_;
};

inline constexpr quint32 SPI_SETDESKWALLPAPER = 0x0014;
inline constexpr quint32 SPIF_UPDATEINIFILE = 0x01;
inline constexpr quint32 SPIF_SENDCHANGE = 0x02;

// Only SPI_SETDESKWALLPAPER is known: it hands the wallpaper values of "Control Panel\Desktop" to
// the desktop. Returns false for anything else or when the desktop refused (LastDesktopError says why).
bool SystemParametersInfo(quint32 action, quint32 param, const QString* path, quint32 winIni);
// The desktop's text for the last refused SystemParametersInfo, empty after one that worked.
QString LastDesktopError();

} // namespace dw
