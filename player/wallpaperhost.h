#pragma once

#include "platform/htmlhost.h"
#include "player/desktopwindow.h"
#include "player/rendererhealth.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QProcess;
class QScreen;
class QWebEngineView;
class QWidget;

namespace dw {

class ThemePage;
class ThemeProfile;

// The Active Desktop item shown for real: one frameless desktop-type window per screen, below
// every other window, with the theme's start page playing in it. Where such a window cannot be
// seen (Wayland, or an X11 desktop whose own desktop window lies over every other window), the
// page is played unseen for a moment and its picture becomes the desktop's own wallpaper instead.
class WallpaperHost : public QObject, public HtmlWallpaperHost {
    Q_OBJECT
public:
    // Windows: desktop windows (X11). Layers: our Wayland player on the compositor's background
    // layer. Still: the theme's picture as the wallpaper.
    enum class Mode { Auto, Windows, Layers, Still };
    explicit WallpaperHost(Mode mode = Mode::Auto, QObject* parent = nullptr);
    ~WallpaperHost() override;

    void showPage(const QString& startPage) override;
    void hidePage() override;
    QString shownText() const override;

    // When a page is taken for dead besides its renderer ending, and when it stops; the players
    // of other processes get the same.
    using Health = RendererHealth;
    void setHealth(const Health& h);
    // The text that tells the user, once, that a theme's page stopped.
    void setStoppedNotice(std::function<QString()> text) { stoppedNotice_ = std::move(text); }
    // Whether the current page stopped (the wallpaper under it shows instead).
    bool stopped() const { return stopped_; }

    // The slots of the texts that tell the user, once, how themes are shown on this desktop.
    enum NoticeSlot {
        StillSessionNotice = 280,  // no window can stay below the others
        DesktopWindowNotice = 500, // %1, a desktop program, draws its desktop over our windows
        PlasmaLiveNotice = 501,    // %1 (plasmashell) shows themes live as a wallpaper of ours
        PlasmaStillNotice = 502    // Plasma did not show that wallpaper (%1, why): a still
    };
    // Whether this session can show pages in windows (else only as a still).
    bool usesWindows() const { return windows_; }
    // The current language's text of a notice slot.
    void setTexts(std::function<QString(int slot)> text) { texts_ = std::move(text); }
    // "live", "still", "paused: covered", "paused: locked"; empty while no page is shown.
    QString shownAs() const override;
    // The desktop program whose own desktop window hides ours, so that the page is shown as a
    // still; empty when none does.
    QString hiddenBy() const { return hiddenBy_; }
    // Whether pages go to the Wayland player (until it finds no layer shell).
    bool usesLayers() const { return layers_; }
    // The Wayland player's executable (by default beside the program, or in libexec/ when installed).
    void setLayerPlayer(const QString& path) { layerPlayer_ = path; }
    // The running Wayland player, null when none runs (tests).
    QProcess* layerProcess() const { return helper_; }
    // Asks the Wayland player for its figures, answered by layerFrames() (tests, the benchmark).
    void askLayerFrames();
    // Whether pages go to Plasma's wallpaper of ours (until Plasma does not show it).
    bool usesPlasma() const { return plasma_; }
    // The frame player for that wallpaper (found like the Wayland player) and the package Plasma
    // loads (beside the program in plasma/driftwall, or in share/driftwall when installed).
    void setPlasmaPlayer(const QString& path, const QString& package) {
        plasmaPlayer_ = path;
        plasmaPackage_ = package;
    }
    // The running frame player, null when none runs (tests).
    QProcess* plasmaProcess() const { return plasmaHelper_; }
    // Where the still picture is written.
    void setStillFile(const QString& path) { stillFile_ = path; }
    QString stillFile() const { return stillFile_; }
    // How long a page plays before its still is taken.
    void setStillDelay(int ms) { stillDelay_ = ms; }

    QString page() const { return page_; }
    // The desktop windows, one per screen, while a page is shown (tests, the benchmark).
    QList<QWidget*> windows() const;
    // The page shown on screen `i` in a desktop window, null while none is (or while it is still loading).
    ThemePage* pageOn(int i) const;
    // The page played for the still, null while none is (tests).
    ThemePage* stillPage() const;
    // Whether screen `i`'s page is paused because it is covered or the session is locked.
    bool pausedOn(int i) const;
    void setLocked(bool locked);
    // Calls `then` once every movie of the view's page has loaded and drawn (or after a while if
    // they never do).
    static void whenPainted(QWebEngineView* view, std::function<void()> then);

    // Reasons from outside (PauseReason: battery, power saver) that pause every screen.
    void setPauseReasons(unsigned reasons);
    // Whether a full-screen window on any screen pauses every screen (else only its own).
    void setPauseAllOnFullScreen(bool on);
    // Why every screen is paused now (PauseReason), 0 while none is or no page is shown.
    unsigned pauseReasons() const {
        return page_.isEmpty() || !(windows_ || layers_ || plasma_) || stopped_ ? 0 : shownReasons_;
    }
    // The most frames a second a page draws, 0 for as many as it asks for; a page on show is
    // loaded again with it.
    void setFrameRateCap(int fps);
    int frameRateCap() const { return frameRateCap_; }

signals:
    // Every screen shows the new page (its old one, if any, is gone).
    void pageShown();
    // The still of a page was taken and handed to the desktop (ok false: it could not be written).
    void stillSet(bool ok);
    // Screen `i`'s page died (its renderer ended, or was ended for being too busy or too big);
    // `again`: it is loaded again, else the theme stopped.
    void pageDied(int screen, bool again);
    // The page failed for good: the desktop shows the wallpaper under it.
    void pageStopped();
    // The Wayland player shows the page (playing) or none of its outputs is on screen.
    void layersPlaying(bool playing);
    // pauseReasons() changed.
    void pauseReasonsChanged();
    // The Wayland player's frames handed over, pixels damaged, pictures of the page looked at and
    // paints of its pages' views since it started (askLayerFrames()).
    void layerFrames(quint64 frames, quint64 pixels, quint64 looks, quint64 paints);

private slots:
    void onScreenSaverActive(bool active);

private:
    struct Screen;
    void syncScreens(bool loadNew);
    void loadInto(Screen& s);
    void updatePause();
    QString hidingDesktop(const QList<x11::ForeignDesktop>& desktops) const;
    // Follows the desktop programs' own desktop windows; true when the page is (now) a still or
    // was just loaded again.
    bool followDesktops();
    void showStill();
    void startLayers();
    void stopLayers();
    void tellLayers(const QJsonObject& what);
    // The page where a desktop program's own desktop hides our windows: live in Plasma's
    // wallpaper of ours where it can be, else the still.
    void showUnderDesktop();
    bool canUsePlasma() const;
    void startPlasma();
    void stopPlasma();
    void timePlasma();
    void plasmaFailed(const QString& why);
    bool installPlasmaPackage(QString* why) const;
    void notice(const QString& text);
    void announceReasons();
    void pageReady(Screen& s, QWebEngineView* view);
    void takeStill();
    QStringList allowedFolders() const;
    void watchPage(Screen& s, QWebEngineView* view);
    void pageDiedOn(Screen& s, QWebEngineView* view);
    std::vector<qint64> shownRenderers() const;
    void stopPage();
    void giveBackPlasmaWallpaper();

    bool windows_ = true;
    bool layers_ = false;
    QString layerPlayer_;
    QProcess* helper_ = nullptr;
    bool helperPaused_ = false;
    bool helperPausedAll_ = false; // an output is not on screen and the others wait with it
    unsigned toldReasons_ = 0;
    bool plasma_ = false;
    bool plasmaFailed_ = false;     // Plasma did not show our wallpaper: the still from then on
    bool plasmaPaused_ = false;     // asked of the frame player
    bool plasmaHeldPaused_ = false; // as it answered
    bool plasmaCovered_ = false;    // every wallpaper's screen under a maximised or full-screen window
    bool plasmaShown_ = false;      // a wallpaper took the page's first frame
    QString plasmaPlayer_;
    QString plasmaPackage_;
    QProcess* plasmaHelper_ = nullptr;
    QTimer plasmaTimeout_;
    QString page_;
    std::vector<std::unique_ptr<Screen>> screens_;
    void* watch_ = nullptr;
    bool locked_ = false;
    bool noticeGiven_ = false;
    bool pauseQueued_ = false;
    std::function<QString(int)> texts_;
    QString hiddenBy_;
    int restacks_ = 0;
    qint64 lastRestack_ = 0;
    unsigned outsideReasons_ = 0;
    unsigned shownReasons_ = 0;
    unsigned announcedReasons_ = 0;
    bool pauseAllOnFullScreen_ = false;
    int frameRateCap_ = 0;
    QString stillFile_;
    int stillDelay_ = 3000;
    QPointer<QWebEngineView> stillView_;
    std::shared_ptr<ThemeProfile> profile_; // the current theme's, shared by its screens
    Health health_;
    RendererWatch renderers_;
    QJsonObject plasmaUnder_; // Plasma's wallpapers as they were before ours took their place
    QTimer trimTimer_;
    QElapsedTimer clock_;
    bool stopped_ = false;
    bool stoppedNoticeGiven_ = false;
    std::function<QString()> stoppedNotice_;
};

// Creates the host for this session and registers it with the desktop object; the returned object
// unregisters it when destroyed.
std::unique_ptr<WallpaperHost> InstallWallpaperHost();

} // namespace dw
