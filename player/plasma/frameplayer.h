#pragma once

#include "player/rendererhealth.h"
#include "player/themepage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QSocketNotifier;
class QWebEngineView;

namespace dw::plasma {

// Plays a theme page for the wallpapers that Plasma shows: each wallpaper of ours (one per
// screen) connects to a Unix socket, tells its size, and takes the page's frames through a shared
// buffer. The page plays here, on Qt's offscreen platform, with the theme's guard; Plasma only
// ever sees pictures.
class FramePlayer : public QObject {
    Q_OBJECT
public:
    FramePlayer(QString socket, QString page, QStringList allowed);
    ~FramePlayer() override;

    // Listens on the socket (one left by a player that died is replaced); false with a reason on
    // stderr when it cannot.
    bool listen();
    // Paused, the pages stop and the wallpapers keep their last frame.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // The most frames a second each page draws, 0 for as many as it asks for; before listen().
    void setFrameRateCap(int fps) { frameRateCap_ = fps; }
    // When a page's renderer is ended, and when a page that dies is not loaded again.
    void setHealth(const RendererHealth& h) { watch_.setHealth(h); }

    struct Client;

signals:
    // A wallpaper took its first frame: the theme is on the desktop.
    void shown();
    // A page died (its renderer ended, or was ended for being too busy or too big) again soon
    // after it was loaded again: every page is gone and the wallpapers keep their last frame.
    void stopped();
    // Whether every wallpaper's screen is under a maximised or full-screen window (each wallpaper
    // tells; its page pauses while it is).
    void coveredChanged(bool all);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void accept();
    void drop(Client* c);
    void pageDied(Client* c);
    std::vector<qint64> renderers() const;
    void updateCovered();

    QString socket_;
    QString page_;
    QStringList allowed_;
    ThemeProfilePtr profile_; // one for the pages of every wallpaper
    int listenFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
    bool paused_ = false;
    int frameRateCap_ = 0;
    bool shown_ = false;
    bool stopped_ = false;
    QElapsedTimer clock_;
    RendererWatch watch_;
    bool allCovered_ = false;
    friend struct Client;
};

} // namespace dw::plasma
