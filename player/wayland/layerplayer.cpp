#include "player/wayland/layerplayer.h"

#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "player/wayland/damage.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <wayland-client.h>

#include "layer-shell-client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dw::wayland {

namespace {

// An output whose damaged frame the compositor has not drawn for this long is not on screen
// (covered by a full-screen window, locked, turned off): its page stops until it is drawn again.
constexpr int kCoveredAfterMs = 1000;
constexpr int kSwapAnywayMs = 1000;

struct Buffer {
    wl_buffer* buffer = nullptr;
    uchar* data = nullptr;
    size_t size = 0;
    bool busy = false;
    QImage image; // over `data`
    void (*onRelease)(void*) = nullptr;
    void* owner = nullptr;
    ~Buffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data)
            ::munmap(data, size);
    }
};

void DropView(QWebEngineView* view) {
    if (!view)
        return;
    // The page goes before the view it is shown in.
    delete view->page();
    delete view;
}

bool Within(const QWebEngineView* view, QWidget* w) {
    return view && (view == w || view->isAncestorOf(w));
}

} // namespace

struct LayerPlayer::Output : public QObject {
    LayerPlayer* player = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    QSize size;        // in the surface's own units, as configured
    int scale = 1;     // the output's
    int announced = 1; // the output's scale as last told, applied at its "done"
    int bufferScale = 0;
    Buffer buffers[2];
    FramePair pair;
    wl_callback* frame = nullptr;
    bool drawQueued = false;
    bool dirty = true; // the page painted since the last frame went out
    bool covered = false;
    bool running = false;   // the view is shown and its page plays
    bool needFrame = false; // a page came on show whose picture the surface has not had yet
    QWebEngineView* view = nullptr;
    bool viewDead = false;              // its renderer ended: the surface keeps its last frame meanwhile
    qint64 diedAt = -1;                 // when its page last died (the player's clock), -1: not yet
    QWebEngineView* incoming = nullptr; // the next page, loading while `view` stays on show
    bool incomingReady = false;
    QImage scratch;
    QTimer coveredTimer;

    ~Output() override {
        DropView(incoming);
        DropView(view);
        if (frame)
            wl_callback_destroy(frame);
        if (layer)
            zwlr_layer_surface_v1_destroy(layer);
        if (surface)
            wl_surface_destroy(surface);
        if (output && wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output);
        else if (output)
            wl_output_destroy(output);
    }

    QSize pixels() const { return size * scale; }

    bool makeBuffers() {
        const QSize px = pixels();
        const int stride = px.width() * 4;
        const size_t bytes = size_t(stride) * px.height();
        for (Buffer& b : buffers) {
            b.~Buffer();
            new (&b) Buffer;
            const int fd = ::memfd_create("driftwall-frame", MFD_CLOEXEC);
            if (fd < 0)
                return false;
            if (::ftruncate(fd, off_t(bytes)) != 0) {
                ::close(fd);
                return false;
            }
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                return false;
            }
            b.data = static_cast<uchar*>(p);
            b.size = bytes;
            wl_shm_pool* pool = wl_shm_create_pool(player->shm_, fd, int32_t(bytes));
            b.buffer =
                wl_shm_pool_create_buffer(pool, 0, px.width(), px.height(), stride, WL_SHM_FORMAT_XRGB8888);
            wl_shm_pool_destroy(pool);
            ::close(fd);
            static const wl_buffer_listener released = {[](void* data, wl_buffer*) {
                auto* buffer = static_cast<Buffer*>(data);
                buffer->busy = false;
                buffer->onRelease(buffer->owner);
            }};
            b.owner = this;
            b.onRelease = [](void* owner) {
                auto* o = static_cast<Output*>(owner);
                if (o->covered)
                    o->uncover();
                else if (o->dirty)
                    o->queueDraw();
            };
            wl_buffer_add_listener(b.buffer, &released, &b);
            // XRGB8888 in memory order is Qt's RGB32 on little-endian machines.
            b.image = QImage(b.data, px.width(), px.height(), stride, QImage::Format_RGB32);
            b.image.fill(Qt::black);
        }
        pair.reset(&buffers[0].image, &buffers[1].image);
        return true;
    }

    void queueDraw() {
        if (drawQueued)
            return;
        drawQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { draw(); }, Qt::QueuedConnection);
    }

    // The view's picture as it was last painted, at the buffers' size.
    const QImage* picture() {
        const QSize px = pixels();
        QPaintDevice* device = view->backingStore() ? view->backingStore()->paintDevice() : nullptr;
        if (device && device->devType() == QInternal::Image) {
            const auto* from = static_cast<const QImage*>(device);
            if (from->size() == px && from->format() == QImage::Format_RGB32)
                return from;
            if (scratch.size() != px)
                scratch = QImage(px, QImage::Format_RGB32);
            QPainter p(&scratch);
            p.drawImage(QRect(QPoint(0, 0), px), *from);
            return &scratch;
        }
        if (scratch.size() != px)
            scratch = QImage(px, QImage::Format_RGB32);
        QPainter p(&scratch);
        p.drawPixmap(QRect(QPoint(0, 0), px), view->grab());
        return &scratch;
    }

    // A commit with a frame callback: it comes when the compositor draws the surface again.
    void askFrame() {
        frame = wl_surface_frame(surface);
        static const wl_callback_listener done = {[](void* data, wl_callback*, uint32_t) {
            static_cast<Output*>(data)->frameDone();
        }};
        wl_callback_add_listener(frame, &done, this);
        wl_surface_commit(surface);
        wl_display_flush(player->display_);
    }

    // Hands `b` over, `changed` being where it differs from the frame before.
    void commit(int index, const QRegion& changed) {
        Buffer& b = buffers[index];
        b.busy = true;
        wl_surface_attach(surface, b.buffer, 0, 0);
        for (const QRect& r : changed)
            wl_surface_damage_buffer(surface, r.x(), r.y(), r.width(), r.height());
        askFrame();
        coveredTimer.start();
        ++player->frames_;
        for (const QRect& r : changed)
            player->damaged_ += quint64(r.width()) * quint64(r.height());
    }

    // What the page shows now, to the compositor, once the last frame was drawn and a buffer is
    // free; only what changed since the frame before, and nothing when nothing did.
    void draw() {
        drawQueued = false;
        if (size.isEmpty() || frame || !dirty)
            return;
        if (!view || !running) {
            dirty = false; // nothing plays: the surface keeps its last frame
            return;
        }
        const int index = pair.pick(buffers[0].busy, buffers[1].busy);
        if (index < 0) {
            // Drawn when one is released. A compositor that keeps both for long draws none of the
            // surface: KWin under a full-screen window, which sends its frame callbacks all the same.
            if (!coveredTimer.isActive())
                coveredTimer.start();
            return;
        }
        dirty = false;
        ++player->compared_;
        const QRegion changed = pair.write(index, *picture());
        if (!changed.isEmpty())
            commit(index, changed);
        if (std::exchange(needFrame, false))
            player->applyRunState();
    }

    void frameDone() {
        wl_callback_destroy(frame);
        frame = nullptr;
        coveredTimer.stop();
        // On screen again, unless the compositor still keeps both buffers: KWin sends a covered
        // background its frame callbacks, yet takes no frame of it (a buffer's release is the word
        // then).
        if (covered && pair.pick(buffers[0].busy, buffers[1].busy) >= 0)
            uncover();
        if (dirty)
            queueDraw();
    }

    // The page plays on and shows its next frame.
    void uncover() {
        covered = false;
        dirty = true;
        player->applyRunState();
        queueDraw();
    }

    void becameCovered() {
        if (covered)
            return;
        covered = true;
        // Its callback says when the surface is drawn again.
        if (!frame)
            askFrame();
        player->applyRunState();
    }

    // Runs the page on show, or pauses it where it cannot be seen or the program asks so.
    void applyRun(bool held) {
        if (!view || viewDead)
            return;
        const bool run = !covered && (needFrame || !held);
        if (run == running)
            return;
        running = run;
        auto* page = qobject_cast<ThemePage*>(view->page());
        if (run) {
            page->setPaused(false);
            view->show();
            dirty = true;
            queueDraw();
        } else {
            // Hidden, the page paints nothing and may be frozen as well.
            view->hide();
            page->setPaused(true);
        }
    }

    // The player's page into a new view, which takes over once it has drawn.
    void load() {
        DropView(std::exchange(incoming, nullptr));
        incomingReady = false;
        auto* v = new QWebEngineView;
        v->setAttribute(Qt::WA_DontCreateNativeAncestors);
        auto* page = new ThemePage(player->profile_, QString(), v);
        page->setFrameRateCap(player->frameRateCap_);
        v->setPage(page);
        // Drawn at the output's own scale, laid out at its size in the surface's units.
        page->setZoomFactor(scale);
        v->resize(pixels());
        v->show();
        incoming = v;
        QPointer<QWebEngineView> dying(v);
        connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, dying] {
            // Not from within the dying page's own signal: the page may go.
            QTimer::singleShot(0, this, [this, dying] {
                if (dying)
                    player->pageDied(this, dying);
            });
        });
        connect(page, &QWebEnginePage::loadFinished, this, [this, v](bool) {
            if (incoming != v)
                return;
            WallpaperHost::whenPainted(v, [this, v] {
                if (incoming != v)
                    return;
                incomingReady = true;
                // The engine drew it; the view has the picture with its next paint. A page that
                // paints nothing more (all of one colour) is taken as it is after a while.
                QTimer::singleShot(kSwapAnywayMs, v, [this, v] {
                    if (incoming == v)
                        queueSwap();
                });
            });
        });
        page->load(QUrl::fromLocalFile(player->page_));
    }

    void incomingPaint() {
        if (incomingReady)
            queueSwap();
    }

    void queueSwap() {
        QWebEngineView* v = incoming;
        QMetaObject::invokeMethod(
            this,
            [this, v] {
                if (incoming != v || !v)
                    return;
                DropView(std::exchange(view, std::exchange(incoming, nullptr)));
                viewDead = false;
                running = true; // shown and playing as it loaded
                needFrame = dirty = true;
                player->applyRunState();
                queueDraw();
                player->checkShown();
            },
            Qt::QueuedConnection);
    }

    // The size or the scale changed: buffers and pages at the new one.
    void resize() {
        if (!makeBuffers()) {
            std::fprintf(stderr, "driftwall-wayland: no memory for a %dx%d frame\n", pixels().width(),
                         pixels().height());
            size = QSize();
            return;
        }
        bufferScale = scale;
        wl_surface_set_buffer_scale(surface, scale);
        wl_region* opaque = wl_compositor_create_region(player->compositor_);
        wl_region_add(opaque, 0, 0, size.width(), size.height());
        wl_surface_set_opaque_region(surface, opaque);
        wl_region_destroy(opaque);
        for (QWebEngineView* v : {view, incoming}) {
            if (!v)
                continue;
            v->page()->setZoomFactor(scale);
            v->resize(pixels());
        }
        if (!view && !incoming && !player->page_.isEmpty() && !player->stopped_)
            load();
        dirty = true;
        if (!view && !frame) {
            // A black frame maps the surface at once; the page's own frames follow as it paints.
            QImage black(pixels(), QImage::Format_RGB32);
            black.fill(Qt::black);
            commit(0, pair.write(0, black));
        } else {
            queueDraw();
        }
    }

    void configure(uint32_t serial, uint32_t w, uint32_t h) {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        const QSize now{int(w), int(h)};
        if (now.isEmpty() || (now == size && bufferScale == scale))
            return;
        size = now;
        resize();
    }

    void scaleDone() {
        if (announced == scale || announced < 1)
            return;
        scale = announced;
        if (!size.isEmpty())
            resize();
    }
};

struct Glue {
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* p = static_cast<LayerPlayer*>(data);
        const QByteArray iface(interface);
        if (iface == wl_compositor_interface.name)
            p->compositor_ = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, std::min<uint32_t>(version, 4)));
        else if (iface == wl_shm_interface.name)
            p->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (iface == zwlr_layer_shell_v1_interface.name)
            p->layers_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
                registry, name, &zwlr_layer_shell_v1_interface, std::min<uint32_t>(version, 3)));
        else if (iface == wl_output_interface.name)
            p->addOutput(name, version);
    }
    static void globalRemove(void* data, wl_registry*, uint32_t name) {
        static_cast<LayerPlayer*>(data)->removeOutput(name);
    }
    static void configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
        static_cast<LayerPlayer::Output*>(data)->configure(serial, w, h);
    }
    static void closed(void* data, zwlr_layer_surface_v1*) {
        auto* o = static_cast<LayerPlayer::Output*>(data);
        o->player->removeOutput(o->name);
    }
    static void geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                         const char*, int32_t) {}
    static void mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
    static void done(void* data, wl_output*) { static_cast<LayerPlayer::Output*>(data)->scaleDone(); }
    static void scale(void* data, wl_output*, int32_t factor) {
        static_cast<LayerPlayer::Output*>(data)->announced = factor;
    }
};

LayerPlayer::LayerPlayer() : watch_([this] { return renderers(); }) {
    clock_.start();
    // A paint of a page's view is a new frame for its output.
    qApp->installEventFilter(this);
}

LayerPlayer::~LayerPlayer() {
    if (qApp)
        qApp->removeEventFilter(this);
    outputs_.clear();
    if (layers_)
        zwlr_layer_shell_v1_destroy(layers_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

bool LayerPlayer::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest)
        if (auto* w = qobject_cast<QWidget*>(watched))
            for (auto& o : outputs_) {
                // What the engine drew, seen or not: the frame callbacks say nothing about it.
                if (e->type() == QEvent::Paint && (Within(o->view, w) || Within(o->incoming, w)))
                    ++paints_;
                if (Within(o->view, w)) {
                    o->dirty = true;
                    o->queueDraw();
                } else if (Within(o->incoming, w)) {
                    o->incomingPaint();
                }
            }
    return false;
}

bool LayerPlayer::start() {
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        std::fprintf(stderr, "driftwall-wayland: no Wayland display (WAYLAND_DISPLAY)\n");
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {Glue::global, Glue::globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    if (wl_display_roundtrip(display_) < 0 || !compositor_ || !shm_ || !layers_) {
        std::fprintf(stderr, "driftwall-wayland: the compositor offers no layer shell\n");
        return false;
    }
    for (const auto& [name, version] : std::exchange(pendingOutputs_, {}))
        addOutput(name, version);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatch(); });
    // Events read along with others (during a roundtrip) are handled before the loop sleeps.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (display_ && wl_display_dispatch_pending(display_) >= 0)
            wl_display_flush(display_);
    });
    wl_display_flush(display_);
    return true;
}

void LayerPlayer::show(const QString& page, const QStringList& allowed) {
    page_ = page;
    stopped_ = false;
    allowed_ = allowed;
    // A profile for this theme alone: the old theme's pages keep theirs until they go, and what
    // it stored goes with them.
    profile_ = MakeThemeProfile(allowed_);
    showPending_ = true;
    for (auto& o : outputs_) {
        o->diedAt = -1; // a new theme's first death is its own
        if (!o->size.isEmpty())
            o->load();
    }
    watch_.start();
}

std::vector<qint64> LayerPlayer::renderers() const {
    std::vector<qint64> out;
    for (const auto& o : outputs_) {
        if (o->view && o->running && !o->viewDead)
            out.push_back(o->view->page()->renderProcessPid());
        if (o->incoming)
            out.push_back(o->incoming->page()->renderProcessPid());
    }
    return out;
}

void LayerPlayer::pageDied(Output* o, QWebEngineView* v) {
    if (stopped_ || (v != o->view && v != o->incoming))
        return;
    const qint64 now = clock_.elapsed();
    // Counted per output: a renderer that two outputs' pages share, ended once, is a first death
    // for each of them.
    if (watch_.health().diesAgain(o->diedAt, now)) {
        // Again so soon: it would only die again. The program takes the theme off.
        stopped_ = true;
        watch_.stop();
        for (auto& out : outputs_) {
            DropView(std::exchange(out->incoming, nullptr));
            DropView(std::exchange(out->view, nullptr));
            out->running = false;
        }
        say("stopped");
        return;
    }
    o->diedAt = now;
    if (v == o->view) {
        o->viewDead = true;
        o->running = false;
        v->hide();
    }
    // Loaded again in a view of its own, shown once it has drawn, as a new page is.
    showPending_ = true;
    o->load();
}

bool LayerPlayer::held() const {
    return held_ != 0 ||
           (pauseAll_ && std::any_of(outputs_.begin(), outputs_.end(),
                                     [](const std::unique_ptr<Output>& o) { return o->covered; }));
}

void LayerPlayer::setHeld(unsigned reasons) {
    held_ = reasons;
    applyRunState();
}

void LayerPlayer::setPauseAllWhenCovered(bool on) {
    pauseAll_ = on;
    applyRunState();
}

void LayerPlayer::setFrameRateCap(int fps) {
    fps = fps > 0 && fps < 60 ? fps : 0;
    if (fps == frameRateCap_)
        return;
    frameRateCap_ = fps;
    // The cap is part of the page's scripts from its start: the page loads again under this one.
    if (page_.isEmpty() || stopped_)
        return;
    showPending_ = true;
    for (auto& o : outputs_)
        if (!o->size.isEmpty())
            o->load();
}

void LayerPlayer::applyRunState() {
    const bool h = held();
    for (auto& o : outputs_)
        o->applyRun(h);
    reportState();
}

void LayerPlayer::reportState() {
    const auto covered = [](const std::unique_ptr<Output>& o) {
        return o->covered;
    };
    const bool all = !outputs_.empty() && std::all_of(outputs_.begin(), outputs_.end(), covered);
    const bool any = std::any_of(outputs_.begin(), outputs_.end(), covered);
    const QByteArray state = pauseAll_ && any ? "paused all" : all ? "paused" : "playing";
    if (state == (reported_.isEmpty() ? QByteArray("playing") : reported_))
        return;
    reported_ = state;
    say(state);
}

void LayerPlayer::checkShown() {
    if (!showPending_ || outputs_.empty())
        return;
    const bool loading = std::any_of(outputs_.begin(), outputs_.end(), [](const std::unique_ptr<Output>& o) {
        return o->incoming || !o->view;
    });
    if (loading)
        return;
    showPending_ = false;
    say("shown");
}

void LayerPlayer::say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool LayerPlayer::command(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    bool known = false;
    if (o.contains("frameRate")) {
        known = true;
        setFrameRateCap(o.value("frameRate").toInt());
    }
    if (o.contains("pauseAllWhenCovered")) {
        known = true;
        setPauseAllWhenCovered(o.value("pauseAllWhenCovered").toBool());
    }
    if (o.contains("pause")) {
        known = true;
        setHeld(unsigned(o.value("pause").toInteger()));
    }
    if (o.value("show").isString()) {
        known = true;
        QStringList allowed;
        for (const QJsonValue& v : o.value("allowed").toArray())
            if (v.isString())
                allowed << v.toString();
        show(o.value("show").toString(), allowed);
    }
    if (o.contains("health")) {
        RendererHealth h;
        if (!RendererHealth::fromJson(o.value("health").toObject(), &h))
            return false;
        known = true;
        setHealth(h);
    }
    if (o.contains("stats")) {
        known = true;
        say("frames " + QByteArray::number(frames_) + ' ' + QByteArray::number(damaged_) + ' ' +
            QByteArray::number(compared_) + ' ' + QByteArray::number(paints_));
    }
    return known;
}

void LayerPlayer::listen(int fd) {
    struct stat st {};
    // Only a pipe or a socket ends: a terminal or /dev/null (run by hand) has nothing to say.
    const bool ends = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    input_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, [this, fd, ends] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                inputBuffer_.append(chunk, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                input_->setEnabled(false);
                if (ends)
                    emit ended();
            }
            break;
        }
        for (qsizetype nl; (nl = inputBuffer_.indexOf('\n')) >= 0;) {
            const QByteArray line = inputBuffer_.left(nl).trimmed();
            inputBuffer_.remove(0, nl + 1);
            if (!line.isEmpty() && !command(line))
                std::fprintf(stderr, "driftwall-wayland: not understood: %s\n", line.left(200).constData());
        }
    });
}

void LayerPlayer::dispatch() {
    if (wl_display_dispatch(display_) < 0) {
        notifier_->setEnabled(false);
        emit lost();
    }
}

void LayerPlayer::addOutput(uint32_t name, uint32_t version) {
    if (!layers_ || !compositor_) {
        pendingOutputs_.emplace_back(name, version);
        return;
    }
    auto o = std::make_unique<Output>();
    o->player = this;
    o->name = name;
    o->output = static_cast<wl_output*>(
        wl_registry_bind(registry_, name, &wl_output_interface, std::min<uint32_t>(version, 3)));
    static const wl_output_listener outputListener = {Glue::geometry, Glue::mode, Glue::done, Glue::scale,
                                                      nullptr,        nullptr}; // name, description: v4
    wl_output_add_listener(o->output, &outputListener, o.get());
    o->surface = wl_compositor_create_surface(compositor_);
    // No input: clicks and keys go to the compositor's own desktop.
    wl_region* none = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(o->surface, none);
    wl_region_destroy(none);
    o->layer = zwlr_layer_shell_v1_get_layer_surface(layers_, o->surface, o->output,
                                                     ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "driftwall");
    static const zwlr_layer_surface_v1_listener listener = {Glue::configure, Glue::closed};
    zwlr_layer_surface_v1_add_listener(o->layer, &listener, o.get());
    zwlr_layer_surface_v1_set_anchor(
        o->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                      ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(o->layer, 0);
    zwlr_layer_surface_v1_set_size(o->layer, 0, 0);
    o->coveredTimer.setSingleShot(true);
    o->coveredTimer.setInterval(kCoveredAfterMs);
    Output* raw = o.get();
    connect(&o->coveredTimer, &QTimer::timeout, raw, [raw] { raw->becameCovered(); });
    // The configure event answers this commit; it is handled in the event loop.
    wl_surface_commit(o->surface);
    outputs_.push_back(std::move(o));
}

void LayerPlayer::removeOutput(uint32_t name) {
    // Later: removal from inside the output's own event handler must not delete it under itself.
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            std::erase_if(outputs_, [name](const std::unique_ptr<Output>& o) { return o->name == name; });
            applyRunState();
            checkShown();
        },
        Qt::QueuedConnection);
}

} // namespace dw::wayland
