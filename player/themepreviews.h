#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;
class QTimer;
class QWebEngineView;

namespace dw {

// Makes the previews of theme packages, one after the other and off screen: each package is
// unpacked on a worker thread, its page plays unseen for a moment and its picture is kept in the
// preview cache. Nothing waits for it; the window hears of each preview as it is made.
class ThemePreviewMaker : public QObject {
    Q_OBJECT
public:
    explicit ThemePreviewMaker(QObject* parent = nullptr);
    ~ThemePreviewMaker() override;

    // Queues the packages that have no preview yet; one queued, made or failed already is not
    // queued again.
    void request(const QStringList& packages);
    bool busy() const { return !current_.isEmpty(); }
    // How long a page plays before its picture is taken, and how large it plays (the desktop's
    // size by default); the picture kept is at most `previewWidth` wide.
    void setPlayTime(int ms) { playMs_ = ms; }
    void setPageSize(const QSize& size) { pageSize_ = size; }
    static constexpr int previewWidth = 320;

signals:
    // A preview was made and kept; a null picture when the package's page could not be played.
    void made(const QString& package, const QImage& preview);
    // `done` of `total` packages since the queue was last empty; done == total when it is.
    void progress(int done, int total);

private:
    void startNext();
    void unpacked(const QString& folder, const QString& page, const QString& error);
    void finish(const QImage& picture);

    QStringList queue_;
    QStringList seen_;
    QString current_;
    QString folder_;
    int done_ = 0;
    int total_ = 0;
    int playMs_ = 1500;
    QSize pageSize_;
    QPointer<QWebEngineView> view_;
    QTimer* guard_;
    QThread* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace dw
