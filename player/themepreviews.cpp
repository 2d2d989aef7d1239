/*
 * Turns queued theme packages into small preview pictures, one package at a time. request() fills
 * the queue, startNext() unpacks the head on a worker thread, unpacked() plays the start page in
 * an unseen view, and finish() scales and saves what was grabbed, then schedules the next. Errors
 * and the time limit end in finish() too, with a null picture, so a bad package does not hold up
 * the queue. current_ names the package in work and is empty between two.
 */
#include "player/themepreviews.h"

#include "core/lifecycle.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "player/themepage.h"
#include "player/wallpaperhost.h"
#include "themes/advThemesUnit.h"
#include "themes/previews.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <unistd.h>

namespace dw {

namespace {

// A page that never loads or draws is given up after this long.
constexpr int kGiveUpMs = 30000;

void removeFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
    DeleteFolderTree(folder);
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

ThemePreviewMaker::ThemePreviewMaker(QObject* parent) : QObject(parent), guard_(new QTimer(this)) {
    guard_->setSingleShot(true);
    // One limit for the whole run: unpacking, loading and playing share these 30 s.
    guard_->setInterval(kGiveUpMs);
    connect(guard_, &QTimer::timeout, this, [this] { finish(QImage()); });
}

ThemePreviewMaker::~ThemePreviewMaker() {
    if (cancel_)
        *cancel_ = true;
    // The thread posts its result to this object, so it has to end first.
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
    if (view_) {
        delete view_->page();
        delete view_;
    }
    removeFolder(folder_);
}

void ThemePreviewMaker::request(const QStringList& packages) {
    // Taken before the loop fills queue_. Asked for A, B, A while idle, this queues two and
    // reports progress(0, 2).
    const bool idle = queue_.isEmpty() && current_.isEmpty();
    for (const QString& p : packages) {
        if (p.isEmpty() || seen_.contains(p))
            continue;
        seen_ << p;
        queue_ << p;
        ++total_;
    }
    if (idle && !queue_.isEmpty()) {
        emit progress(done_, total_);
        QTimer::singleShot(0, this, &ThemePreviewMaker::startNext);
    }
}

void ThemePreviewMaker::startNext() {
    // A request made between finish() and its queued startNext() schedules a second call, which
    // ends here.
    if (!current_.isEmpty())
        return;
    if (queue_.isEmpty()) {
        done_ = total_ = 0;
        return;
    }
    current_ = queue_.takeFirst();
    guard_->start();
    // A new flag for each package, shared with its thread: cancelling one run leaves the next
    // alone.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const QString package = current_;
    auto cancel = cancel_;
    worker_ = QThread::create([this, package, cancel] {
        QString folder, page, error;
        try {
            const QString work = ThemeWorkDir();
            ForceDirectories(work);
            // Set before unpacking, so a package that fails halfway still hands over its folder
            // for removal.
            folder = CreateTickFolder(work);
            UnpackPackage(package, folder, {}, cancel.get());
            page = ThemeStartPage(folder, package);
        } catch (const Error& e) {
            error = e.text();
        }
        if (!*cancel)
            QMetaObject::invokeMethod(
                this, [this, folder, page, error] { unpacked(folder, page, error); }, Qt::QueuedConnection);
        else
            removeFolder(folder);
    });
    worker_->start();
}

void ThemePreviewMaker::unpacked(const QString& folder, const QString& page, const QString& error) {
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    folder_ = folder;
    if (current_.isEmpty() || !error.isEmpty() || page.isEmpty()) {
        finish(QImage());
        return;
    }
    const QSize size = pageSize_.isValid() ? pageSize_ : VirtualScreenSize();
    auto* view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // The page reads its own unpacked package and nothing else, as on the desktop.
    auto* themePage = new ThemePage({folder}, QString(), view);
    view->setPage(themePage);
    // Each side is capped by itself: 3840 x 1080 plays at 1920 x 1080.
    view->resize(size.boundedTo(QSize(1920, 1200)));
    view->show();
    view_ = view;
    connect(themePage, &QWebEnginePage::loadFinished, this, [this, view](bool) {
        if (view_ != view)
            return;
        // Calls back after 10 s even if the movies never load, so such a page can still give a
        // picture within the limit.
        WallpaperHost::whenPainted(view, [this, view] {
            QTimer::singleShot(playMs_, view, [this, view] {
                if (view_ == view)
                    finish(view->grab().toImage());
            });
        });
    });
    themePage->load(QUrl::fromLocalFile(page));
}

void ThemePreviewMaker::finish(const QImage& picture) {
    guard_->stop();
    const QString package = std::exchange(current_, QString());
    if (worker_) {
        // Given up while still unpacking.
        *cancel_ = true;
        // Blocks until the thread has returned; it may still be using the folder.
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    if (QWebEngineView* view = view_) {
        view_ = nullptr;
        // Not from inside the view's own callbacks.
        QTimer::singleShot(0, this, [view] {
            delete view->page();
            delete view;
        });
    }
    const QString folder = std::exchange(folder_, QString());
    QTimer::singleShot(0, this, [folder] { removeFolder(folder); });
    QImage preview;
    if (!picture.isNull()) {
        // 1920 x 1200 becomes 320 x 200; a narrower picture is not enlarged.
        preview = picture.width() > previewWidth
                      ? picture.scaledToWidth(previewWidth, Qt::SmoothTransformation)
                      : picture;
        preview = preview.convertToFormat(QImage::Format_RGB32);
        SaveThemePreview(package, preview);
    }
    ++done_;
    emit made(package, preview);
    emit progress(done_, total_);
    QTimer::singleShot(0, this, &ThemePreviewMaker::startNext);
}

} // namespace dw
