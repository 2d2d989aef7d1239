#pragma once

#include "core/rowmodel.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace dw {

// Image list files: one picture per line, "<path>?<W>*<H>", lines ended by CR LF. The bytes of a
// line are kept as they are; paths become QStrings through DecodePathBytes, so that a name that is
// not UTF-8 still names its file.

// Icons of the page's small-image list.
inline constexpr int kListIcon = 8;
inline constexpr int kJpegIcon = 9;
inline constexpr int kBitmapIcon = 10;

// Columns of the lists view: caption (file name), count, full path.
inline constexpr int kListsColumns = 3;
// Columns of the pictures view: caption (picture path), "W*H".
inline constexpr int kPicturesColumns = 2;

QString ImageListsFolder(); // ProgramDir + "/imgLists"

// The largest list file read (about 500 000 lines): lists are read whole, and a link to a device
// must not fill the memory.
inline constexpr qint64 kMaxListBytes = qint64(64) * 1024 * 1024;

// The text before the first '?'; empty when there is none.
QString LinePath(const QByteArray& line);
// The text after the first '?'; the whole line when there is none.
QString LineSize(const QByteArray& line);

// Lines split at CR LF, LF or CR; a last line without a break counts, an empty file has none.
QVector<QByteArray> SplitListLines(const QByteArray& data);
QByteArray JoinListLines(const QVector<QByteArray>& lines);
// Throws Error when the file cannot be read.
QVector<QByteArray> ReadListLines(const QString& file);
// Rewrites the whole list atomically: a crash or a full disk leaves the old list. Throws Error.
void WriteListLines(const QString& file, const QVector<QByteArray>& lines);

// Icon of a picture row by the upper-cased extension: 10 .BMP, 9 .JPG/.JPEG, else -1.
int PictureIcon(const QString& path);
ListRow PictureRow(const QByteArray& line);

// Brings a list file into imgLists (a copy, X.LST arriving as X.lst) and adds its row; selects the
// row when it is the current list and nothing is selected. Throws Error when the list cannot be read;
// then no row is added.
void AddListFile(RowModel& lists, const QString& path);
// Finds the lists of a folder tree, sub-folders first, and hands each to AddListFile. A list whose
// row is already in the view (a sub-folder's list copied into imgLists and met again there) keeps
// its one row, with its count refreshed. A list that cannot be read (not a regular file, too large,
// no permission) gets no row; the scan goes on and throws the first error, with the number of
// the others, at the end. Returns how many list files the tree holds.
int ScanListFolder(RowModel& lists, const QString& folder);
// Appends a line for `picture` to the row's list; .bmp, .jpg and .jpeg only, other files leave the
// list as it is. Throws Error when the list or the picture's header cannot be read, or the path
// cannot be written into a list; the list and the count stay as they were.
void AddPictureToList(RowModel& lists, int row, const QString& picture, bool refresh, RowModel* pictures);
// Refills the pictures view from the list of `row`; -1 empties it.
void FillPictureView(RowModel& pictures, const RowModel& lists, int row);

bool RecycledListsExist();
// Numeric order of two counts: -1 when a < b, else 1 (equal counts give 1).
int CompareCounts(const QString& a, const QString& b);
// "untitled<n>.lst" for the smallest n from 1 whose file is not in imgLists.
QString NewListName();

// The lists view's row order for the current sort column and direction.
int lvIListsCompare(const ListRow& a, const ListRow& b, const HeaderSortState& sort);

} // namespace dw
