/*
 * Keeps the main thread's events running while a worker thread does the work. The worker stores
 * any exception, sets `done` and queues a quit for the loop; the caller joins it before using the
 * error or leaving, since the worker refers to the caller's locals.
 */
#include "themes/serving.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <mutex>
#include <thread>

namespace dw {

namespace {
std::mutex g_hookMutex;
std::function<void()> g_hook;
} // namespace

void SetServingHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void RunServingEvents(const std::function<void(const std::atomic<bool>& cancel)>& work) {
    std::atomic<bool> cancel{false};
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work(cancel);
        return;
    }
    std::atomic<bool> done{false};
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(g_hookMutex);
                // Copied under the lock but called outside it, so a hook may itself call
                // SetServingHook.
                hook = g_hook;
            }
            if (hook)
                hook();
            work(cancel);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // A quit queued before exec() starts is still delivered inside it.
    if (!done)
        loop.exec();
    // The loop also ends when the application quits; the work is then cut short.
    if (!done)
        cancel = true;
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace dw
