#pragma once

#include "player/rendererhealth.h"
#include "player/themepage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct zwlr_layer_shell_v1;
class QSocketNotifier;
class QWebEngineView;

namespace dw::wayland {

// Plays a theme page on the background layer of every output of a Wayland compositor with layer
// shell. The page plays in this process on Qt's offscreen platform; its frames go to our own
// Wayland connection, one layer surface per output.
//
// The program drives it with one JSON object a line (see command()); it answers with lines of
// words on stdout: "playing", "paused" (no output on screen), "paused all" (an output is not on
// screen and the others wait with it), "shown" (every output shows the last page asked for) and
// "stopped" (a page's renderer died, or was ended for being too busy or too big, twice within
// `againMs`: the pages are gone) and
// "frames N PIXELS LOOKS PAINTS" (frames handed over, pixels damaged, pictures of the page looked
// at and paints of the pages' views so far, when asked).
class LayerPlayer : public QObject {
    Q_OBJECT
public:
    LayerPlayer();
    ~LayerPlayer() override;

    // Connects and binds what it needs; false (with a reason on stderr) when the compositor has
    // no layer shell or cannot be reached.
    bool start();
    // Plays `page`, which may read `allowed`; what is on show stays until the new page has drawn.
    void show(const QString& page, const QStringList& allowed);
    // Reasons from the program (any bit pauses every output); the outputs keep their last frame.
    void setHeld(unsigned reasons);
    // Whether an output that is not on screen pauses the others too.
    void setPauseAllWhenCovered(bool on);
    // The most frames a second a page draws, 0 for no limit; a page on show is loaded again.
    void setFrameRateCap(int fps);
    // When a page's renderer is ended, and when a page that dies is not loaded again.
    void setHealth(const RendererHealth& h) { watch_.setHealth(h); }
    // One line of the program's; false when it is not understood.
    bool command(const QByteArray& line);
    // Reads the program's lines from `fd`; its end ends the player.
    void listen(int fd);

    struct Output;

signals:
    void lost();  // the compositor went away
    void ended(); // the program closed our input

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void dispatch();
    void addOutput(uint32_t name, uint32_t version);
    void removeOutput(uint32_t name);
    bool held() const;
    void pageDied(Output* o, QWebEngineView* view);
    std::vector<qint64> renderers() const;
    // Runs or pauses each output's page, as its output and the program's reasons say.
    void applyRunState();
    void reportState();
    void checkShown();
    void say(const QByteArray& line);
    friend struct Glue;

    QString page_;
    QStringList allowed_;
    ThemeProfilePtr profile_; // the current page's, for the pages of every output
    int frameRateCap_ = 0;
    unsigned held_ = 0;
    bool pauseAll_ = false;
    bool showPending_ = false;
    bool stopped_ = false; // the page died twice in a row
    QElapsedTimer clock_;
    RendererWatch watch_;
    QByteArray reported_;
    quint64 frames_ = 0;
    quint64 damaged_ = 0;  // pixels
    quint64 compared_ = 0; // pictures of the page looked at, handed over or not
    quint64 paints_ = 0;   // of the views, on screen or not
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layers_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::pair<uint32_t, uint32_t>> pendingOutputs_; // before the shell is bound
    QSocketNotifier* notifier_ = nullptr;
    QSocketNotifier* input_ = nullptr;
    QByteArray inputBuffer_;
};

} // namespace dw::wayland
