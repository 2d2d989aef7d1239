#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class QFile;

namespace dw {

// One entry of a folder listing, in the spirit of a find-first/find-next loop.
struct FindEntry {
    QString name;
    bool isDirectory = false;        // a directory (a symbolic link to one counts as a link, not a folder)
    bool isExactlyDirectory = false; // a real, visible, writable directory: nothing but "directory"
    bool isSymLink = false;
};

enum class FindFilter { Any, DirectoriesOnly };

// Lists `folder` with a find pattern such as "*", "*.lst" or "*.VLQ"; patterns match without
// regard to case. Entries come sorted by name without regard to case (the order the Windows file
// system returns), "." and ".." are never returned. A missing folder gives no entries.
QVector<FindEntry> FindEntries(const QString& folder, const QString& pattern,
                               FindFilter filter = FindFilter::Any);

// True when a find over `pattern` in `folder` finds at least one entry.
bool FindAny(const QString& folder, const QString& pattern);

bool MatchesPattern(const QString& name, const QString& pattern);

// A real directory (not a link), not hidden (no leading '.'), writable.
bool IsExactlyDirectory(const QString& path);

bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);

// Opens a regular file (a link to one is fine) for reading without ever waiting for a writer: a
// FIFO, a device or a folder throws Error. The caller closes the descriptor.
int OpenRegularFile(const QString& path);
// The same, held by `file` (which closes it).
void OpenRegularFile(const QString& path, QFile& file);

// Most that ReadWholeFile reads: what a byte array can hold.
inline constexpr qint64 kMaxWholeFileBytes = qint64(2047) * 1024 * 1024;

// Reads a whole regular file of at most kMaxWholeFileBytes; throws Error with the system's text on
// failure.
QByteArray ReadWholeFile(const QString& path);

// Reads a regular file (a link to one is fine) of at most `limit` bytes. Anything else (a FIFO, a
// device, a folder) or a larger file throws Error; `what` names the kind in the error
// ("an image list"). Never waits for a writer.
QByteArray ReadRegularFile(const QString& path, qint64 limit, const QString& what);

// True when `path` exists and, with every link resolved, lies inside `folder` (not `folder` itself).
bool IsInsideFolder(const QString& path, const QString& folder);

// Replaces `path` with `data` through a temporary file in the same folder, fsync and rename, so a
// crash or a full disk leaves either the old or the new file, never a mix. Throws Error.
void WriteFileAtomic(const QString& path, const QByteArray& data);

// Copies `from` to `to`, replacing `to` atomically; the copy keeps the last-write time of `from`.
// Throws Error.
void CopyFileReplacing(const QString& from, const QString& to);

// Renames without replacing an existing target; false when it could not be done.
bool RenameNoReplace(const QString& from, const QString& to);

// Moves a file, replacing `to` when it exists. Throws Error.
void MoveFileReplacing(const QString& from, const QString& to);

bool DeleteFileIfExists(const QString& path);

// Creates `path` and its parents; throws Error when it cannot.
void ForceDirectories(const QString& path);

// Path parts, with '/' as the separator.
QString ExtractFileName(const QString& path);
QString ExtractFileDir(const QString& path);
QString ExtractFileExt(const QString& path); // ".jpg", or empty; the dot is part of it
QString ChangeFileExt(const QString& path, const QString& ext);

// `path` itself when it exists; otherwise the existing file whose path differs only in letter case
// (the first in folder order), as a Windows file system would find it; otherwise `path`.
QString ResolvePathIgnoringCase(const QString& path);

// A value from a file format that uses '\' as its separator, made into a path fragment.
QString BackslashesToSlashes(QString value);

// Sets a file's last-write time (a rewritten file that is still the same document keeps its date).
void SetFileModificationTime(const QString& path, const QDateTime& time);

} // namespace dw
