#include "player/wayland/layerplayer.h"

#include "player/themepage.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>

#include <wayland-client.h>

#include "layer-shell-client.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace dw::wayland {

namespace {

// An output whose damaged frame the compositor has not drawn for this long is not on screen
// (covered by a full-screen window, locked, turned off): its page stops until it is drawn again.
constexpr int kCoveredAfterMs = 1000;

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

} // namespace

struct LayerPlayer::Output : public QObject {
    LayerPlayer* player = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    QSize size;
    Buffer buffers[2];
    wl_callback* frame = nullptr;
    bool drawQueued = false;
    bool dirty = true; // the page painted since the last frame went out
    bool hidden = false;
    QWebEngineView* view = nullptr;
    QTimer covered;

    ~Output() override {
        if (view) {
            delete view->page();
            delete view;
        }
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

    bool makeBuffers() {
        const int stride = size.width() * 4;
        const size_t bytes = size_t(stride) * size.height();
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
            b.buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                                 WL_SHM_FORMAT_XRGB8888);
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
                if (o->dirty)
                    o->queueDraw();
            };
            wl_buffer_add_listener(b.buffer, &released, &b);
            // XRGB8888 in memory order is Qt's RGB32 on little-endian machines.
            b.image = QImage(b.data, size.width(), size.height(), stride, QImage::Format_RGB32);
            b.image.fill(Qt::black);
        }
        return true;
    }

    void queueDraw() {
        if (drawQueued)
            return;
        drawQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { draw(); }, Qt::QueuedConnection);
    }

    // The page's current picture to the compositor, once the last frame was drawn and a buffer is free.
    void draw() {
        drawQueued = false;
        if (size.isEmpty() || frame || hidden || !dirty)
            return;
        Buffer* b = !buffers[0].busy ? &buffers[0] : !buffers[1].busy ? &buffers[1] : nullptr;
        if (!b)
            return; // drawn when one is released
        QPaintDevice* device = view && view->backingStore() ? view->backingStore()->paintDevice() : nullptr;
        if (device && device->devType() == QInternal::Image) {
            const QImage& from = *static_cast<QImage*>(device);
            if (from.size() == size && from.format() == QImage::Format_RGB32) {
                for (int y = 0; y < size.height(); ++y)
                    std::memcpy(b->image.scanLine(y), from.constScanLine(y), size_t(size.width()) * 4);
            } else {
                QPainter p(&b->image);
                p.drawImage(QRect(QPoint(0, 0), size), from);
            }
        } else if (view) {
            QPainter p(&b->image);
            p.drawPixmap(QRect(QPoint(0, 0), size), view->grab());
        }
        dirty = false;
        b->busy = true;
        wl_surface_attach(surface, b->buffer, 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, size.width(), size.height());
        frame = wl_surface_frame(surface);
        static const wl_callback_listener done = {[](void* data, wl_callback*, uint32_t) {
            static_cast<Output*>(data)->frameDone();
        }};
        wl_callback_add_listener(frame, &done, this);
        wl_surface_commit(surface);
        wl_display_flush(player->display_);
        covered.start();
    }

    void frameDone() {
        wl_callback_destroy(frame);
        frame = nullptr;
        covered.stop();
        if (hidden) {
            // On screen again: the page plays on and shows its next frame.
            hidden = false;
            if (auto* page = qobject_cast<ThemePage*>(view->page()))
                page->setPaused(false);
            view->show();
            player->reportState();
            dirty = true;
        }
        if (dirty)
            queueDraw();
    }

    void becameCovered() {
        if (hidden || !view)
            return;
        hidden = true;
        // Hidden, the page paints nothing and may be frozen; the outstanding frame brings it back.
        view->hide();
        if (auto* page = qobject_cast<ThemePage*>(view->page()))
            page->setPaused(true);
        player->reportState();
    }

    void configure(uint32_t serial, uint32_t w, uint32_t h) {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        const QSize now{int(w), int(h)};
        if (now.isEmpty() || now == size)
            return;
        size = now;
        if (!makeBuffers()) {
            std::fprintf(stderr, "driftwall-wayland: no memory for a %dx%d frame\n", size.width(),
                         size.height());
            size = QSize();
            return;
        }
        wl_region* opaque = wl_compositor_create_region(player->compositor_);
        wl_region_add(opaque, 0, 0, size.width(), size.height());
        wl_surface_set_opaque_region(surface, opaque);
        wl_region_destroy(opaque);
        if (!view) {
            view = new QWebEngineView;
            view->setAttribute(Qt::WA_DontCreateNativeAncestors);
            if (!player->profile_)
                player->profile_ = MakeThemeProfile(player->allowed_);
            auto* page = new ThemePage(player->profile_, QString(), view);
            view->setPage(page);
            view->resize(size);
            view->show();
            page->load(QUrl::fromLocalFile(player->page_));
        } else {
            view->resize(size);
        }
        // A black frame maps the surface at once; the page's own frames follow as it paints.
        dirty = true;
        if (!frame)
            draw();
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
};

LayerPlayer::LayerPlayer(QString page, QStringList allowed)
    : page_(std::move(page)), allowed_(std::move(allowed)) {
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
            for (auto& o : outputs_)
                if (o->view && (o->view == w || o->view->isAncestorOf(w))) {
                    o->dirty = true;
                    o->queueDraw();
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
    o->covered.setSingleShot(true);
    o->covered.setInterval(kCoveredAfterMs);
    Output* raw = o.get();
    connect(&o->covered, &QTimer::timeout, raw, [raw] { raw->becameCovered(); });
    // The configure event answers this commit; it is handled in the event loop.
    wl_surface_commit(o->surface);
    outputs_.push_back(std::move(o));
}

void LayerPlayer::reportState() {
    const bool playing = std::any_of(outputs_.begin(), outputs_.end(),
                                     [](const std::unique_ptr<Output>& o) { return !o->hidden; });
    if (int(playing) == reported_)
        return;
    reported_ = playing;
    std::fputs(playing ? "playing\n" : "paused\n", stdout);
    std::fflush(stdout);
}

void LayerPlayer::removeOutput(uint32_t name) {
    // Later: removal from inside the output's own event handler must not delete it under itself.
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            std::erase_if(outputs_, [name](const std::unique_ptr<Output>& o) { return o->name == name; });
        },
        Qt::QueuedConnection);
}

} // namespace dw::wayland
