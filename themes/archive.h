#pragma once

#include "themes/packagedirectory.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <zip.h>

#include <functional>

namespace dw {

// An open theme package, read-only. Opening reads the archive's directory, not the whole file,
// and checks that the local headers agree with it.
class PackageArchive {
public:
    // Throws Error ("Cannot open the theme package ...") when the file is missing or is not a
    // readable ZIP archive.
    explicit PackageArchive(const QString& path);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    zip_t* get() const { return za_; }
    const QString& path() const { return path_; }
    qint64 fileSize() const { return fileSize_; }
    qint64 count() const;

    // The index of the member whose whole stored name is `name`, compared without regard to
    // case; -1 when there is none.
    qint64 locate(const char* name) const;
    // A member's contents, at most `maxBytes` of them (more raises an Error).
    QByteArray read(qint64 index, qint64 maxBytes) const;
    // The member's stored name as raw bytes.
    QByteArray rawName(qint64 index) const;
    // Whether a member is a folder, by MemberIsFolder's rule (raises an Error).
    bool isFolder(qint64 index) const;
    // A member as the directory describes it; raises an Error when it cannot be read.
    PackageMember member(qint64 index) const;

private:
    QString path_;
    zip_t* za_ = nullptr;
    qint64 fileSize_ = 0;
};

// The text of a libzip error code.
QString ZipErrorText(int code);

// A flat archive in memory: each member stored under `name`, deflated at level 6.
struct ArchiveMember {
    QString name;
    QByteArray data;
    qint64 mtime = 0; // seconds since the epoch; 0 for now
};
// `progress` hears how far the compression has come (0 to 1); when `stop` answers true the
// archive is given up and BuildArchive returns an empty array. Both are called on this thread.
QByteArray BuildArchive(const QVector<ArchiveMember>& members,
                        const std::function<void(double)>& progress = {},
                        const std::function<bool()>& stop = {});

} // namespace dw
