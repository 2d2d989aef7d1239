/*
 * Reads, writes and shows image lists, text files in which a line is a picture's path, a '?' and
 * its size. List rows hold the file name as caption, then the picture count and the full path as
 * sub-items; the path is the key by which the other functions find the file again. Lists from
 * elsewhere are copied into imgLists before they get a row. One line splitter serves counting,
 * reading and filling the picture view, so the three agree on what a line is. Failed reads throw
 * Error, which only the folder scan collects and raises at its end.
 */
#include "imagelists/ilists.h"

#include "core/options.h"
#include "core/picture.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace dw {

namespace {

using UpdateBracket = RowModel::UpdateBracket;

// Calls `f` with each line of `data`, split at CR LF, LF or CR. memchr finds the breaks, which
// matters for lists of many thousand lines.
template <typename F> void forEachLine(const QByteArray& data, F&& f) {
    const char* p = data.constData();
    const char* const end = p + data.size();
    // Gives `end` when there is no further break, so std::min below picks the other kind or the
    // end of the data.
    auto next = [&](const char* from, char c) {
        const void* hit = std::memchr(from, c, size_t(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* cr = next(p, '\r');
    const char* lf = next(p, '\n');
    while (p < end) {
        // A break position is searched anew only once `p` has passed it. A file with LF alone thus
        // looks for CR once, not once a line.
        if (cr < p)
            cr = next(p, '\r');
        if (lf < p)
            lf = next(p, '\n');
        const char* brk = std::min(cr, lf);
        f(QByteArrayView(p, brk - p));
        // A last line without a break is still delivered. After a final break `p` equals `end` and
        // the loop stops, so no empty line is added.
        if (brk == end)
            break;
        // CR LF counts as one break: in "a\r\nb" the first line ends at 1 and the next starts at
        // 3.
        p = brk + (*brk == '\r' && brk + 1 < end && brk[1] == '\n' ? 2 : 1);
    }
}

qsizetype countLines(const QByteArray& data) {
    qsizetype n = 0;
    forEachLine(data, [&](QByteArrayView) { ++n; });
    return n;
}

// Works on the raw bytes, without decoding the path. A dot followed by a slash belongs to a
// folder, so "/a.b/c" has no extension and gives -1.
int iconOf(QByteArrayView path) {
    const qsizetype dot = path.lastIndexOf('.');
    if (dot < 0 || path.indexOf('/', dot) >= 0)
        return -1;
    const QByteArrayView ext = path.sliced(dot + 1);
    if (ext.compare("bmp", Qt::CaseInsensitive) == 0)
        return kBitmapIcon;
    if (ext.compare("jpg", Qt::CaseInsensitive) == 0 || ext.compare("jpeg", Qt::CaseInsensitive) == 0)
        return kJpegIcon;
    return -1;
}

// "/p/a.bmp?800*600" becomes the caption "/p/a.bmp" and the sub-item "800*600". A line without '?'
// has no path: it goes whole into the sub-item, with an empty caption and no icon.
ListRow pictureRow(QByteArrayView line) {
    const qsizetype q = line.indexOf('?');
    const QByteArrayView path = q < 0 ? QByteArrayView() : line.first(q);
    const QByteArrayView size = q < 0 ? line : line.sliced(q + 1);
    return ListRow{DecodePathBytes(path), {DecodePathBytes(size)}, iconOf(path)};
}

QByteArray readList(const QString& path) {
    return ReadRegularFile(path, kMaxListBytes, "an image list");
}

int findListRow(const RowModel& lists, const QString& path) {
    for (int i = 0; i < lists.count(); ++i)
        if (lists.subItem(i, 1) == path)
            return i;
    return -1;
}

// The list of imgLists that a list named `name` replaces: on Windows, which ignores letter case,
// X.LST arriving beside x.lst is the same file. Empty when there is none.
QString listOfSameName(const QString& folder, const QString& name) {
    // An exact match wins at once; otherwise the first name that differs only in case is kept.
    QString match;
    for (const FindEntry& e : FindEntries(folder, "*.lst"))
        if (!e.isDirectory && e.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (e.name == name)
                return e.name;
            if (match.isEmpty())
                match = e.name;
        }
    return match;
}

// `keepOneRow` updates the row that already shows this path instead of adding another. It is also
// turned on when the copy replaces a list in imgLists.
void addListFile(RowModel& lists, QString path, bool keepOneRow) {
    const QString folder = ImageListsFolder();
    if (path != folder + '/' + ExtractFileName(path)) {
        QString name = ExtractFileName(path);
        if (ExtractFileExt(name) != ".lst")
            name = ChangeFileExt(name, ".lst");
        // With x.lst present, an arriving X.LST is first renamed X.lst and then written over
        // x.lst, so no second file appears.
        const QString existing = listOfSameName(folder, name);
        const QString target = folder + '/' + (existing.isEmpty() ? name : existing);
        // A source that cannot be read is not an error of its own: the read below either fails or
        // finds the list of that name already in imgLists. A list that cannot be replaced is.
        QByteArray data;
        bool readable = true;
        try {
            data = readList(path);
        } catch (const Error&) {
            readable = false;
        }
        // The canonical paths are equal when the source is the target reached through a link; the
        // copy is then skipped. A target that does not exist yet gives an empty path and so
        // differs.
        if (readable && QFileInfo(path).canonicalFilePath() != QFileInfo(target).canonicalFilePath())
            WriteFileAtomic(target, data);
        path = target;
        keepOneRow = keepOneRow || !existing.isEmpty();
    }
    // Read before any row is touched: if this throws, the view stays as it was.
    const QString count = QString::number(countLines(readList(path)));
    int row = keepOneRow ? findListRow(lists, path) : -1;
    if (row >= 0)
        lists.setSubItem(row, 0, count);
    else
        row = lists.addRow(ListRow{ExtractFileName(path), {count, path}, kListIcon});
    // Selects the list named by cIList when its row arrives, but never takes over a selection
    // already made.
    if (cIList == path && !lists.hasSelection())
        lists.select(row);
}

// One instance is passed down the whole recursion, so failures in subfolders end up in the same
// report.
struct ScanErrors {
    int count = 0;
    QString first;
    QStringList others; // the file names of the later ones
    int found = 0; // list files met, read or not
};

void scanListFolder(RowModel& lists, QString folder, ScanErrors& errors) {
    // A trailing slash would put "//" into the paths built below, and they would no longer match
    // ImageListsFolder() or the paths held in the rows.
    if (folder.endsWith('/') && folder.size() > 1)
        folder.chop(1);
    // Subfolders come first, and their lists are copied into imgLists. Recycled is left out, so
    // lists in it do not come back.
    for (const FindEntry& e : FindEntries(folder, "*"))
        if (e.name != "Recycled" && e.isExactlyDirectory)
            scanListFolder(lists, folder + '/' + e.name, errors);
    for (const FindEntry& e : FindEntries(folder, "*.lst")) {
        if (e.isDirectory)
            continue;
        ++errors.found;
        // One list that cannot be read hides none of the others; it is reported at the end.
        try {
            // When imgLists itself is scanned, a list just copied up from a subfolder is met again
            // here; `true` keeps it to one row.
            addListFile(lists, folder + '/' + e.name, true);
        } catch (const Error& err) {
            if (errors.count++ == 0)
                errors.first = err.text();
            else
                errors.others << e.name;
        }
    }
}

} // namespace

QString ImageListsFolder() {
    return ProgramDir + "/imgLists";
}

// Paths are the line's bytes; those that are no UTF-8 survive as DecodePathBytes keeps them.
QString LinePath(const QByteArray& line) {
    const qsizetype q = line.indexOf('?');
    return q < 0 ? QString() : DecodePathBytes(QByteArrayView(line).first(q));
}

QString LineSize(const QByteArray& line) {
    const qsizetype q = line.indexOf('?');
    return DecodePathBytes(q < 0 ? QByteArrayView(line) : QByteArrayView(line).sliced(q + 1));
}

// The views point into `data`, so each line is copied to outlive it.
QVector<QByteArray> SplitListLines(const QByteArray& data) {
    QVector<QByteArray> lines;
    forEachLine(data, [&](QByteArrayView line) { lines.push_back(line.toByteArray()); });
    return lines;
}

// Every line gets a CR LF, the last one too; the splitter adds no empty line for it, so splitting
// the result gives the same lines back.
QByteArray JoinListLines(const QVector<QByteArray>& lines) {
    qsizetype size = 0;
    for (const QByteArray& l : lines)
        size += l.size() + 2;
    QByteArray out;
    out.reserve(size);
    for (const QByteArray& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

QVector<QByteArray> ReadListLines(const QString& file) {
    return SplitListLines(readList(file));
}

void WriteListLines(const QString& file, const QVector<QByteArray>& lines) {
    WriteFileAtomic(file, JoinListLines(lines));
}

int PictureIcon(const QString& path) {
    const QString ext = ExtractFileExt(path).toUpper();
    if (ext == ".BMP")
        return kBitmapIcon;
    if (ext == ".JPG" || ext == ".JPEG")
        return kJpegIcon;
    return -1;
}

ListRow PictureRow(const QByteArray& line) {
    return pictureRow(line);
}

void AddListFile(RowModel& lists, const QString& path) {
    addListFile(lists, path, false);
}

// Raises only after the whole scan, so the readable lists have their rows even when this throws.
// With three failures the message has the first one's text, then "2 more" and their names.
int ScanListFolder(RowModel& lists, const QString& folder) {
    ScanErrors errors;
    scanListFolder(lists, folder, errors);
    if (errors.count == 1)
        raise(errors.first);
    if (errors.count > 1)
        raise(QString("%1\n%2 more image lists could not be read either: %3.")
                  .arg(errors.first)
                  .arg(errors.count - 1)
                  .arg(errors.others.join(", ")));
    return errors.found;
}

// A picture of another type leaves the list unchanged, yet the view is still refreshed if asked
// for.
void AddPictureToList(RowModel& lists, int row, const QString& picture, bool refresh, RowModel* pictures) {
    const QString listPath = lists.subItem(row, 1);
    QVector<QByteArray> lines = ReadListLines(listPath);
    const QString ext = ExtractFileExt(picture).toUpper();
    if (ext == ".BMP" || ext == ".JPG" || ext == ".JPEG") {
        // Linux allows these in a file name, but a list line cannot carry them: the first '?'
        // ends the path and a line break ends the line.
        for (const QChar c : {QChar('?'), QChar('\r'), QChar('\n')})
            if (picture.contains(c))
                raise(QString("The picture \"%1\" cannot be added to a list: its path contains %2.")
                          .arg(picture, c == '?' ? QString("\"?\"") : QString("a line break")));
        // Read before the list is written, so a picture whose size cannot be read leaves the file
        // as it was.
        const QSize size = ReadPictureSize(picture);
        lines.push_back(EncodePath(picture) + '?' + QByteArray::number(size.width()) + '*' +
                        QByteArray::number(size.height()));
        WriteListLines(listPath, lines);
        lists.setSubItem(row, 0, QString::number(lists.subItem(row, 0).toLongLong() + 1));
    }
    if (refresh && pictures)
        FillPictureView(*pictures, lists, row);
}

// Clearing first means that a row out of range, or a list that cannot be read, leaves an empty
// view and not the previous list's pictures.
void FillPictureView(RowModel& pictures, const RowModel& lists, int row) {
    pictures.clear();
    UpdateBracket bracket(pictures);
    if (row < 0 || row >= lists.count())
        return;
    const QByteArray data = readList(lists.subItem(row, 1));
    QVector<ListRow> rows;
    rows.reserve(countLines(data));
    forEachLine(data, [&](QByteArrayView line) { rows.push_back(pictureRow(line)); });
    pictures.setRows(std::move(rows));
}

bool RecycledListsExist() {
    return FindAny(ImageListsFolder() + "/Recycled", "*.lst");
}

int CompareCounts(const QString& a, const QString& b) {
    return a.toLongLong() < b.toLongLong() ? -1 : 1;
}

// Only finds a free name and creates nothing, so a second call gives the same name until the file
// exists.
QString NewListName() {
    for (int n = 1;; ++n) {
        const QString name = QString("untitled%1.lst").arg(n);
        const QString full = ImageListsFolder() + '/' + name;
        // exists() follows links and is false for a dangling one; isSymLink() makes such a name
        // count as taken.
        if (!QFileInfo::exists(full) && !QFileInfo(full).isSymLink())
            return name;
    }
}

// Sub-items are numbered one below their column: column 1 is sub-item 0, the count, and column 2
// is sub-item 1, the path. Other columns sort by caption.
int lvIListsCompare(const ListRow& a, const ListRow& b, const HeaderSortState& sort) {
    int r;
    switch (sort.sortColumn()) {
    case 1:
        // Compared as numbers, so that "9" comes before "10".
        r = CompareCounts(a.subItems.value(0), b.subItems.value(0));
        break;
    case 2:
        r = a.subItems.value(1).compare(b.subItems.value(1), Qt::CaseSensitive);
        break;
    default:
        r = a.caption.compare(b.caption, Qt::CaseSensitive);
        break;
    }
    return sort.descending() ? -r : r;
}

} // namespace dw
