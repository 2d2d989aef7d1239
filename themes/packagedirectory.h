#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace dw {

// One member as a package's central directory describes it.
struct PackageMember {
    QByteArray rawName;
    quint64 size = 0; // as declared, uncompressed
    quint64 compressedSize = 0;
    int method = 0;
    bool encrypted = false;
    bool hasAttributes = false;
    quint8 opsys = 0;
    quint32 attributes = 0;
};

// Whether a member is a folder. One rule for every reader: a trailing separator makes a folder,
// and attributes that say otherwise (a folder attribute on a name without it, a file mode on a
// name with it) make the package one that cannot be trusted: raises an Error naming `package`.
bool MemberIsFolder(const QString& package, const PackageMember& member);

// What the catalogue needs of a package, read from the file itself: its size, the members its
// central directory lists and the contents of one root member.
struct PackageDirectory {
    qint64 fileSize = 0;
    qint64 modifiedMs = 0; // the file's last write, ms since the epoch
    QVector<PackageMember> members;
    qint64 found = -1; // the member asked for, or -1
    QByteArray data;   // its contents, checked against its CRC
};

// Reads the end record, the central directory and the member whose whole stored name is `member`
// (compared without regard to case; none when empty), opening the file once and reading only
// those bytes. Nothing when the package is anything but a plain, consistent archive (a zip64 or
// spanned one, a directory at odds with itself or with the member's local header, a member
// larger than `maxBytes`, a method other than stored or deflated, ...): libzip, whose checks
// and texts then apply, is asked instead.
std::optional<PackageDirectory> ReadPackageDirectory(const QString& path, const char* member,
                                                     qint64 maxBytes);

} // namespace dw
