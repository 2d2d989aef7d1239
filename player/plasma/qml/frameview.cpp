/*
 * Keeps one non-blocking Unix socket to the player and turns what comes over it into a texture for
 * the scene graph. Lines and descriptors arrive in readPlayer, which hands each whole line to
 * handle; a "buffer" line maps shared memory, and a "frame" line copies it into image_, which
 * updatePaintNode uploads. The other way go the item's pixel size, its covered state and a "done"
 * for each copied frame. A failed read or write ends in disconnectFromPlayer and a started retry_,
 * whose timeouts call connectToPlayer until it succeeds. image_ outlives the connection, so
 * painting needs no player.
 */
#include "frameview.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QScreen>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dw::plasma {

namespace {

// A player that is not there yet (it starts after the wallpaper, or between two themes) is looked
// for this often.
constexpr int kRetryMs = 500;
// Lines from the player are short; anything longer is not our player.
constexpr int kMaxLine = 256;

} // namespace

FrameView::FrameView(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode for the item.
    setFlag(ItemHasContents);
    retry_.setInterval(kRetryMs);
    // The timer repeats by itself, so it goes on until connectToPlayer stops it, either once
    // connected or for a path that cannot be used.
    connect(&retry_, &QTimer::timeout, this, &FrameView::connectToPlayer);
}

FrameView::~FrameView() {
    disconnectFromPlayer();
}

void FrameView::setSocket(const QString& path) {
    if (path == socket_)
        return;
    socket_ = path;
    // The old connection must go first, because connectToPlayer returns at once while fd_ is open.
    disconnectFromPlayer();
    connectToPlayer();
    emit socketChanged();
}

void FrameView::connectToPlayer() {
    if (fd_ >= 0)
        return;
    const QByteArray path = socket_.toLocal8Bit();
    sockaddr_un addr{};
    // The path must be shorter than sun_path so that the zeroed address keeps a null byte after
    // it: with the 108 bytes Linux has, 107 is the longest. No retry for such a path, since only a
    // new one can help.
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path) {
        retry_.stop();
        return;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // Non-blocking, because readPlayer reads until nothing is left and would otherwise hang the
    // GUI thread in its last recvmsg. A connect that cannot finish at once counts as failed and is
    // tried again.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        retry_.start();
        return;
    }
    retry_.stop();
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FrameView::readPlayer);
    // A new player knows nothing of the sizes told to the one before it; forgetting the last size
    // makes sendSize speak even if nothing changed.
    sentSize_ = QSize();
    sendSize();
    // Only the covered state is told on connecting; uncovered goes unsaid. If sendSize has just
    // lost the connection, send does nothing here.
    if (covered_)
        send("covered 1\n");
}

void FrameView::setCovered(bool covered) {
    if (covered == covered_)
        return;
    covered_ = covered;
    // Without a connection this sends nothing; covered_ keeps the state, and connectToPlayer
    // passes it on later.
    send(covered ? "covered 1\n" : "covered 0\n");
    emit coveredChanged();
}

// Can be called in any state, also twice in a row, as each member goes back to its empty value. It
// leaves image_ alone and does not start retry_: a caller that wants another try does that itself.
void FrameView::disconnectFromPlayer() {
    // The notifier goes before its descriptor is closed, so that it does not watch a number the
    // system may already have given to something else.
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Descriptors still waiting for their "buffer" line are owned here, and nobody else would
    // close them.
    for (int fd : fds_)
        ::close(fd);
    fds_.clear();
    input_.clear();
    unmap();
}

// image_ is a copy of its own and not a view of the mapping, so it stays valid after this. With
// map_ null, handle ignores "frame" lines until another buffer is accepted.
void FrameView::unmap() {
    if (map_)
        ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    frameSize_ = QSize();
}

// Reads until the socket is empty. Bytes collect in input_ and descriptors in fds_, since one read
// may bring half a line or several lines.
void FrameView::readPlayer() {
    char data[4096];
    char control[CMSG_SPACE(sizeof(int))];
    for (;;) {
        iovec io{data, sizeof data};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &m, MSG_CMSG_CLOEXEC);
        // Nothing more for now, or a signal came between: the notifier fires again as long as data
        // is waiting, so nothing is lost by returning.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Descriptors are queued before the text of the same read is handled, so that a "buffer"
        // line finds its own already there.
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                fds_ << fd;
            }
        if (n <= 0) {
            // The player ended (the theme changed, or the program quit): its last frame stays.
            disconnectFromPlayer();
            retry_.start();
            return;
        }
        input_.append(data, int(n));
        int nl;
        // handle may answer the player, and a failed answer disconnects and clears input_; hence
        // fd_ is looked at again before each line.
        while (fd_ >= 0 && (nl = input_.indexOf('\n')) >= 0) {
            const QByteArray line = input_.left(nl);
            input_.remove(0, nl + 1);
            handle(line);
        }
        // Whole lines are already taken out, so what is left is one unfinished line. This bounds
        // how much is held for a peer that never ends its line.
        if (input_.size() > kMaxLine) {
            disconnectFromPlayer();
            retry_.start();
            return;
        }
    }
}

void FrameView::handle(const QByteArray& line) {
    const QList<QByteArray> words = line.split(' ');
    // The form is "buffer width height stride", and each such line uses up the oldest waiting
    // descriptor. The old mapping goes before the new buffer is checked, so a refused buffer
    // leaves none at all.
    if (words.value(0) == "buffer" && words.size() == 4 && !fds_.isEmpty()) {
        const int fd = fds_.takeFirst();
        unmap();
        const int w = words[1].toInt(), h = words[2].toInt(), stride = words[3].toInt();
        // For "buffer 1920 1080 7680" this is 7680 * 1080 = 8294400 bytes, which the file must
        // hold at least.
        const size_t bytes = size_t(stride) * size_t(h);
        // Only a buffer that cannot shrink under the mapping (which would end plasmashell).
        struct stat st {};
        // The call fails with -1 on a descriptor that does not support seals, such as an ordinary
        // file on disk, and the buffer is then refused.
        const int seals = ::fcntl(fd, F_GET_SEALS);
        const bool sealed =
            seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(fd, &st) == 0 && size_t(st.st_size) >= bytes;
        // A stride below four bytes a pixel would make the rows of the 32-bit image overlap. A
        // negative stride, whose byte count above is meaningless, fails here too, as w * 4 is
        // positive.
        if (sealed && w > 0 && h > 0 && stride >= w * 4 && w <= 16384 && h <= 16384) {
            // The mapping holds the memory by itself, so the descriptor can be closed below
            // whether or not this succeeds.
            void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                map_ = static_cast<uchar*>(p);
                mapSize_ = bytes;
                frameSize_ = QSize(w, h);
                stride_ = stride;
            }
        }
        ::close(fd);
    } else if (words.value(0) == "frame" && map_) {
        // Asked before image_ is replaced, since showing() looks at image_; the signal then goes
        // out for the first frame only.
        const bool was = showing();
        // A QImage made over map_ only borrows the memory. The deep copy must be finished before
        // "done" is sent, or the player could draw into the picture while it is being read.
        image_ = QImage(map_, frameSize_.width(), frameSize_.height(), stride_, QImage::Format_RGB32).copy();
        newImage_ = true;
        // The player draws its next frame into the buffer once this one is copied.
        send("done\n");
        update();
        if (!was)
            emit showingChanged();
    }
}

// May close the connection, so callers must not count on fd_ or map_ afterwards. A partly written
// line counts as a failure as well, because the next one would run into its remains. MSG_NOSIGNAL
// turns a write to a player that has gone into an error instead of a SIGPIPE that would end the
// process.
void FrameView::send(const QByteArray& line) {
    if (fd_ >= 0 && ::send(fd_, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size()) {
        disconnectFromPlayer();
        retry_.start();
    }
}

void FrameView::sendSize() {
    // In the screen's own pixels, and its scale, at which the page lays out at this item's size.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // An item of 1280 x 720 at a ratio of 1.5 sends "size 1920 1080 1.5".
    const QSize now = (size() * ratio).toSize();
    // The ratio is compared too, since the same pixels at another scale give the page another
    // layout. Without a connection nothing is noted as sent, so connectToPlayer still sends the
    // size.
    if (fd_ < 0 || now.isEmpty() || (now == sentSize_ && ratio == sentRatio_))
        return;
    sentSize_ = now;
    sentRatio_ = ratio;
    send(QByteArray("size ") + QByteArray::number(now.width()) + ' ' + QByteArray::number(now.height()) +
         ' ' + QByteArray::number(ratio) + '\n');
}

void FrameView::geometryChanged(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChanged(now, before);
    sendSize();
}

void FrameView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Comes for leaving a window as well as for entering one. With a null window only the old
    // connection is dropped, and followScreen then reports an empty rectangle.
    if (change == ItemSceneChange) {
        sendSize();
        disconnect(windowScreen_);
        if (value.window)
            windowScreen_ = connect(value.window, &QWindow::screenChanged, this, &FrameView::followScreen);
        followScreen();
    }
}

// Drops the previous screen's connection before taking the current one, so that a screen the
// window has left no longer sends signals through this item.
void FrameView::followScreen() {
    disconnect(screenGeometry_);
    if (window() && window()->screen())
        screenGeometry_ =
            connect(window()->screen(), &QScreen::geometryChanged, this, &FrameView::screenGeometryChanged);
    emit screenGeometryChanged();
}

QRect FrameView::screenGeometry() const {
    return window() && window()->screen() ? window()->screen()->geometry() : QRect();
}

// Runs on the scene graph's render thread while the GUI thread is blocked, which is why image_ and
// newImage_ need no lock.
QSGNode* FrameView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (image_.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        // The node deletes its old texture when it is given the next one, and its last when it is
        // deleted; otherwise each frame would leave a texture behind.
        node->setOwnsTexture(true);
        // A fresh node has no texture yet, even if image_ was uploaded before to a node that is
        // gone.
        newImage_ = true;
    }
    if (newImage_) {
        newImage_ = false;
        // Opaque: Plasma draws it without blending, a full screen of pixels less for every frame.
        node->setTexture(window()->createTextureFromImage(image_, QQuickWindow::TextureIsOpaque));
    }
    // Set on each pass, as the item may have been resized without a new frame; the last picture is
    // stretched until the player sends one of the new size.
    node->setRect(boundingRect());
    return node;
}

} // namespace dw::plasma
