#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

namespace dw {

class RowModel;

// Modes of a dropped folder's scan.
inline constexpr int SearchThemePackages = 0;
inline constexpr int SearchPictures = 1;
inline constexpr int SearchImageLists = 2;

// True when `name` is a folder whose listing can be read: the test that tells a dropped folder
// from a dropped file.
bool IsFolder(const QString& name);

// What one scan does. `prepare` runs on the worker thread before the hand-over and may only read
// files (never a view or a setting); `SearchAndAdd` is the hand-over itself, run on the main thread
// while the worker waits, so scans never overlap and share nothing with the worker.
class SearchAndAddWork {
public:
    virtual ~SearchAndAddWork() = default;
    virtual void prepare(const QString& folder) { (void)folder; }
    virtual void SearchAndAdd(const QString& folder) = 0;
};

// A worker thread for one dropped folder. It frees itself when its body ends; nothing waits for
// it. An error of the scan ends that scan where it was, silently: rows added before it stay.
class TSearchAndAddThread : public QThread {
    Q_OBJECT
public:
    // Starts a scan of `folder`. The hand-over runs in the thread of `context`, the main thread;
    // when `context` is gone by then, the scan is dropped.
    static TSearchAndAddThread* Start(QObject* context, const QString& folder, int mode,
                                      std::unique_ptr<SearchAndAddWork> work);
    // A scan whose whole work is the hand-over.
    static TSearchAndAddThread* Start(QObject* context, const QString& folder, int mode,
                                      std::function<void(const QString& folder)> scan);
    // Threads started and not yet ended.
    static int Running();

    ~TSearchAndAddThread() override;

    const QString Folder;
    const int Mode;

signals:
    // Emitted on the worker thread as the body ends: whether the scan ran to its end, and the
    // error's text when it did not.
    void scanEnded(bool completed, const QString& error);

protected:
    void run() override; // Execute

private:
    TSearchAndAddThread(QObject* context, const QString& folder, int mode,
                        std::unique_ptr<SearchAndAddWork> work);

    QPointer<QObject> context_;
    std::unique_ptr<SearchAndAddWork> work_;
};

// The lists view's scan (mode 2): every list of the tree, as ScanListFolder finds them. Returns how
// many list files the tree holds.
int SearchAndAddLists(RowModel& lists, const QString& folder);

} // namespace dw
