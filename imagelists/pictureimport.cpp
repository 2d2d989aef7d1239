/*
 * Collects the pictures of a folder tree, turns each readable header into a list line and appends
 * the lines to a list. The slow half, prepare, runs on the worker and leaves its result in lines_
 * and state_; SearchAndAdd then uses both on the main thread, so it must follow prepare. Row
 * models and the list file are touched in that second half alone. A shared flag stops the search
 * and the reading early.
 */
#include "imagelists/pictureimport.h"

#include "core/picture.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace dw {

namespace {

// Relaxed order is enough, as no other data is passed through the flag. A null pointer means the
// work cannot be stopped.
bool stopped(const std::atomic_bool* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

void findPictures(const QString& folder, const std::atomic_bool* stop, QStringList& out) {
    for (const FindEntry& e : FindEntries(folder, "*")) {
        if (stopped(stop))
            return;
        if (e.name != "Recycled" && e.isExactlyDirectory)
            findPictures(folder + '/' + e.name, stop, out);
    }
    for (const FindEntry& e : FindEntries(folder, "*")) {
        // This test is wider than the one above, so a folder that was not entered is not taken for
        // a picture, even when it is named "x.jpg".
        if (e.isDirectory)
            continue;
        const QString ext = ExtractFileExt(e.name).toUpper();
        if (ext == ".JPG" || ext == ".JPEG" || ext == ".BMP")
            out << folder + '/' + e.name;
    }
}

// "/photos/" becomes "/photos", which leaves a last part to name a list after; "/" itself stays.
QString withoutTrailingSlash(QString folder) {
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// Setter and worker share this one function object without a lock, so set it before an import
// starts.
std::function<void(const QString&)>& beforeReadHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

int findListRow(const RowModel& lists, const QString& path) {
    for (int i = 0; i < lists.count(); ++i)
        if (lists.subItem(i, 1) == path)
            return i;
    return -1;
}

} // namespace

QStringList FindPictureFiles(const QString& folder, const std::atomic_bool* stop) {
    QStringList out;
    findPictures(withoutTrailingSlash(folder), stop, out);
    return out;
}

QString ListNameForFolder(const QString& folder) {
    QString base = ExtractFileName(withoutTrailingSlash(folder));
    if (base.isEmpty() || base == "/")
        return NewListName();
    const QString dir = ImageListsFolder() + '/';
    // Numbering starts at 2: photos.lst, photos2.lst, photos3.lst. The name is not reserved;
    // CreateList still fails if it is taken in between.
    for (int n = 1;; ++n) {
        const QString name = base + (n == 1 ? QString() : QString::number(n)) + ".lst";
        if (!QFileInfo::exists(dir + name) && !QFileInfo(dir + name).isSymLink())
            return name;
    }
}

// Both row models are held by reference and must outlive this object.
PictureFolderImport::PictureFolderImport(RowModel& lists, RowModel& pictures, QString listPath,
                                         std::shared_ptr<std::atomic_bool> stop, QObject* context,
                                         Report report)
    : lists_(lists), pictures_(pictures), stop_(std::move(stop)), context_(context),
      report_(std::move(report)) {
    state_.list = std::move(listPath);
}

// `stop` and `skipped` may be null and `progress` empty. After a stop the lines read so far are
// returned.
QVector<QByteArray> PictureFolderImport::ReadPictureLines(const QStringList& files,
                                                          const std::atomic_bool* stop, int* skipped,
                                                          const std::function<void(int)>& progress) {
    QVector<QByteArray> lines;
    lines.reserve(files.size());
    for (const QString& file : files) {
        if (stopped(stop))
            break;
        // The first '?' ends a line's path and a break ends the line: such a name cannot be listed.
        if (file.contains('?') || file.contains('\r') || file.contains('\n')) {
            if (skipped)
                ++*skipped;
            continue;
        }
        if (beforeReadHook())
            beforeReadHook()(file);
        try {
            const QSize size = ReadPictureSize(file);
            lines.push_back(EncodePath(file) + '?' + QByteArray::number(size.width()) + '*' +
                            QByteArray::number(size.height()));
            // Reports the number of lines made, not of files tried, so a skipped picture does not
            // advance it.
            if (progress)
                progress(int(lines.size()));
        } catch (const Error&) {
            // One broken photo does not stop the import of the others.
            if (skipped)
                ++*skipped;
        }
    }
    return lines;
}

void PictureFolderImport::SetBeforeReadHook(std::function<void(const QString& file)> hook) {
    beforeReadHook() = std::move(hook);
}

void PictureFolderImport::post(const PictureImportState& s) {
    if (!report_ || !context_)
        return;
    // The call holds its own copies of the report function and the state, so the worker can go on
    // changing state_ meanwhile.
    QMetaObject::invokeMethod(
        context_.data(), [report = report_, s] { report(s); }, Qt::QueuedConnection);
}

void PictureFolderImport::prepare(const QString& folder) {
    const QStringList files = FindPictureFiles(folder, stop_.get());
    QElapsedTimer since;
    since.start();
    // Skipped pictures are counted straight into state_, so the copy posted below carries the
    // current number, while `added` has to be set from n.
    lines_ = ReadPictureLines(files, stop_.get(), &state_.skipped, [&](int n) {
        // The first picture tells the user the import is under way; then a few reports a second.
        if (n == 1 || since.elapsed() >= 100) {
            since.restart();
            PictureImportState s = state_;
            s.added = n;
            post(s);
        }
    });
    state_.added = int(lines_.size());
    state_.stopped = stopped(stop_.get());
}

void PictureFolderImport::SearchAndAdd(const QString&) {
    // An empty answer keeps the old path; the row search below then decides whether the list is
    // still there.
    if (finder_) {
        const QString now = finder_(state_.list);
        if (!now.isEmpty())
            state_.list = now;
    }
    // The row is looked up by path now, since sorting or removing lists during the import changes
    // row numbers.
    const int row = findListRow(lists_, state_.list);
    if (row < 0)
        raise(QString("The list \"%1\" is no longer there.").arg(state_.list));
    if (!lines_.isEmpty()) {
        // The file is read at this point and not earlier, so changes made to the list during the
        // import are kept.
        QVector<QByteArray> lines = ReadListLines(state_.list);
        lines += lines_;
        WriteListLines(state_.list, lines);
        lists_.setSubItem(row, 0, QString::number(lists_.subItem(row, 0).toLongLong() + lines_.size()));
        // The pictures view is refilled only when this list is the single one selected.
        if (lists_.selectedCount() == 1 && lists_.firstSelected() == row)
            FillPictureView(pictures_, lists_, row);
    }
    // Reached also when no picture was read; the list file is then untouched, but the final report
    // still goes out.
    state_.done = true;
    if (report_)
        report_(state_);
}

} // namespace dw
