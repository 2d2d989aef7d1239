#pragma once

#include "player/themepage.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_output;
struct zwlr_layer_shell_v1;
class QSocketNotifier;

namespace dw::wayland {

// Plays a theme page on the background layer of every output of a Wayland compositor with layer
// shell. The page plays in this process on Qt's offscreen platform; its frames go to our own
// Wayland connection, one layer surface per output.
class LayerPlayer : public QObject {
    Q_OBJECT
public:
    LayerPlayer(QString page, QStringList allowed);
    ~LayerPlayer() override;

    // Connects and binds what it needs; false (with a reason on stderr) when the compositor has
    // no layer shell or cannot be reached.
    bool start();

    struct Output;

signals:
    void lost(); // the compositor went away

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void dispatch();
    void addOutput(uint32_t name, uint32_t version);
    void removeOutput(uint32_t name);
    // Tells the program on stdout whether any output shows the page ("playing") or none ("paused").
    void reportState();
    int reported_ = -1;
    friend struct Glue;

    QString page_;
    QStringList allowed_;
    ThemeProfilePtr profile_; // one for the pages of every output
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layers_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::pair<uint32_t, uint32_t>> pendingOutputs_; // before the shell is bound
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace dw::wayland
