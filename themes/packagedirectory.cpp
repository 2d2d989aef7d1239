#include "themes/packagedirectory.h"

#include "platform/errors.h"
#include "platform/textcodec.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace dw {

bool MemberIsFolder(const QString& package, const PackageMember& m) {
    const bool byName = m.rawName.endsWith('/') || m.rawName.endsWith('\\');
    if (!m.hasAttributes)
        return byName;
    // The low byte carries the MS-DOS attributes whatever system wrote the member; Unix writers
    // also keep the file mode in the high half.
    constexpr quint32 dosFolder = 0x10;
    bool saysFolder = (m.attributes & dosFolder) != 0;
    bool saysFile = false;
    if (m.opsys == ZIP_OPSYS_UNIX) {
        const quint32 type = (m.attributes >> 16) & S_IFMT;
        if (type == S_IFDIR)
            saysFolder = true;
        else if (type == S_IFREG)
            saysFile = true;
    }
    if (saysFolder && saysFile)
        raise(QString("The theme package \"%1\" is refused: the attributes of its member \"%2\" say both "
                      "file and folder.")
                  .arg(package, DecodeText(m.rawName)));
    if (byName ? saysFile : saysFolder)
        raise(
            QString("The theme package \"%1\" is refused: its member \"%2\" is marked as a %3 but named "
                    "as a %4.")
                .arg(package, DecodeText(m.rawName), byName ? "file" : "folder", byName ? "folder" : "file"));
    return byName;
}

namespace {

// The end record and a directory of a few members fit in this; a larger directory costs one
// more read.
constexpr qint64 kTailBytes = 1024;
constexpr qint64 kEndRecordBytes = 22;
constexpr qint64 kDirEntryBytes = 46;
constexpr qint64 kLocalHeaderBytes = 30;
// Room for a local header's extra field, so that it is usually read with the data.
constexpr qint64 kLocalExtraGuess = 64;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagDataDescriptor = 0x0008;
constexpr quint16 kFlagStrongEncryption = 0x0040;
constexpr quint16 kFlagUtf8 = 0x0800;
constexpr quint16 kExtraZip64 = 0x0001;
constexpr quint16 kExtraAes = 0x9901;

quint16 u16(const char* p) {
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}
quint32 u32(const char* p) {
    return quint32(u16(p)) | quint32(u16(p + 2)) << 16;
}

class File {
public:
    explicit File(const QString& path)
        // Without a writer a FIFO would block the open; the caller takes only regular files.
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int get() const { return fd_; }
    // Exactly `size` bytes at `offset`, or false.
    bool read(qint64 offset, qint64 size, QByteArray& out) const {
        out.resize(qsizetype(size));
        qint64 got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, out.data() + got, size_t(size - got), off_t(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }

private:
    int fd_;
};

// A name that does not survive the round trip held bytes the decoder could not read.
bool validUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The extra field must be a whole sequence of blocks; zip64 sizes and AES headers are left to
// libzip.
bool plainExtra(const char* p, qint64 size) {
    while (size > 0) {
        if (size < 4)
            return false;
        const quint16 id = u16(p);
        const qint64 len = u16(p + 2);
        if (len > size - 4 || id == kExtraZip64 || id == kExtraAes)
            return false;
        p += 4 + len;
        size -= 4 + len;
    }
    return true;
}

// The end record is the one whose comment ends the file exactly; -1 when none does.
qint64 findEnd(const QByteArray& tail) {
    for (qint64 at = tail.size() - kEndRecordBytes; at >= 0; --at) {
        const char* p = tail.constData() + at;
        if (std::memcmp(p, "PK\5\6", 4) == 0 && at + kEndRecordBytes + u16(p + 20) == tail.size())
            return at;
    }
    return -1;
}

struct Entry {
    PackageMember member;
    quint16 flags = 0;
    quint16 versionNeeded = 0;
    quint32 dosTime = 0;
    quint32 crc = 0;
    qint64 localOffset = 0;
};

bool inflateExactly(const QByteArray& in, quint64 size, QByteArray& out) {
    // One byte more than declared shows a member that inflates to more.
    out.resize(qsizetype(size + 1));
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
    inflateEnd(&z);
    out.resize(qsizetype(size));
    return whole;
}

} // namespace

std::optional<PackageDirectory> ReadPackageDirectory(const QString& path, const char* member,
                                                     qint64 maxBytes) {
    const File file(path);
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Only a few scattered bytes are wanted: reading ahead would fetch the movies from a cold disk.
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_RANDOM);
    PackageDirectory out;
    out.fileSize = qint64(st.st_size);
    out.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (out.fileSize < kEndRecordBytes)
        return std::nullopt;

    // The first read stays within the end record's page: from a cold disk another page costs
    // another read, and the directory usually lies in the same page.
    constexpr qint64 kPage = 4096;
    qint64 tailStart =
        std::max({qint64(0), out.fileSize - kTailBytes, (out.fileSize - kEndRecordBytes) / kPage * kPage});
    QByteArray tail;
    if (!file.read(tailStart, out.fileSize - tailStart, tail))
        return std::nullopt;
    qint64 end = findEnd(tail);
    if (end < 0 && tailStart > 0 && tailStart > out.fileSize - kTailBytes) {
        // A comment may reach into the page before.
        QByteArray more;
        const qint64 from = std::max(qint64(0), out.fileSize - kTailBytes);
        if (!file.read(from, tailStart - from, more))
            return std::nullopt;
        tail.prepend(more);
        tailStart = from;
        end = findEnd(tail);
    }
    if (end < 0)
        return std::nullopt;
    const char* e = tail.constData() + end;
    const qint64 endOffset = tailStart + end;
    const quint16 disk = u16(e + 4), dirDisk = u16(e + 6), onDisk = u16(e + 8), count = u16(e + 10);
    const qint64 dirSize = u32(e + 12), dirOffset = u32(e + 16);
    if (disk != 0 || dirDisk != 0 || onDisk != count || count == 0xffff || dirSize == 0xffffffff ||
        dirOffset == 0xffffffff || dirOffset + dirSize != endOffset)
        return std::nullopt;
    if (end >= 20 && std::memcmp(e - 20, "PK\6\7", 4) == 0)
        return std::nullopt; // a zip64 locator
    if (qint64(count) * kDirEntryBytes > dirSize)
        return std::nullopt;

    QByteArray dir;
    if (dirOffset >= tailStart) {
        dir = tail.mid(qsizetype(dirOffset - tailStart), qsizetype(dirSize));
    } else {
        if (!file.read(dirOffset, tailStart - dirOffset, dir))
            return std::nullopt;
        dir += tail.left(qsizetype(end));
    }
    QVector<Entry> entries;
    entries.reserve(count);
    QSet<QByteArray> names;
    names.reserve(count);
    qint64 at = 0;
    for (quint16 i = 0; i < count; ++i) {
        if (dirSize - at < kDirEntryBytes)
            return std::nullopt;
        const char* p = dir.constData() + at;
        if (std::memcmp(p, "PK\1\2", 4) != 0)
            return std::nullopt;
        Entry en;
        const quint16 madeBy = u16(p + 4);
        en.versionNeeded = u16(p + 6);
        en.flags = u16(p + 8);
        en.member.method = u16(p + 10);
        en.dosTime = u32(p + 12);
        en.crc = u32(p + 16);
        en.member.compressedSize = u32(p + 20);
        en.member.size = u32(p + 24);
        const qint64 nameLen = u16(p + 28), extraLen = u16(p + 30), commentLen = u16(p + 32);
        const quint16 startDisk = u16(p + 34);
        en.member.attributes = u32(p + 38);
        en.localOffset = u32(p + 42);
        en.member.opsys = quint8(madeBy >> 8);
        en.member.hasAttributes = true;
        en.member.encrypted = (en.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
        const qint64 whole = kDirEntryBytes + nameLen + extraLen + commentLen;
        if (whole > dirSize - at || startDisk != 0 || en.member.compressedSize == 0xffffffff ||
            en.member.size == 0xffffffff || en.localOffset == 0xffffffff || en.member.method == 99)
            return std::nullopt;
        en.member.rawName = QByteArray(p + kDirEntryBytes, qsizetype(nameLen));
        if (en.member.rawName.contains('\0') || !plainExtra(p + kDirEntryBytes + nameLen, extraLen))
            return std::nullopt;
        if ((en.flags & kFlagUtf8) && (!validUtf8(en.member.rawName) ||
                                       !validUtf8(QByteArray::fromRawData(
                                           p + kDirEntryBytes + nameLen + extraLen, qsizetype(commentLen)))))
            return std::nullopt;
        // A member's data lies before the directory; libzip judges any other layout.
        if (en.localOffset + kLocalHeaderBytes + nameLen + qint64(en.member.compressedSize) > dirOffset)
            return std::nullopt;
        if (names.contains(en.member.rawName))
            return std::nullopt;
        names.insert(en.member.rawName);
        at += whole;
        entries.push_back(en);
    }
    if (at != dirSize)
        return std::nullopt;
    out.members.reserve(entries.size());
    for (const Entry& en : entries)
        out.members.push_back(en.member);

    if (!member || !*member)
        return out;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (qstricmp(entries[i].member.rawName.constData(), member) == 0) {
            out.found = i;
            break;
        }
    if (out.found < 0)
        return out;
    const Entry& en = entries[out.found];
    const PackageMember& m = en.member;
    if (MemberIsFolder(path, m))
        return out; // the caller sees a folder; nothing to read
    if (m.encrypted || (m.method != ZIP_CM_STORE && m.method != ZIP_CM_DEFLATE) ||
        m.size > quint64(maxBytes) || (m.method == ZIP_CM_STORE && m.size != m.compressedSize))
        return std::nullopt;

    // The local header must agree with the directory, as libzip's consistency check demands.
    const qint64 nameLen = m.rawName.size();
    const qint64 room = dirOffset - en.localOffset;
    QByteArray local;
    if (en.localOffset >= tailStart) {
        // A small member just before the directory came with the first read.
        local = tail.mid(qsizetype(en.localOffset - tailStart), qsizetype(room));
    } else if (!file.read(
                   en.localOffset,
                   std::min(room, kLocalHeaderBytes + nameLen + kLocalExtraGuess + qint64(m.compressedSize)),
                   local)) {
        return std::nullopt;
    }
    const char* h = local.constData();
    if (std::memcmp(h, "PK\3\4", 4) != 0 || u16(h + 4) > en.versionNeeded || u16(h + 6) != en.flags ||
        u16(h + 8) != m.method || u32(h + 10) != en.dosTime || u16(h + 26) != nameLen ||
        std::memcmp(h + kLocalHeaderBytes, m.rawName.constData(), size_t(nameLen)) != 0)
        return std::nullopt;
    const bool sizesHere = u32(h + 14) == en.crc && u32(h + 18) == m.compressedSize && u32(h + 22) == m.size;
    const bool sizesLater =
        (en.flags & kFlagDataDescriptor) && u32(h + 14) == 0 && u32(h + 18) == 0 && u32(h + 22) == 0;
    if (!sizesHere && !sizesLater)
        return std::nullopt;
    const qint64 localExtra = u16(h + 28);
    const qint64 dataAt = kLocalHeaderBytes + nameLen + localExtra;
    if (dataAt + qint64(m.compressedSize) > room)
        return std::nullopt;
    if (dataAt + qint64(m.compressedSize) > local.size()) {
        QByteArray rest;
        if (!file.read(en.localOffset + local.size(), dataAt + qint64(m.compressedSize) - local.size(), rest))
            return std::nullopt;
        local += rest;
    }
    if (!plainExtra(local.constData() + kLocalHeaderBytes + nameLen, localExtra))
        return std::nullopt;
    const QByteArray packed = local.mid(qsizetype(dataAt), qsizetype(m.compressedSize));
    if (m.method == ZIP_CM_STORE)
        out.data = packed;
    else if (!inflateExactly(packed, m.size, out.data))
        return std::nullopt;
    if (crc32(0, reinterpret_cast<const Bytef*>(out.data.constData()), uInt(out.data.size())) != en.crc)
        return std::nullopt;
    return out;
}

} // namespace dw
