/*
 * Carries out the commands of the two views by changing the list file and the rows together. A
 * change to a list's pictures reads the whole file, edits the lines in memory, writes them back
 * and then refills the pictures view from the file. Files are changed before the rows that
 * describe them, so an Error thrown on the way leaves those rows as they were. The current list
 * and picture live in the shared cIList and cImg, which are compared and set by full path.
 */
#include "imagelists/listcommands.h"

#include "core/options.h"
#include "imagelists/ilists.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace dw {

namespace {

using UpdateBracket = RowModel::UpdateBracket;

// Sub-item 1 of a lists row is the full path, sub-item 0 the count as text.
QString listPath(const RowModel& lists, int row) {
    return lists.subItem(row, 1);
}

// `removed` is the index the row had before it went; -1 means that nothing was removed and leaves
// the selection alone. Removing row 3 selects row 2, removing row 0 selects the row that moved up
// into its place.
void selectAfterRemoval(RowModel& rows, int removed) {
    if (removed > 0)
        rows.select(std::min(removed - 1, rows.count() - 1));
    else if (removed == 0 && rows.count() > 0)
        rows.select(0);
}

// Makes room in Recycled for `name`: a list waiting there under that name keeps its date in its
// name, so that removing a newer list of the same name loses neither.
void keepOlderRecycled(const QString& recycled, const QString& name) {
    const QString waiting = recycled + '/' + name;
    if (!QFileInfo::exists(waiting))
        return;
    // The time is written with dashes, as the stamp becomes part of a file name.
    const QString stamp = QFileInfo(waiting).lastModified().toString("yyyy-MM-dd hh-mm-ss");
    const QString base = ChangeFileExt(name, QString());
    for (int n = 1;; ++n) {
        const QString aside =
            recycled + '/' + base + ' ' + stamp + (n == 1 ? QString() : QString(" (%1)").arg(n)) + ".lst";
        // A taken name makes the rename fail and the next n is tried, the second attempt ending in
        // " (2)". The loop also ends when the waiting list has vanished meanwhile, as the place is
        // then free.
        if (RenameNoReplace(waiting, aside) || !QFileInfo::exists(waiting))
            return;
        // The limit ends the loop where renames fail for another reason than a taken name, such as
        // a folder that cannot be written.
        if (n > 1000)
            return;
    }
}

void rewriteAndShow(RowModel& lists, int row, RowModel& pictures, const QVector<QByteArray>& lines,
                    int select) {
    // The write comes first because the view is filled from the file; if it throws, the view still
    // shows the old order.
    WriteListLines(listPath(lists, row), lines);
    FillPictureView(pictures, lists, row);
    if (select >= 0 && select < pictures.count())
        pictures.select(select);
}

} // namespace

int CreateList(RowModel& lists, const QString& wanted) {
    const QString name = wanted.isEmpty() ? NewListName() : wanted;
    const QString path = ImageListsFolder() + '/' + name;
    QFile f(path);
    // NewOnly makes the open fail on an existing file, so a list of that name is never emptied,
    // even one created a moment before.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        raise(QString("Cannot create the list \"%1\". %2").arg(path, f.errorString()));
    f.close();
    return lists.addRow(ListRow{name, {"0", path}, kListIcon});
}

// The test is case-sensitive and looks anywhere in the text: "trip" gives "trip.lst", "trip.lst"
// stays, "TRIP.LST" gives "TRIP.LST.lst".
QString RenamedListName(const QString& edited) {
    return edited.contains(".lst") ? edited : edited + ".lst";
}

RenameOutcome RenameList(RowModel& lists, int row, const QString& edited) {
    const QString name = RenamedListName(edited);
    // The raw text is tested for emptiness, since `name` would already be ".lst". A '/' would move
    // the file out of imgLists.
    if (edited.isEmpty() || name.contains('/') || name == "." || name == "..")
        return RenameOutcome::BadName;
    const QString from = listPath(lists, row);
    const QString to = ImageListsFolder() + '/' + name;
    // This must come before the test for a taken name, which would find the list's own file.
    if (from == to)
        return RenameOutcome::Unchanged;
    // exists() follows links and is false for a dangling one, so links are tested separately.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return RenameOutcome::NameTaken;
    // The file is renamed, not rewritten: its lines, bytes and mode stay as they are.
    if (!RenameNoReplace(from, to)) {
        // errno is saved at once, as building the message may overwrite it.
        const int err = errno;
        raise(QString("Cannot rename the list \"%1\" to \"%2\". %3").arg(from, to, systemErrorText(err)));
    }
    lists.setCaption(row, name);
    lists.setSubItem(row, 1, to);
    if (cIList == from)
        cIList = to;
    return RenameOutcome::Renamed;
}

void RemoveSelectedLists(RowModel& lists, bool toRecycled) {
    const QString recycled = ImageListsFolder() + "/Recycled";
    UpdateBracket bracket(lists);
    int removed = -1;
    // Each removal shifts the later rows, so the first selected row is asked for anew every time.
    // With rows 1 and 2 of four selected, row 1 is removed twice and row 0 is selected at the end.
    while (lists.hasSelection()) {
        const int row = lists.firstSelected();
        const QString path = listPath(lists, row);
        if (path == cIList) {
            cIList.clear();
            cImg.clear();
            SetWallpaperFromPicture(QString());
        }
        // These file operations report no failure of their own.
        if (toRecycled) {
            try {
                ForceDirectories(recycled);
                // The older list must be moved aside before the next line, which replaces a file
                // of the same name.
                keepOlderRecycled(recycled, ExtractFileName(path));
                MoveFileReplacing(path, recycled + '/' + ExtractFileName(path));
            } catch (const Error&) {
            }
        } else {
            DeleteFileIfExists(path);
        }
        removed = row;
        lists.removeRowAt(row);
    }
    selectAfterRemoval(lists, removed);
}

void AddListFiles(RowModel& lists, const QStringList& files) {
    UpdateBracket bracket(lists);
    for (const QString& file : files) {
        AddListFile(lists, file);
        if (!file.contains("Recycled"))
            continue;
        // Only a list that really arrived leaves the recycle bin.
        // It replaced a list whose name differs in case only, as it does on Windows.
        const QString arrived =
            ResolvePathIgnoringCase(ImageListsFolder() + '/' + ChangeFileExt(ExtractFileName(file), ".lst"));
        // The whole path was searched for "Recycled", so `file` may itself be the list in
        // imgLists; the first test keeps that single copy from being deleted.
        if (arrived != file && FileExists(arrived) && ReadWholeFile(arrived) == ReadWholeFile(file))
            DeleteFileIfExists(file);
    }
}

// The pictures view must already show the list of `row`, as the first picture is taken from the
// view and not from the file.
void SetCurrentList(const RowModel& lists, int row, const RowModel& pictures) {
    cIList = listPath(lists, row);
    cImg = pictures.count() > 0 ? pictures.caption(0) : QString();
}

int SortListsByColumn(RowModel& lists, int column) {
    // The click updates the sort state that the comparison below reads through `s`, so it has to
    // come first.
    const int type = lists.sortState().columnClick(column);
    lists.headerImagesChanged();
    const HeaderSortState& s = lists.sortState();
    lists.sortRows([&s](const ListRow& a, const ListRow& b) { return lvIListsCompare(a, b, s); });
    return type;
}

QVector<LeftOutPicture> AddPictures(RowModel& lists, int row, RowModel& pictures, const QStringList& files) {
    QVector<LeftOutPicture> leftOut;
    for (const QString& file : files) {
        try {
            // No refresh is asked for here; the view is refilled once after the loop instead of
            // once per picture.
            AddPictureToList(lists, row, file, false, nullptr);
        } catch (const Error& e) {
            leftOut.push_back({file, e.text()});
        }
    }
    FillPictureView(pictures, lists, row);
    if (pictures.count() >= 2)
        pictures.select(pictures.count() - 2);
    else if (pictures.count() == 1)
        pictures.select(0);
    return leftOut;
}

RemovePictureOutcome RemovePicture(RowModel& lists, int row, RowModel& pictures, int picture) {
    QVector<QByteArray> lines = ReadListLines(listPath(lists, row));
    // Lines are bytes, as the view's captions were decoded from them. On Linux /p/A.jpg and
    // /p/a.jpg are two pictures: the exact line wins, a case-blind match only stands in for a
    // missing one.
    const QByteArray wanted =
        EncodePath(pictures.caption(picture)) + '?' + pictures.subItem(picture, 0).toUtf8();
    qsizetype found = lines.indexOf(wanted);
    const QString wantedText = DecodePathBytes(wanted);
    // The loop is skipped when the exact line was found and otherwise stops at the first match.
    for (qsizetype i = 0; i < lines.size() && found < 0; ++i)
        if (DecodePathBytes(lines[i]).compare(wantedText, Qt::CaseInsensitive) == 0)
            found = i;
    if (found < 0)
        return RemovePictureOutcome::NotFound;
    lines.removeAt(found);
    WriteListLines(listPath(lists, row), lines);
    // The count is lowered after the write, so a failed write leaves it matching the file.
    lists.setSubItem(row, 0, QString::number(lists.subItem(row, 0).toLongLong() - 1));
    FillPictureView(pictures, lists, row);
    selectAfterRemoval(pictures, int(found));
    return RemovePictureOutcome::Removed;
}

void MovePictureUp(RowModel& lists, int row, RowModel& pictures, int picture) {
    QVector<QByteArray> lines = ReadListLines(listPath(lists, row));
    // The index is checked against the lines just read, as the file may hold fewer than the view
    // shows.
    if (picture < 0 || picture >= lines.size())
        return;
    // The two lines change places and the others stay: moving A up in A B C D gives D B C A.
    const int to = picture == 0 ? int(lines.size()) - 1 : picture - 1;
    std::swap(lines[picture], lines[to]);
    rewriteAndShow(lists, row, pictures, lines, to);
}

void MovePictureDown(RowModel& lists, int row, RowModel& pictures, int picture) {
    QVector<QByteArray> lines = ReadListLines(listPath(lists, row));
    if (picture < 0 || picture >= lines.size())
        return;
    const int to = picture < lines.size() - 1 ? picture + 1 : 0;
    std::swap(lines[picture], lines[to]);
    rewriteAndShow(lists, row, pictures, lines, to);
}

void MovePictureTo(RowModel& lists, int row, RowModel& pictures, int picture, int before) {
    QVector<QByteArray> lines = ReadListLines(listPath(lists, row));
    if (picture < 0 || picture >= lines.size())
        return;
    // An index equal to the number of lines is valid and inserts at the end.
    if (before < 0 || before > lines.size())
        before = int(lines.size());
    const QByteArray moved = lines[picture];
    lines.insert(before, moved);
    const int old = before <= picture ? picture + 1 : picture;
    lines.removeAt(old);
    const int at = before <= picture ? before : before - 1;
    rewriteAndShow(lists, row, pictures, lines, at);
}

// Sets the two variables and nothing else; the wallpaper is not touched here.
void SetCurrentPicture(const RowModel& lists, int row, const RowModel& pictures, int picture) {
    cIList = listPath(lists, row);
    cImg = pictures.caption(picture);
}

} // namespace dw
