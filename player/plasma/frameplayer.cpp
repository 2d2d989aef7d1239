#include "player/plasma/frameplayer.h"

#include "player/wallpaperhost.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dw::plasma {

namespace {

// Larger than any screen; a wallpaper that asks for more is not ours.
constexpr int kMaxSide = 16384;
constexpr int kMaxLine = 256;

} // namespace

struct FramePlayer::Client : public QObject {
    FramePlayer* player = nullptr;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray input;
    QSize size;
    qreal scale = 1.0; // the screen's pixels to a point of its desktop
    uchar* map = nullptr;
    size_t mapSize = 0;
    QWebEngineView* view = nullptr;
    bool waiting = false; // a frame was announced and not yet taken
    bool dirty = false;   // the page painted since the last frame
    bool queued = false;
    bool sentOnce = false; // the buffer holds a frame the wallpaper was given
    bool painted = false;  // the page's movies have loaded and drawn
    int generation = 0;    // counts the loads, so a look at a page that was loaded again is dropped
    qint64 diedAt = -1;    // when its page last died (the player's clock), -1: not yet
    bool covered = false;  // the wallpaper's screen is under a maximised or full-screen window
    bool stopped = false;  // the page is paused and hidden

    ~Client() override {
        if (view) {
            delete view->page();
            delete view;
        }
        delete notifier;
        if (map)
            ::munmap(map, mapSize);
        if (fd >= 0)
            ::close(fd);
    }

    bool send(const QByteArray& line, int passFd = -1) {
        iovec io{const_cast<char*>(line.constData()), size_t(line.size())};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        char control[CMSG_SPACE(sizeof(int))] = {};
        if (passFd >= 0) {
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
        }
        return ::sendmsg(fd, &m, MSG_NOSIGNAL) == line.size();
    }

    // Reads what the wallpaper says; false once it is gone or talks nonsense.
    bool read() {
        char data[512];
        for (;;) {
            const ssize_t n = ::recv(fd, data, sizeof data, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            if (n <= 0)
                return false;
            input.append(data, int(n));
            int nl;
            while ((nl = input.indexOf('\n')) >= 0) {
                const QList<QByteArray> words = input.left(nl).split(' ');
                input.remove(0, nl + 1);
                if (words.value(0) == "size" && (words.size() == 3 || words.size() == 4)) {
                    const qreal ratio = words.size() == 4 ? words[3].toDouble() : 1.0;
                    if (ratio >= 1.0 && ratio <= 8.0)
                        setScale(ratio);
                    if (!resize(QSize(words[1].toInt(), words[2].toInt())))
                        return false;
                } else if (words.value(0) == "covered" && words.size() == 2) {
                    covered = words[1] == "1";
                    applyPause();
                    player->updateCovered();
                } else if (words.value(0) == "done") {
                    waiting = false;
                    if (!player->shown_) {
                        player->shown_ = true;
                        emit player->shown();
                    }
                    queueDraw();
                } else {
                    return false;
                }
            }
            if (input.size() > kMaxLine)
                return false;
        }
    }

    // Drawn at the screen's own pixels, laid out at its size on the desktop.
    void setScale(qreal now) {
        if (now == scale)
            return;
        scale = now;
        if (view)
            view->page()->setZoomFactor(scale);
        dirty = true;
    }

    bool resize(QSize now) {
        if (now.width() <= 0 || now.height() <= 0 || now.width() > kMaxSide || now.height() > kMaxSide)
            return false;
        if (now == size)
            return true;
        const int stride = now.width() * 4;
        const size_t bytes = size_t(stride) * size_t(now.height());
        const int mfd = ::memfd_create("driftwall-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (mfd < 0 || ::ftruncate(mfd, off_t(bytes)) != 0) {
            if (mfd >= 0)
                ::close(mfd);
            return false;
        }
        // The wallpaper maps it to read: it cannot be made smaller under it.
        ::fcntl(mfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mfd, 0);
        if (p == MAP_FAILED) {
            ::close(mfd);
            return false;
        }
        if (map)
            ::munmap(map, mapSize);
        map = static_cast<uchar*>(p);
        mapSize = bytes;
        size = now;
        const bool sent = send(QByteArray("buffer ") + QByteArray::number(now.width()) + ' ' +
                                   QByteArray::number(now.height()) + ' ' + QByteArray::number(stride) + '\n',
                               mfd);
        ::close(mfd);
        if (!sent)
            return false;
        // A frame announced for the old buffer is not taken from the new one.
        waiting = false;
        sentOnce = false;
        if (!view && !player->stopped_) {
            view = new QWebEngineView;
            if (!player->profile_)
                player->profile_ = MakeThemeProfile(player->allowed_);
            auto* page = new ThemePage(player->profile_, QString(), view);
            page->setFrameRateCap(player->frameRateCap_);
            page->setZoomFactor(scale);
            stopped = player->paused_ || covered;
            page->setPaused(stopped);
            view->setPage(page);
            view->resize(size);
            if (!stopped)
                view->show();
            // Until its movies have drawn, the page shows a blank stage: the wallpaper keeps what it
            // shows (the last theme's frame) until then.
            connect(page, &QWebEnginePage::loadFinished, this, [this] {
                const int loaded = generation;
                WallpaperHost::whenPainted(view, [this, loaded] {
                    if (loaded != generation)
                        return;
                    painted = true;
                    dirty = true;
                    queueDraw();
                });
            });
            // Not from within the dying page's own signal: the page may go.
            connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
                QMetaObject::invokeMethod(
                    this, [this] { player->pageDied(this); }, Qt::QueuedConnection);
            });
            page->load(QUrl::fromLocalFile(player->page_));
        } else if (view) {
            view->resize(size);
        }
        dirty = true;
        queueDraw();
        return true;
    }

    // Hidden, the page paints nothing and may be frozen: it costs next to nothing.
    void applyPause() {
        const bool stop = player->paused_ || covered;
        if (!view || stop == stopped)
            return;
        stopped = stop;
        auto* page = qobject_cast<ThemePage*>(view->page());
        if (stop) {
            view->hide();
            page->setPaused(true);
        } else {
            page->setPaused(false);
            view->show();
            dirty = true;
            queueDraw();
        }
    }

    void queueDraw() {
        if (queued)
            return;
        queued = true;
        QMetaObject::invokeMethod(
            this, [this] { draw(); }, Qt::QueuedConnection);
    }

    // The page's current picture into the shared buffer, once the wallpaper took the last one.
    void draw() {
        queued = false;
        if (!map || waiting || !dirty || stopped || !view || !painted)
            return;
        QImage to(map, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
        QPaintDevice* device = view->backingStore() ? view->backingStore()->paintDevice() : nullptr;
        if (device && device->devType() == QInternal::Image) {
            const QImage& from = *static_cast<QImage*>(device);
            if (from.size() == size && from.format() == QImage::Format_RGB32) {
                // A page repaints more often than its movie changes: a frame like the last one
                // would only make Plasma draw the whole desktop again.
                bool same = sentOnce;
                for (int y = 0; y < size.height(); ++y) {
                    const size_t row = size_t(size.width()) * 4;
                    if (same && std::memcmp(to.constScanLine(y), from.constScanLine(y), row) == 0)
                        continue;
                    same = false;
                    std::memcpy(to.scanLine(y), from.constScanLine(y), row);
                }
                if (same) {
                    dirty = false;
                    return;
                }
            } else {
                QPainter(&to).drawImage(QRect(QPoint(0, 0), size), from);
            }
        } else {
            QPainter(&to).drawPixmap(QRect(QPoint(0, 0), size), view->grab());
        }
        dirty = false;
        waiting = true;
        sentOnce = true;
        if (!send("frame\n"))
            QMetaObject::invokeMethod(
                player, [p = player, self = this] { p->drop(self); }, Qt::QueuedConnection);
    }
};

FramePlayer::FramePlayer(QString socket, QString page, QStringList allowed)
    : socket_(std::move(socket)), page_(std::move(page)), allowed_(std::move(allowed)),
      watch_([this] { return renderers(); }) {
    // A paint of a page's view is a new frame for its wallpaper.
    qApp->installEventFilter(this);
    clock_.start();
    watch_.start();
}

FramePlayer::~FramePlayer() {
    if (qApp)
        qApp->removeEventFilter(this);
    clients_.clear();
    delete notifier_;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(socket_).constData());
    }
}

bool FramePlayer::listen() {
    const QByteArray path = QFile::encodeName(socket_);
    sockaddr_un addr{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "driftwall-plasma: the socket's path is too long: %s\n", path.constData());
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only a socket is replaced, never a file of some other kind that happens to have the name.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.constData());
    const mode_t mask = ::umask(077);
    const bool bound =
        listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(mask);
    if (!bound || ::listen(listenFd_, 8) != 0) {
        std::fprintf(stderr, "driftwall-plasma: cannot listen on %s: %s\n", path.constData(),
                     std::strerror(errno));
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    notifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FramePlayer::accept);
    return true;
}

void FramePlayer::accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto c = std::make_unique<Client>();
        c->player = this;
        c->fd = fd;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        Client* raw = c.get();
        connect(c->notifier, &QSocketNotifier::activated, raw, [this, raw] {
            if (!raw->read())
                QMetaObject::invokeMethod(
                    this, [this, raw] { drop(raw); }, Qt::QueuedConnection);
        });
        clients_.push_back(std::move(c));
    }
}

void FramePlayer::drop(Client* c) {
    std::erase_if(clients_, [c](const std::unique_ptr<Client>& x) { return x.get() == c; });
    updateCovered();
}

void FramePlayer::updateCovered() {
    const bool all =
        !clients_.empty() && std::all_of(clients_.begin(), clients_.end(),
                                         [](const std::unique_ptr<Client>& c) { return c->covered; });
    if (all == allCovered_)
        return;
    allCovered_ = all;
    emit coveredChanged(all);
}

std::vector<qint64> FramePlayer::renderers() const {
    std::vector<qint64> out;
    if (paused_)
        return out;
    // A covered screen's page is held, as a paused one is.
    for (const auto& c : clients_)
        if (c->view && !c->stopped)
            out.push_back(c->view->page()->renderProcessPid());
    return out;
}

void FramePlayer::pageDied(Client* c) {
    if (stopped_ || !c->view)
        return;
    const qint64 now = clock_.elapsed();
    if (watch_.health().diesAgain(c->diedAt, now)) {
        // Again so soon: it would only die again. The program takes the theme off.
        stopped_ = true;
        watch_.stop();
        for (auto& x : clients_) {
            if (x->view) {
                delete x->view->page();
                delete std::exchange(x->view, nullptr);
            }
        }
        emit stopped();
        return;
    }
    // Loaded again in its view; the wallpaper keeps the last frame until the page has drawn.
    c->diedAt = now;
    c->painted = false;
    ++c->generation;
    c->view->page()->load(QUrl::fromLocalFile(page_));
}

void FramePlayer::setPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    for (auto& c : clients_)
        c->applyPause();
}

bool FramePlayer::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest)
        if (auto* w = qobject_cast<QWidget*>(watched))
            for (auto& c : clients_)
                if (c->view && (c->view == w || c->view->isAncestorOf(w))) {
                    c->dirty = true;
                    c->queueDraw();
                }
    return false;
}

} // namespace dw::plasma
