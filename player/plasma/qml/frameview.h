#pragma once

#include <QImage>
#include <QQuickItem>
#include <QTimer>

class QSocketNotifier;

namespace dw::plasma {

// Shows the frames that our frame player draws for this item's size: a Unix socket to the player
// (the wallpaper's Socket setting) brings a shared buffer once and a word for each new frame.
// Without a player the last frame stays; it is looked for again every so often.
class FrameView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString socket READ socket WRITE setSocket NOTIFY socketChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(QRect screenGeometry READ screenGeometry NOTIFY screenGeometryChanged)
public:
    explicit FrameView(QQuickItem* parent = nullptr);
    ~FrameView() override;

    QString socket() const { return socket_; }
    void setSocket(const QString& path);
    // Whether a frame of the player is on show.
    bool showing() const { return !image_.isNull(); }
    // Whether a maximised or full-screen window hides this screen's desktop: the player pauses its
    // page meanwhile.
    bool covered() const { return covered_; }
    void setCovered(bool covered);
    // Where this item's screen is, as Plasma's list of windows names the screen of each.
    QRect screenGeometry() const;

signals:
    void socketChanged();
    void showingChanged();
    void coveredChanged();
    void screenGeometryChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChanged(const QRectF& now, const QRectF& before) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void connectToPlayer();
    void disconnectFromPlayer();
    void readPlayer();
    void handle(const QByteArray& line);
    void sendSize();
    void send(const QByteArray& line);
    void unmap();
    void followScreen();

    QString socket_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray input_;
    QList<int> fds_; // descriptors that came with the input, in order
    uchar* map_ = nullptr;
    size_t mapSize_ = 0;
    QSize frameSize_;
    int stride_ = 0;
    QSize sentSize_;
    qreal sentRatio_ = 1.0;
    QImage image_;
    bool newImage_ = false;
    bool covered_ = false;
    QTimer retry_;
    QMetaObject::Connection windowScreen_, screenGeometry_;
};

} // namespace dw::plasma
