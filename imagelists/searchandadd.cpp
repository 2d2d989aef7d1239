#include "imagelists/searchandadd.h"

#include "imagelists/ilists.h"
#include "platform/errors.h"
#include "platform/textcodec.h"

#include <QFile>

#include <atomic>
#include <dirent.h>

namespace dw {

namespace {

std::atomic<int> running{0};

class FunctionWork : public SearchAndAddWork {
public:
    explicit FunctionWork(std::function<void(const QString&)> scan) : scan_(std::move(scan)) {}
    void SearchAndAdd(const QString& folder) override {
        if (scan_)
            scan_(folder);
    }

private:
    std::function<void(const QString&)> scan_;
};

QString errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const Error& err) {
        return err.text();
    } catch (const std::exception& err) {
        return QString::fromLocal8Bit(err.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

bool IsFolder(const QString& name) {
    // A folder's listing always holds "." and "..": being able to open it is what counts.
    if (name.isEmpty())
        return false;
    DIR* dir = ::opendir(EncodePath(name).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

TSearchAndAddThread::TSearchAndAddThread(QObject* context, const QString& folder, int mode,
                                         std::unique_ptr<SearchAndAddWork> work)
    : Folder(folder), Mode(mode), context_(context), work_(std::move(work)) {
    ++running;
}

TSearchAndAddThread::~TSearchAndAddThread() {
    --running;
}

int TSearchAndAddThread::Running() {
    return running.load();
}

TSearchAndAddThread* TSearchAndAddThread::Start(QObject* context, const QString& folder, int mode,
                                                std::unique_ptr<SearchAndAddWork> work) {
    auto* t = new TSearchAndAddThread(context, folder, mode, std::move(work));
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    return t;
}

TSearchAndAddThread* TSearchAndAddThread::Start(QObject* context, const QString& folder, int mode,
                                                std::function<void(const QString&)> scan) {
    return Start(context, folder, mode, std::make_unique<FunctionWork>(std::move(scan)));
}

void TSearchAndAddThread::run() {
    std::exception_ptr error;
    bool handedOver = false;
    try {
        work_->prepare(Folder);
    } catch (...) {
        error = std::current_exception();
    }
    QObject* context = context_.data();
    if (!error && context) {
        // The blocking hand-over: the scan runs on the main thread when it next serves queued
        // calls, and its error comes back here. Should the context go before serving it, the call
        // is discarded and the wait ends all the same.
        QMetaObject::invokeMethod(
            context,
            [&] {
                handedOver = true;
                try {
                    work_->SearchAndAdd(Folder);
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
    }
    // The work is destroyed here, on the worker, before anyone is told the scan ended.
    work_.reset();
    emit scanEnded(handedOver && !error, error ? errorText(error) : QString());
}

int SearchAndAddLists(RowModel& lists, const QString& folder) {
    return ScanListFolder(lists, folder);
}

} // namespace dw
