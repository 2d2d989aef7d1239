/*
 * Unpacks a theme package in two passes. The first, plan(), reads only the archive's directory and
 * turns each member into a Planned entry with resolved, consistently spelled path parts, or raises
 * an error. The second, extract(), walks those entries and writes them through folder descriptors,
 * starting at the work folder, while counting the real bytes. PackageProblem runs the first pass
 * alone, so its verdict matches that of UnpackPackage under the same limits. ResolvePackagePath is
 * the shared path rule, also used by FindInsideCaseBlind to look up files that are already
 * unpacked.
 */
#include "themes/safeunpack.h"

#include "core/lifecycle.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"
#include "themes/archive.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dw {

// Works on text alone and never touches the disk. "C:\themes\..\sea.jpg" becomes
// "/themes/../sea.jpg": "themes" is added, taken back by "..", and the result is the single part
// "sea.jpg". "a/../../b" fails at the second "..", when no part is left to take back. A true
// result may still have no parts, as for "/" or "a/..", so callers must check for that.
bool ResolvePackagePath(const QString& name, QStringList& parts) {
    parts.clear();
    QString s = name;
    s.replace('\\', '/');
    // Only an ASCII letter counts as a drive. "C:sea.jpg" loses its prefix too, although no
    // separator follows the colon.
    if (s.size() >= 2 && s[1] == ':' && s[0].isLetter() && s[0].unicode() < 128)
        s.remove(0, 2);
    for (const QString& part : s.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
            continue;
        }
        parts << part;
    }
    return true;
}

namespace {

// Both limits count bytes of the encoded file name, not characters: a name of accented letters
// reaches them sooner than its length suggests.
constexpr int kMaxPartBytes = 255;
constexpr int kMaxPathBytes = 4000;

// One checked member, carried from plan() to extract(). After plan() the folder levels in `parts`
// have the spelling first seen in the package, which can differ from `name`.
struct Planned {
    zip_uint64_t index = 0;
    QString name; // as stored, for messages
    QStringList parts;
    bool directory = false;
    zip_uint64_t size = 0;
};

// Owns one file descriptor and closes it on every way out, exceptions included. It moves but does
// not copy, so no descriptor is closed twice; -1 means that it holds none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        // Without this test a self-move would close the descriptor and then keep nothing.
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it. extract() needs this to see the
    // result of close(), which the destructor ignores.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool isSymlink(const PackageMember& m) {
    // Unix archives keep the file mode in the upper 16 bits of the attributes. For 0xA1FF0000 the
    // shift gives 0xA1FF, and the type bits 0xA000 are S_IFLNK. On other systems those bits have
    // no such meaning, hence the opsys test.
    return m.hasAttributes && m.opsys == ZIP_OPSYS_UNIX && ((m.attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Opens (making it when missing) one folder level below `parent`, never through a link.
Fd openFolder(int parent, const QByteArray& part, const QString& shown) {
    // EEXIST tells only that the name is in use, by a folder, a file or a link. The openat() below
    // settles which: O_DIRECTORY rejects a file and O_NOFOLLOW a link.
    if (::mkdirat(parent, part.constData(), 0755) != 0 && errno != EEXIST)
        raise(QString("cannot create the folder \"%1\" (%2)").arg(shown, systemErrorText(errno)));
    Fd fd(::openat(parent, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        raise(QString("cannot create the folder \"%1\" (%2)").arg(shown, systemErrorText(errno)));
    return fd;
}

void writeAll(int fd, const char* data, qsizetype size, const QString& shown) {
    while (size > 0) {
        // write() may take less than it was given. If 40000 of 65536 bytes go out, the next round
        // starts 40000 bytes further with 25536 left. EINTR means that nothing was written, so the
        // same piece is tried again.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(QString("cannot write \"%1\" (%2)").arg(shown, systemErrorText(errno)));
        }
        data += n;
        size -= n;
    }
}

// `member(i)` gives the directory's entry i, `fileSize` the package's size.
template <typename MemberAt>
QVector<Planned> plan(qint64 count, MemberAt&& member, qint64 fileSize, const QString& package,
                      const UnpackLimits& limits) {
    // Checked before the reserve() below, so that a huge member count cannot ask for a huge
    // allocation.
    if (count > limits.maxMembers)
        raise(QString("it holds %1 members, more than the %2 allowed").arg(count).arg(limits.maxMembers));

    QVector<Planned> out;
    out.reserve(count);
    QHash<QString, std::pair<QString, QString>> files; // case-folded path -> stored name, path
    QHash<QString, QStringList> folders;               // case-folded path -> the first spelling
    zip_uint64_t declared = 0;
    zip_uint64_t compressed = 0;
    // Counts distinct folders and files, including parent folders that no member names. A single
    // member "a/b/c.txt" makes three entries: "a", "a/b" and the file.
    auto tooMany = [&] {
        if (qint64(folders.size() + files.size()) > limits.maxEntries)
            raise(QString("it would create more than the %1 files and folders allowed").arg(limits.maxEntries));
    };
    // Gives every folder level of `parts` the spelling that folder got first.
    auto canonicalFolders = [&](QStringList& parts, qsizetype levels) {
        QString folded;
        for (qsizetype k = 0; k < levels; ++k) {
            // After "Img/a.png" the key "img" holds the spelling "Img", so a later "img/b.png"
            // becomes "Img/b.png" and lands in the same folder. A new level is stored with its
            // parents already corrected, so the stored spellings agree with each other.
            folded += (k ? "/" : "") + parts[k].toCaseFolded();
            const auto it = folders.constFind(folded);
            if (it != folders.constEnd()) {
                for (qsizetype j = 0; j <= k; ++j)
                    parts[j] = (*it)[j];
            } else {
                folders.insert(folded, parts.mid(0, k + 1));
            }
        }
        tooMany();
    };
    for (qint64 i = 0; i < count; ++i) {
        const PackageMember m = member(i);
        Planned p;
        p.index = zip_uint64_t(i);
        p.name = DecodeText(m.rawName);
        // Tested before the path is resolved, because an empty name would resolve to no parts and
        // be taken for a different case.
        if (p.name.isEmpty())
            raise("one of its members has no name");
        if (!ResolvePackagePath(p.name, p.parts))
            raise(QString("the member \"%1\" points outside the theme's folder").arg(p.name));
        try {
            // MemberIsFolder raises its own Error when the name and the attributes disagree; it is
            // caught here to give a text that fits into UnpackPackage's sentence.
            p.directory = MemberIsFolder(package, m);
        } catch (const Error&) {
            raise(QString("its member \"%1\" is marked as a folder and named as a file, or the other way round")
                      .arg(p.name));
        }
        // Names such as "a/.." also end here. A folder entry needs no work, but a file without a
        // name cannot be written.
        if (p.parts.isEmpty()) {
            if (p.directory)
                continue; // "./" or "/": the work folder itself
            raise(QString("the member \"%1\" names no file").arg(p.name));
        }
        // The file's own name counts as a level: with a limit of 32, a file may have at most 31
        // folders above it.
        if (p.parts.size() > limits.maxDepth)
            raise(QString("the member \"%1\" lies more than %2 folders deep").arg(p.name).arg(limits.maxDepth));
        qsizetype total = 0;
        for (const QString& part : p.parts) {
            const qsizetype n = QFile::encodeName(part).size();
            if (n > kMaxPartBytes)
                raise(QString("the member \"%1\" has a name that is too long").arg(p.name));
            // The extra byte stands for the separator after each part.
            total += n + 1;
        }
        if (total > kMaxPathBytes)
            raise(QString("the member \"%1\" has a name that is too long").arg(p.name));
        if (isSymlink(m))
            raise(QString("the member \"%1\" is a symbolic link").arg(p.name));
        if (m.encrypted)
            raise(QString("the member \"%1\" is encrypted, and encrypted packages are not supported")
                      .arg(p.name));
        if (!zip_compression_method_supported(zip_int32_t(m.method), 0))
            raise(QString("the member \"%1\" uses a compression method that is not supported").arg(p.name));
        p.size = m.size;
        // This tests the declared size, to refuse early. extract() tests the real bytes again,
        // because a header may declare less than the data yields.
        if (!p.directory && p.size > zip_uint64_t(limits.maxMemberBytes))
            raise(QString("the member \"%1\" would unpack to %2 bytes, more than the %3 allowed")
                      .arg(p.name)
                      .arg(p.size)
                      .arg(limits.maxMemberBytes));
        declared += p.size;
        compressed += m.compressedSize;

        // For a file the last part is its own name and must stay out of the folder table. This has
        // to run before the file's key is built, so that two spellings of one folder give the same
        // exact path.
        canonicalFolders(p.parts, p.directory ? p.parts.size() : p.parts.size() - 1);
        if (!p.directory) {
            const QString key = p.parts.join('/').toCaseFolded();
            const QString exact = p.parts.join('/');
            const auto it = files.constFind(key);
            if (it != files.constEnd()) {
                // "a.txt" and "./a.txt" resolve to one exact path and get the first message;
                // "a.txt" and "A.txt" share only the case-folded key and get the second.
                if (it->second == exact)
                    raise(QString("the members \"%1\" and \"%2\" unpack to the same file").arg(it->first, p.name));
                raise(QString("the members \"%1\" and \"%2\" differ only in letter case, so they are one file "
                              "where the package was made")
                          .arg(it->first, p.name));
            }
            files.insert(key, {p.name, exact});
            tooMany();
        }
        out.push_back(p);
    }
    // Members stored one after another never need more room than the file has; more means that
    // they share their data, the mark of a zip bomb.
    if (compressed > zip_uint64_t(fileSize))
        raise("its members overlap, as in a zip bomb");
    if (declared > zip_uint64_t(limits.maxTotalBytes))
        raise(QString("it would unpack to %1 bytes, more than the %2 allowed")
                  .arg(declared)
                  .arg(limits.maxTotalBytes));
    // Done after the loop because the order of members is free: "sea" may come before or after
    // "sea/a.png", and only the complete tables show the clash in both cases.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        if (folders.contains(it.key()))
            raise(QString("\"%1\" is used both as a file and as a folder").arg(it->second));
    return out;
}

void extract(const PackageArchive& archive, const QVector<Planned>& members, int root,
             const UnpackLimits& limits, const std::atomic<bool>* cancel,
             const std::function<void(const QString&)>& beforeMember, QStringList& written) {
    // One buffer serves all members, so memory use does not grow with their size.
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    auto interrupted = [&] {
        return cancel && cancel->load(std::memory_order_relaxed);
    };
    for (const Planned& p : members) {
        if (interrupted())
            raise("the unpacking was interrupted");
        if (beforeMember)
            beforeMember(p.name);
        const QString shown = p.parts.join('/');
        const qsizetype folderParts = p.directory ? p.parts.size() : p.parts.size() - 1;
        Fd dir;
        int at = root;
        for (qsizetype k = 0; k < folderParts; ++k) {
            // Each level is opened relative to the one above. The new folder is opened before the
            // assignment closes the old descriptor, so `at` is still valid during the call; it
            // must then be set again, because its old number is closed.
            dir = openFolder(at, QFile::encodeName(p.parts[k]), QStringList(p.parts.mid(0, k + 1)).join('/'));
            at = dir.get();
        }
        if (p.directory)
            continue;

        // O_TRUNC empties a file left from before, and O_NOFOLLOW makes the open fail if the last
        // name is a link.
        Fd out(::openat(at, QFile::encodeName(p.parts.last()).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0)
            raise(QString("cannot create \"%1\" (%2)").arg(shown, systemErrorText(errno)));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(archive.get(), p.index, 0),
                                                            zip_fclose);
        if (!f)
            raise(QString("the member \"%1\" cannot be read (%2)").arg(p.name, zip_strerror(archive.get())));
        zip_uint64_t got = 0;
        for (;;) {
            // Asked for each block as well as each member, so one large member cannot hold up a
            // cancel.
            if (interrupted())
                raise("the unpacking was interrupted");
            const zip_int64_t n = zip_fread(f.get(), buf.data(), zip_uint64_t(buf.size()));
            if (n < 0)
                raise(QString("the member \"%1\" is damaged (%2)").arg(p.name, zip_file_strerror(f.get())));
            if (n == 0)
                break;
            got += zip_uint64_t(n);
            total += n;
            // Tested before the block is written, so surplus data never reaches the disk. `got`
            // starts anew for each member while `total` runs through the whole package.
            if (got > p.size)
                raise(QString("the member \"%1\" holds more data than the package declares").arg(p.name));
            if (got > zip_uint64_t(limits.maxMemberBytes) || total > limits.maxTotalBytes)
                raise(QString("it unpacks to more than the %1 bytes allowed").arg(limits.maxTotalBytes));
            writeAll(out.get(), buf.constData(), qsizetype(n), shown);
        }
        // The length and CRC are known only once the member has been read to its end.
        if (got != p.size)
            raise(QString("the member \"%1\" is shorter than the package declares").arg(p.name));
        // release() takes the handle from the unique_ptr, whose deleter would drop the result and
        // close it a second time.
        const int closed = zip_fclose(f.release());
        if (closed != 0)
            raise(QString("the member \"%1\" is damaged (%2)").arg(p.name, ZipErrorText(closed)));
        // Some write errors are reported only by close(), so its result counts as part of writing
        // the file.
        if (::close(out.release()) != 0)
            raise(QString("cannot write \"%1\" (%2)").arg(shown, systemErrorText(errno)));
        // Folders never get here, and a file is listed only once it is complete and closed.
        written << shown;
    }
}

void removeFolder(const QString& folder) {
    // The result of rmdir() is ignored, so a folder that cannot be removed does not hide the error
    // that led here.
    DeleteFolderTree(folder);
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

QStringList UnpackPackage(const QString& package, const QString& workFolder, const UnpackLimits& limits,
                          const std::atomic<bool>* cancel,
                          const std::function<void(const QString& member)>& beforeMember) {
    QStringList written;
    try {
        std::unique_ptr<PackageArchive> archive = std::make_unique<PackageArchive>(package);
        QVector<Planned> members;
        // The two inner try blocks give an Error its opening words, "is refused" for the plan and
        // "cannot be unpacked" for the writing. Other exceptions pass unchanged, but still reach
        // the clean-up below.
        try {
            members = plan(
                archive->count(), [&](qint64 i) { return archive->member(i); }, archive->fileSize(), package,
                limits);
        } catch (const Error& e) {
            raise(QString("The theme package \"%1\" is refused: %2.").arg(package, e.text()));
        }
        const QByteArray native = QFile::encodeName(workFolder);
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
            raise(QString("Cannot create folder \"%1\". %2").arg(workFolder, systemErrorText(errno)));
        // O_NOFOLLOW turns down a work folder that is itself a link. The members are then opened
        // relative to this descriptor, not by the folder's path.
        Fd root(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (root.get() < 0)
            raise(QString("Cannot open folder \"%1\". %2").arg(workFolder, systemErrorText(errno)));
        try {
            extract(*archive, members, root.get(), limits, cancel, beforeMember, written);
        } catch (const Error& e) {
            raise(QString("The theme package \"%1\" cannot be unpacked: %2.").arg(package, e.text()));
        }
    } catch (...) {
        // The archive and the root descriptor belong to the try block, so they are already closed
        // when the folder is removed.
        removeFolder(workFolder);
        throw;
    }
    return written;
}

QString PackageProblem(const PackageArchive& archive, const UnpackLimits& limits) {
    try {
        plan(
            archive.count(), [&](qint64 i) { return archive.member(i); }, archive.fileSize(), archive.path(),
            limits);
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

// Feeds plan() from the list of members in memory, so the archive need not be opened again for the
// check.
QString PackageProblem(const PackageDirectory& directory, const QString& package,
                       const UnpackLimits& limits) {
    try {
        plan(
            directory.members.size(), [&](qint64 i) { return directory.members[qsizetype(i)]; },
            directory.fileSize, package, limits);
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

// Goes down one level at a time and returns the spelling found on disk: "\IMG\Start.HTM" can give
// folder + "/img/start.htm". A path that resolves to no parts gives an empty result, because the
// folder itself is not a file.
QString FindInsideCaseBlind(const QString& folder, const QString& relative) {
    QStringList parts;
    if (!ResolvePackagePath(relative, parts) || parts.isEmpty())
        return {};
    QString at = folder;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const bool last = k + 1 == parts.size();
        // Inner levels must be folders and the last a regular file. lstat() looks at a link
        // itself, which is neither, so links never fit.
        auto fits = [&](const QString& name) {
            struct stat st {};
            if (::lstat(QFile::encodeName(at + '/' + name).constData(), &st) != 0)
                return false;
            return last ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
        };
        QString found;
        // The exact spelling wins over others and saves listing the folder. Otherwise the names
        // are tried in sorted order, so the choice does not depend on the order in which the disk
        // lists them.
        if (fits(parts[k])) {
            found = parts[k];
        } else {
            const QStringList names =
                QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names)
                if (name.compare(parts[k], Qt::CaseInsensitive) == 0 && fits(name)) {
                    found = name;
                    break;
                }
        }
        if (found.isEmpty())
            return {};
        at += '/' + found;
    }
    return at;
}

} // namespace dw
