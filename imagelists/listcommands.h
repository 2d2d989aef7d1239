#pragma once

#include "core/rowmodel.h"

#include <QString>
#include <QStringList>

namespace dw {

// The commands of the image-list page, on the two views' rows and the list files, without any
// widget. The page translates keys, buttons and drops into these calls.

// --- the lists view

// A new empty list with its row (count "0") at the end; returns the row. The name is `name`, or
// untitled<n>.lst when it is empty. The row is not selected. Throws Error when the file cannot be
// made (a list of that name exists already, or the folder cannot be written); then no row is added.
int CreateList(RowModel& lists, const QString& name = QString());

// The file name a confirmed in-place edit asks for: ".lst" appended unless the text holds it.
QString RenamedListName(const QString& edited);
enum class RenameOutcome { Renamed, Unchanged, NameTaken, BadName };
// Renames the row's list file to RenamedListName(edited). A name that is taken by another list, or
// that is empty or holds a '/', changes nothing. The current list follows its file. Throws Error
// when the file cannot be renamed.
RenameOutcome RenameList(RowModel& lists, int row, const QString& edited);

// Moves (or deletes) the files of the selected lists, deletes their rows and selects the row before
// the last removed one (or the one now at its place). Removing the current list clears cIList and
// cImg and the wallpaper. A list of the same name already waiting in Recycled is kept under its
// date ("summer 2026-12-24 07-15-02.lst") before the newer one takes its place.
void RemoveSelectedLists(RowModel& lists, bool toRecycled);

// Imports chosen list files in order; a file chosen from a path containing "Recycled" is deleted
// there once its copy is in imgLists with the same bytes. Throws Error on an unreadable list; the
// files before it stay imported.
void AddListFiles(RowModel& lists, const QStringList& files);

// Sets cIList to the row's list and cImg to the first picture of `pictures` (empty when none).
void SetCurrentList(const RowModel& lists, int row, const RowModel& pictures);

// The lists view's sort after a header click; returns the sort type to store.
int SortListsByColumn(RowModel& lists, int column);

// --- the pictures view

// Appends the pictures to the row's list, refills the pictures view and selects the row before the
// last (the only row when there is one). A picture that cannot be added is left out and the others
// still go in; returns those left out, each with the reason (the error's text).
struct LeftOutPicture {
    QString file;
    QString reason;
};
QVector<LeftOutPicture> AddPictures(RowModel& lists, int row, RowModel& pictures, const QStringList& files);

enum class RemovePictureOutcome { Removed, NotFound };
// Removes the first line of the list that equals the picture row's path + "?" + size, ignoring
// letter case, lowers the count, refills the view and selects the row before (or at) its place.
// Without a matching line nothing changes.
RemovePictureOutcome RemovePicture(RowModel& lists, int row, RowModel& pictures, int picture);

// Exchanges the picture with the one before (the first with the last) or after (the last with the
// first), writes the list, refills the view and selects the moved picture.
void MovePictureUp(RowModel& lists, int row, RowModel& pictures, int picture);
void MovePictureDown(RowModel& lists, int row, RowModel& pictures, int picture);
// A drag within the pictures view: the picture goes before the row `before` (or to the end when
// `before` is -1 or past the end); the new order is written to the list.
void MovePictureTo(RowModel& lists, int row, RowModel& pictures, int picture, int before);

// Sets cIList and cImg to the row's list and the picture's path.
void SetCurrentPicture(const RowModel& lists, int row, const RowModel& pictures, int picture);

} // namespace dw
