#pragma once

#include "imagelists/searchandadd.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

namespace dw {

class RowModel;

// The pictures of a folder tree that a list can take (.jpg, .jpeg, .bmp in any letter case): the
// sub-folders first, depth first, then the folder's own files, each folder in name order.
// Sub-folders named Recycled, hidden, read-only ones and links are not entered. Stops early when
// `stop` is set.
QStringList FindPictureFiles(const QString& folder, const std::atomic_bool* stop = nullptr);

// The name of a new list for the pictures of `folder`: the folder's name + ".lst", or with the next
// free number ("photos2.lst") when imgLists holds that name already.
QString ListNameForFolder(const QString& folder);

// How far an import has come.
struct PictureImportState {
    QString list;      // the list's path
    int added = 0;     // pictures whose header was read
    int skipped = 0;   // pictures left out: header unreadable, or a path a list cannot hold
    bool done = false; // the list has been written
    bool stopped = false;
};

// A folder dropped on the pictures view (mode 1): the headers are read on the worker thread, then
// the hand-over appends every line to the list in one atomic write and refreshes the views.
class PictureFolderImport : public SearchAndAddWork {
public:
    using Report = std::function<void(const PictureImportState&)>;
    // `report` is called in the thread of `context` (the main thread) as headers are read and once
    // more when the list is written.
    PictureFolderImport(RowModel& lists, RowModel& pictures, QString listPath,
                        std::shared_ptr<std::atomic_bool> stop, QObject* context, Report report);

    void prepare(const QString& folder) override;
    void SearchAndAdd(const QString& folder) override;

    // The header reading alone: a line per picture ("<path>?<W>*<H>"), in order.
    static QVector<QByteArray> ReadPictureLines(const QStringList& files, const std::atomic_bool* stop,
                                                int* skipped, const std::function<void(int)>& progress);

    // Where the list is now (empty when it is gone), asked on the main thread when the pictures
    // are added: a list renamed during the import still gets them.
    void setListFinder(std::function<QString(const QString& path)> finder) { finder_ = std::move(finder); }

    // Called on the worker before each picture is read: tests hold an import at a picture of their
    // choice. Empty in the program.
    static void SetBeforeReadHook(std::function<void(const QString& file)> hook);

private:
    void post(const PictureImportState& s);

    RowModel& lists_;
    RowModel& pictures_;
    std::shared_ptr<std::atomic_bool> stop_;
    QPointer<QObject> context_;
    Report report_;
    PictureImportState state_;
    QVector<QByteArray> lines_;
    std::function<QString(const QString&)> finder_;
};

} // namespace dw
