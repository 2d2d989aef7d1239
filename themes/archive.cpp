/*
 * Opens ZIP packages for reading through libzip and builds new archives in memory. A
 * PackageArchive keeps one libzip handle from constructor to destructor, and its member functions
 * work on indexes, found by name with locate or counted from 0 up to count() - 1. Errors are
 * thrown with raise, so a libzip object has to be released beforehand or sit in a guard.
 * BuildArchive works without that class: it queues the members on an archive over a memory buffer,
 * zip_close then does the compression and calls the progress and stop functions, and the finished
 * bytes are read back from the buffer.
 */
#include "themes/archive.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dw {

// The text belongs to the error object, so it is copied into a QString before zip_error_fini
// releases it.
QString ZipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// The stat comes first so that a missing path, a folder and a special file each get a message of
// their own instead of a libzip code.
PackageArchive::PackageArchive(const QString& path) : path_(path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        raise(QString("Cannot open the theme package \"%1\". %2.").arg(path, systemErrorText(errno)));
    if (S_ISDIR(st.st_mode))
        raise(QString("Cannot open the theme package \"%1\". It is a folder.").arg(path));
    if (!S_ISREG(st.st_mode))
        raise(QString("Cannot open the theme package \"%1\". It is not a regular file.").arg(path));
    fileSize_ = qint64(st.st_size);
    // Opened without waiting: the name may have become a FIFO since the look above.
    const int fd = OpenRegularFile(path);
    int err = 0;
    // On success libzip owns the descriptor and closes it with the archive. On failure it is still
    // ours, and no destructor runs for a constructor that throws, so it is closed by hand below.
    za_ = zip_fdopen(fd, ZIP_CHECKCONS, &err);
    if (!za_) {
        ::close(fd);
        if (err == ZIP_ER_EXISTS)
            raise(QString("Cannot open the theme package \"%1\". It holds two members of the same name.")
                      .arg(path));
        if (err == ZIP_ER_OPEN || err == ZIP_ER_READ)
            raise(QString("Cannot open the theme package \"%1\". %2: %3.")
                      .arg(path, ZipErrorText(err), systemErrorText(errno)));
        if (err == ZIP_ER_INCONS)
            raise(QString("Cannot open the theme package \"%1\". %2: it is damaged or was altered.")
                      .arg(path, ZipErrorText(err)));
        raise(QString("Cannot open the theme package \"%1\". %2.").arg(path, ZipErrorText(err)));
    }
}

// zip_discard closes the archive without writing anything back to the package.
PackageArchive::~PackageArchive() {
    if (za_)
        zip_discard(za_);
}

qint64 PackageArchive::count() const {
    return qint64(zip_get_num_entries(za_, 0));
}

// Folders count as part of the name: "theme.cfg" finds "Theme.CFG" but not "sub/theme.cfg".
qint64 PackageArchive::locate(const char* name) const {
    return qint64(zip_name_locate(za_, name, ZIP_FL_NOCASE | ZIP_FL_ENC_RAW));
}

QByteArray PackageArchive::rawName(qint64 index) const {
    const char* n = zip_get_name(za_, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    return n ? QByteArray(n) : QByteArray();
}

PackageMember PackageArchive::member(qint64 index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, zip_uint64_t(index), ZIP_FL_ENC_RAW, &st) != 0)
        raise(QString("its member %1 cannot be read (%2)").arg(index).arg(zip_strerror(za_)));
    PackageMember m;
    m.rawName = QByteArray(st.name ? st.name : "");
    // A size libzip does not know becomes 0, so 0 can mean unknown as well as empty.
    m.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    m.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    m.method = st.comp_method;
    m.encrypted = st.encryption_method != ZIP_EM_NONE;
    m.hasAttributes =
        zip_file_get_external_attributes(za_, zip_uint64_t(index), 0, &m.opsys, &m.attributes) == 0;
    return m;
}

// Just the name and the external attributes are filled in; sizes, method and encryption are left
// as PackageMember starts them, so MemberIsFolder must not come to depend on those here.
bool PackageArchive::isFolder(qint64 index) const {
    PackageMember m;
    m.rawName = rawName(index);
    m.hasAttributes =
        zip_file_get_external_attributes(za_, zip_uint64_t(index), 0, &m.opsys, &m.attributes) == 0;
    return MemberIsFolder(path_, m);
}

// The limit is applied to the stated size before anything is unpacked and again to the bytes
// really unpacked, because the stated size may be absent or wrong. An index of -1 from locate
// turns into a huge unsigned number, which zip_stat_index rejects, so it raises.
QByteArray PackageArchive::read(qint64 index, qint64 maxBytes) const {
    const QString member = DecodeText(rawName(index));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, zip_uint64_t(index), 0, &st) != 0)
        raise(QString("Cannot read \"%1\" in the theme package \"%2\". %3.")
                  .arg(member, path_, zip_strerror(za_)));
    auto tooLarge = [&] {
        raise(QString("Cannot read \"%1\" in the theme package \"%2\". It is larger than %3 bytes.")
                  .arg(member, path_)
                  .arg(maxBytes));
    };
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxBytes))
        tooLarge();
    // The guard closes the member on return and also when the loop below raises.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(za_, zip_uint64_t(index), 0),
                                                        zip_fclose);
    if (!f)
        raise(QString("Cannot read \"%1\" in the theme package \"%2\". %3.")
                  .arg(member, path_, zip_strerror(za_)));
    QByteArray out;
    char buf[16384];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0)
            raise(QString("Cannot read \"%1\" in the theme package \"%2\". %3.")
                      .arg(member, path_, zip_file_strerror(f.get())));
        if (n == 0)
            break;
        // Tested before appending, so the result never grows past maxBytes. With a limit of 20000,
        // a first block of 16384 bytes is kept and a second full one raises; exactly 20000 bytes
        // pass.
        if (out.size() + n > maxBytes)
            tooLarge();
        out.append(buf, qsizetype(n));
    }
    return out;
}

namespace {

// Carries the caller's two functions through libzip's void pointer. The stopped flag lets
// BuildArchive tell a requested stop from a real failure once zip_close reports an error.
struct ArchiveWatch {
    const std::function<void(double)>* progress;
    const std::function<bool()>* stop;
    bool stopped = false;
};

void archiveProgress(zip_t*, double done, void* state) {
    auto* watch = static_cast<ArchiveWatch*>(state);
    if (*watch->progress)
        (*watch->progress)(done);
}

int archiveStop(zip_t*, void* state) {
    auto* watch = static_cast<ArchiveWatch*>(state);
    if (*watch->stop && (*watch->stop)())
        watch->stopped = true;
    return watch->stopped ? 1 : 0;
}

} // namespace

QByteArray BuildArchive(const QVector<ArchiveMember>& members, const std::function<void(double)>& progress,
                        const std::function<bool()>& stop) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        raise(QString("Cannot create an archive. %1.").arg(zip_error_strerror(&error)));
    // The buffer outlives the archive so that the written bytes can be taken from it.
    zip_source_keep(buffer);
    // Drops the reference taken by zip_source_keep, then throws, so nothing after a call to it
    // runs.
    auto fail = [&](const QString& why) {
        zip_source_free(buffer);
        raise(QString("Cannot create an archive. %1.").arg(why));
    };
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!za)
        fail(zip_error_strerror(&error));
    for (const ArchiveMember& m : members) {
        // The final 0 leaves the bytes in the caller's hands: libzip reads them in place during
        // zip_close, so the members must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(za, m.data.constData(), zip_uint64_t(m.data.size()), 0);
        const QByteArray name = m.name.toUtf8();
        const zip_int64_t idx = src ? zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        // zip_file_add takes over the source only when it succeeds, so a failed add has to free it
        // here.
        if (idx < 0) {
            if (src)
                zip_source_free(src);
            const QString why = zip_strerror(za);
            zip_discard(za);
            fail(why);
        }
        zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6);
        if (m.mtime > 0)
            zip_file_set_mtime(za, zip_uint64_t(idx), time_t(m.mtime), 0);
    }
    ArchiveWatch watch{&progress, &stop};
    zip_register_progress_callback_with_state(za, 0.01, archiveProgress, nullptr, &watch);
    zip_register_cancel_callback_with_state(za, archiveStop, nullptr, &watch);
    // After a failed close the archive is still open and owns its error text, so the text is
    // copied before the discard.
    if (zip_close(za) != 0) {
        const QString why = zip_strerror(za);
        zip_discard(za);
        if (watch.stopped) {
            zip_source_free(buffer);
            return {};
        }
        fail(why);
    }
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        fail(zip_error_strerror(zip_source_error(buffer)));
    out.resize(qsizetype(st.size));
    const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    if (n < 0 || zip_uint64_t(n) != st.size)
        fail("Read error");
    zip_source_free(buffer);
    return out;
}

} // namespace dw
