/*
 * Does the program's file work, mostly on POSIX calls that take paths as bytes from encodePath.
 * Reads pass through OpenRegularFile, which refuses what is not a regular file, and
 * ReadRegularFile, which bounds the size. Writes end in WriteFileAtomic: it follows links to the
 * real target, fills and syncs a temporary sibling, renames it over the target and syncs the
 * folder. Copies, and moves between file systems, build on these two paths. Reading and writing
 * raise an Error on failure, while queries and searches answer false or an empty list.
 */
#include "platform/files.h"

#include "platform/errors.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dw {

QString systemErrorText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

namespace {

QByteArray encodePath(const QString& path) {
    return EncodePath(path);
}

bool statNoFollow(const QString& path, struct stat& st) {
    // The encoded bytes are a temporary that lives to the end of the full expression, so
    // constData() stays valid during the call. lstat describes a link itself, not what it names.
    return ::lstat(encodePath(path).constData(), &st) == 0;
}

// Windows-style wildcard match: '*' any run, '?' one character, letters without regard to case.
bool wildcardMatch(const QString& name, qsizetype ni, const QString& pat, qsizetype pi) {
    while (pi < pat.size()) {
        const QChar p = pat[pi];
        if (p == '*') {
            // A run of stars means the same as one; collapsing it avoids needless recursion. A
            // star at the end accepts whatever is left.
            while (pi < pat.size() && pat[pi] == '*')
                ++pi;
            if (pi == pat.size())
                return true;
            // Tries the rest of the pattern at each remaining position, including the end of the
            // name, since a star may stand for nothing. For "a.JPG" and "*.jpg" the try at 0 fails
            // on 'a' and the one at 1 matches to the end.
            for (qsizetype k = ni; k <= name.size(); ++k)
                if (wildcardMatch(name, k, pat, pi))
                    return true;
            return false;
        }
        if (ni >= name.size())
            return false;
        if (p != '?' && p.toCaseFolded() != name[ni].toCaseFolded())
            return false;
        ++ni;
        ++pi;
    }
    // The pattern is used up, so the name must be too: "a?" does not match "abc".
    return ni == name.size();
}

} // namespace

bool MatchesPattern(const QString& name, const QString& pattern) {
    // "*.*" means every name here, as on Windows, even one without a dot; wildcardMatch alone
    // would insist on the dot.
    if (pattern == "*" || pattern == "*.*")
        return true;
    return wildcardMatch(name, 0, pattern, 0);
}

// True for a real folder only: a symbolic link to one fails because of lstat, and a name that
// starts with a dot is ruled out as hidden.
bool IsExactlyDirectory(const QString& path) {
    struct stat st {};
    if (!statNoFollow(path, st) || !S_ISDIR(st.st_mode))
        return false;
    if (ExtractFileName(path).startsWith('.'))
        return false;
    // The owner's write bit stands for the absence of the read-only attribute, whoever runs us.
    return (st.st_mode & S_IWUSR) != 0;
}

// A folder that cannot be opened gives the same empty list as one without matches. Links are
// reported as links, so DirectoriesOnly drops a link even when it leads to a folder.
QVector<FindEntry> FindEntries(const QString& folder, const QString& pattern, FindFilter filter) {
    QVector<FindEntry> out;
    DIR* dir = ::opendir(encodePath(folder).constData());
    if (!dir)
        return out;
    while (dirent* de = ::readdir(dir)) {
        const QString name = DecodePathBytes(de->d_name);
        if (name == "." || name == "..")
            continue;
        if (!MatchesPattern(name, pattern))
            continue;
        FindEntry e;
        e.name = name;
        // A plain file needs no stat: the folder's own listing says what it is.
        if (de->d_type == DT_REG) {
            if (filter != FindFilter::DirectoriesOnly)
                out.push_back(e);
            continue;
        }
        const QString full = folder + '/' + name;
        struct stat st {};
        // The entry may have gone since it was listed; it is skipped, not treated as a failure.
        if (!statNoFollow(full, st))
            continue;
        e.isSymLink = S_ISLNK(st.st_mode);
        e.isDirectory = S_ISDIR(st.st_mode);
        // Repeats the test of IsExactlyDirectory on the stat already at hand; the two have to stay
        // in step.
        e.isExactlyDirectory = e.isDirectory && !name.startsWith('.') && (st.st_mode & S_IWUSR);
        if (filter == FindFilter::DirectoriesOnly && !e.isDirectory)
            continue;
        out.push_back(e);
    }
    ::closedir(dir);
    // Names that differ only in case compare equal at first, so the exact comparison settles their
    // order: "A" comes before "a". Without it their order could vary with the folder's listing.
    std::sort(out.begin(), out.end(), [](const FindEntry& a, const FindEntry& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

// Stops at the first match and does not look at its type, so a subfolder or a dangling link counts
// as well.
bool FindAny(const QString& folder, const QString& pattern) {
    DIR* dir = ::opendir(encodePath(folder).constData());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* de = ::readdir(dir)) {
        const QString name = DecodePathBytes(de->d_name);
        if (name != "." && name != ".." && MatchesPattern(name, pattern)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Follows links, so a dangling link does not exist here. Anything but a folder counts, a FIFO or
// device included; OpenRegularFile is stricter.
bool FileExists(const QString& path) {
    struct stat st {};
    return ::stat(encodePath(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const QString& path) {
    struct stat st {};
    return ::stat(encodePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRegularFile(const QString& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer that never comes.
    const int fd = ::open(encodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        raise(QString("Cannot open file \"%1\". %2").arg(path, systemErrorText(errno)));
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that will be read even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        raise(QString("Cannot read file \"%1\": it is not a regular file.").arg(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK served only the open and is cleared by now. The caller owns the descriptor and
    // must close it.
    return fd;
}

void OpenRegularFile(const QString& path, QFile& file) {
    const int fd = OpenRegularFile(path);
    // AutoCloseHandle hands the descriptor to the QFile once the open succeeds; when it fails the
    // descriptor is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        raise(QString("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    }
}

QByteArray ReadWholeFile(const QString& path) {
    return ReadRegularFile(path, kMaxWholeFileBytes, "a file");
}

// Returns the whole content or raises an Error, never a shortened result. `what` is the noun for
// the message about the size.
QByteArray ReadRegularFile(const QString& path, qint64 limit, const QString& what) {
    const int fd = OpenRegularFile(path);
    struct stat st {};
    ::fstat(fd, &st);
    const QString tooLarge = QString("Cannot read file \"%1\": %2 may hold at most %3 MiB.")
                                 .arg(path, what)
                                 .arg(limit / (1024 * 1024));
    // Refuses by the reported size before any memory is taken for the content.
    if (st.st_size > limit) {
        ::close(fd);
        raise(tooLarge);
    }
    QByteArray data;
    data.resize(qsizetype(st.st_size) + 1); // one byte more shows a file that grew meanwhile
    qsizetype got = 0;
    // A file of 100 bytes gets a buffer of 101: one read takes 100, the next returns 0 and ends
    // the loop. A file that reports size 0 yet has content starts with one byte and doubles from
    // there.
    for (;;) {
        if (got == data.size()) {
            if (got > limit) {
                ::close(fd);
                raise(tooLarge);
            }
            // The limit was checked just above, so the new size is larger than `got` and read() is
            // not asked for zero bytes, which would look like the end of the file. The cap of
            // limit + 1 leaves room for the one byte that proves the file too large.
            data.resize(std::min<qint64>(qint64(data.size()) * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            raise(QString("Cannot read file \"%1\". %2").arg(path, systemErrorText(err)));
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > limit)
        raise(tooLarge);
    data.truncate(got);
    return data;
}

// Compares canonical paths, with links and ".." resolved, so both must exist. The added slash
// keeps "/a/bc" from passing as inside "/a/b", and the folder does not count as inside itself.
bool IsInsideFolder(const QString& path, const QString& folder) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !real.isEmpty() && real.startsWith(root + '/');
}

namespace {

void writeAll(int fd, const char* data, qsizetype size, const QString& path) {
    while (size > 0) {
        // write() may take fewer bytes than offered; the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(QString("Cannot write file \"%1\". %2").arg(path, systemErrorText(errno)));
        }
        data += n;
        size -= n;
    }
}

// Makes a finished rename last through a power loss, as far as the file system allows. A failure
// is ignored, because the new content is already in place.
void syncFolder(const QString& folder) {
    const int fd = ::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a temporary sibling of `path`; returns its name. The caller renames it into place.
QString writeTemporarySibling(const QString& path, const QByteArray& data) {
    // The temporary has to be in the target's own folder, since rename() cannot cross file
    // systems. A bare file name has no folder part and uses ".".
    const QString dir = ExtractFileDir(path);
    QByteArray templ =
        encodePath((dir.isEmpty() ? QString(".") : dir) + "/." + ExtractFileName(path) + ".tmp-XXXXXX");
    const int fd = ::mkstemp(templ.data());
    if (fd < 0)
        raise(QString("Cannot create file \"%1\". %2").arg(path, systemErrorText(errno)));
    // Taken only now, because mkstemp has written the real name over the XXXXXX in templ.
    const QString tmp = DecodePathBytes(templ);
    try {
        writeAll(fd, data.constData(), data.size(), path);
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an empty or partial file.
        if (::fsync(fd) != 0)
            raise(QString("Cannot write file \"%1\". %2").arg(path, systemErrorText(errno)));
        // A replaced file keeps its mode; a new one gets the usual one.
        struct stat st {};
        const bool replacing = ::stat(encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
        ::fchmod(fd, replacing ? (st.st_mode & 07777) : 0644);
    } catch (...) {
        ::close(fd);
        ::unlink(templ.constData());
        throw;
    }
    // Kept outside the try, whose handler would close the descriptor a second time. Some file
    // systems report a failed write only at close, so the result matters.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(templ.constData());
        raise(QString("Cannot write file \"%1\". %2").arg(path, systemErrorText(err)));
    }
    return tmp;
}

} // namespace

namespace {

// The file a write to `path` must change: through symbolic links to what they name, so that a
// link stays a link (a dangling one gets its target made).
QString writeTarget(const QString& path) {
    QString target = path;
    // Follows one link per round. A name that is no link, or does not exist yet, is the target; a
    // circle of links runs out of rounds and is reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (!statNoFollow(target, st) || !S_ISLNK(st.st_mode))
            return target;
        const QString next = QFileInfo(target).symLinkTarget();
        if (next.isEmpty())
            break;
        target = next;
    }
    raise(QString("Cannot write file \"%1\". %2").arg(path, systemErrorText(ELOOP)));
}

} // namespace

void WriteFileAtomic(const QString& requested, const QByteArray& data) {
    const QString path = writeTarget(requested);
    // The read-only attribute of Windows: the owner's write bit, whoever runs us.
    struct stat st {};
    // rename() needs write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced.
    if (::stat(encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        raise(QString("Cannot write file \"%1\". The file is read-only.").arg(requested));
    const QString tmp = writeTemporarySibling(path, data);
    // The rename swaps the file in one step: a reader sees the whole old content or the whole new
    // one. On failure the temporary is removed and the old file stays as it was.
    if (::rename(encodePath(tmp).constData(), encodePath(path).constData()) != 0) {
        const int err = errno;
        ::unlink(encodePath(tmp).constData());
        raise(QString("Cannot write file \"%1\". %2").arg(path, systemErrorText(err)));
    }
    syncFolder(ExtractFileDir(path));
}

void CopyFileReplacing(const QString& from, const QString& to) {
    // Two missing files both have an empty canonical path and would compare equal; FileExists
    // sends that case on to the read, which raises the error.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath() && FileExists(to))
        return;
    // The content passes through memory, so the size limit of ReadWholeFile holds for copies as
    // well.
    WriteFileAtomic(to, ReadWholeFile(from));
    // A copy keeps the date of what it copies, as the packages' and lists' home systems do.
    struct stat st {};
    if (::stat(encodePath(from).constData(), &st) == 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::utimensat(AT_FDCWD, encodePath(to).constData(), times, 0);
    }
}

bool RenameNoReplace(const QString& from, const QString& to) {
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to protect
    // it too. False means either that the name is taken or that the rename failed.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    return ::rename(encodePath(from).constData(), encodePath(to).constData()) == 0;
}

void MoveFileReplacing(const QString& from, const QString& to) {
    if (::rename(encodePath(from).constData(), encodePath(to).constData()) == 0)
        return;
    // EXDEV means the two paths lie on different file systems, where a copy can still do the job.
    // The copy raises on failure, so the source is deleted only after it succeeded.
    if (errno != EXDEV)
        raise(QString("Cannot move file \"%1\" to \"%2\". %3").arg(from, to, systemErrorText(errno)));
    CopyFileReplacing(from, to);
    ::unlink(encodePath(from).constData());
}

bool DeleteFileIfExists(const QString& path) {
    // False covers both a missing file and one that could not be removed.
    return ::unlink(encodePath(path).constData()) == 0;
}

void ForceDirectories(const QString& path) {
    if (DirectoryExists(path))
        return;
    if (!QDir().mkpath(path))
        raise(QString("Cannot create folder \"%1\".").arg(path));
}

QString ExtractFileName(const QString& path) {
    const qsizetype i = path.lastIndexOf('/');
    return i < 0 ? path : path.mid(i + 1);
}

QString ExtractFileDir(const QString& path) {
    const qsizetype i = path.lastIndexOf('/');
    if (i < 0)
        return QString();
    // The root keeps its slash: "/x" gives "/", while "/a/x" gives "/a".
    return i == 0 ? QString("/") : path.left(i);
}

QString ExtractFileExt(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    // A dot counts only after the last slash, so "/a.b/c" has no extension. The dot is part of the
    // result: "x.jpg" gives ".jpg", and ".jpg" alone is all extension.
    return dot > slash ? path.mid(dot) : QString();
}

QString ChangeFileExt(const QString& path, const QString& ext) {
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    // `ext` brings its own dot: "/a.b/c" with ".txt" becomes "/a.b/c.txt", and "x.jpg" becomes
    // "x.txt".
    return (dot > slash ? path.left(dot) : path) + ext;
}

// Rebuilds the path one component at a time, taking the exact spelling where it exists and
// otherwise a name that differs only in case. With "pics/A.jpg" on disk, "Pics/a.jpg" grows from
// "." to "./pics" and "./pics/A.jpg", and loses the "./" at the end.
QString ResolvePathIgnoringCase(const QString& path) {
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QStringList parts = path.split('/');
    QString resolved = path.startsWith('/') ? QString() : QString(".");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part == "." || part == "..") {
            resolved += (i == 0 ? QString() : QString("/")) + part;
            continue;
        }
        const QString base = resolved.isEmpty() ? QString("/") : resolved;
        const QString direct = base + (base.endsWith('/') ? "" : "/") + part;
        if (QFileInfo::exists(direct) || QFileInfo(direct).isSymLink()) {
            resolved = direct;
            continue;
        }
        QString match;
        // FindEntries sorts its result, so the choice among several spellings is stable: with
        // "PIC" and "Pic" present, "pic" finds "PIC".
        for (const FindEntry& e : FindEntries(base, "*"))
            if (e.name.compare(part, Qt::CaseInsensitive) == 0) {
                match = e.name;
                break;
            }
        // One component without a match gives back the path as it came, not a half-corrected one,
        // so messages show what was asked for.
        if (match.isEmpty())
            return path;
        resolved = base + (base.endsWith('/') ? "" : "/") + match;
    }
    return path.startsWith('/') ? resolved : resolved.mid(2);
}

QString BackslashesToSlashes(QString value) {
    return value.replace('\\', '/');
}

void SetFileModificationTime(const QString& path, const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    // UTIME_OMIT leaves the access time alone. 1500 ms becomes 1 second and 500000000 nanoseconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, encodePath(path).constData(), times, 0);
}

} // namespace dw
