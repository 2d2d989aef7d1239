/*
 * Makes, reads and damages zip archives for the theme tests. Well-formed archives are built in
 * memory through libzip; the edits then patch header bytes directly, so that headers can
 * contradict the data. Those edits follow the local headers from byte 0 and the directory from the
 * offset in the end record, which must be the last 22 bytes. The overlapping archive is put
 * together field by field instead. The remaining helpers write files, list folder trees and
 * produce repeatable random bytes.
 */
#include "tests/themes/packagefixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace dw::test {

namespace {

// Bytes are read as unsigned, since a plain char of 0x80 or more could sign-extend into the higher
// bytes. The caller must make sure that four bytes exist at `at`.
quint32 le32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}
void put32(QByteArray& b, qsizetype at, quint32 v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = char((v >> (8 * k)) & 0xff);
}
void put16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

// The end record is 22 bytes long when the archive comment is empty, so its place follows from the
// size. A comment would move it, and the signature test then throws.
qsizetype eocdAt(const QByteArray& zip) {
    const qsizetype at = zip.size() - 22;
    if (at < 0 || le32(zip, at) != 0x06054b50)
        throw std::runtime_error("archive has a comment or is not a zip");
    return at;
}

// Bitwise CRC-32 as zip uses it. 0u - (c & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch. Empty data gives 0.
quint32 crc32(const QByteArray& data) {
    quint32 c = 0xffffffffu;
    for (char ch : data) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Little-endian, low byte first: le(0x21, 2) is the bytes 21 00. `bytes` may be at most 4, as a
// shift by 32 is undefined.
QByteArray le(quint32 v, int bytes) {
    QByteArray b(bytes, '\0');
    for (int k = 0; k < bytes; ++k)
        b[k] = char((v >> (8 * k)) & 0xff);
    return b;
}

// The fixed part is 30 bytes. Method 0 means stored, hence the same size twice; date 0x21 is 1
// January 1980, month 1 in the bits from 5 up and day 1 below.
QByteArray localHeader(const QByteArray& name, const QByteArray& data) {
    return le(0x04034b50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc32(data), 4) +
           le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(name.size()), 2) +
           le(0, 2) + name;
}

// The fixed part is 46 bytes. `offset` is where the member's local header starts, and the Unix
// mode sits in the upper half of the external attributes.
QByteArray centralHeader(const QByteArray& name, const QByteArray& data, quint32 offset) {
    return le(0x02014b50, 4) + le(0x031e, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) +
           le(crc32(data), 4) + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) +
           le(quint32(name.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
           le(quint32(0100644) << 16, 4) + le(offset, 4) + name;
}

} // namespace

// With 10 bytes of inner data, `b` is 30 + 1 + 10 = 41 bytes and the header of "a" is 31. The data
// of "a" therefore starts at 31, exactly where the directory places the local header of "b", and
// the directory itself starts at 72.
QByteArray MakeOverlappingZip(const QByteArray& innerData) {
    const QByteArray b = localHeader("b", innerData) + innerData;
    const QByteArray a = localHeader("a", b);
    const QByteArray cd = centralHeader("a", b, 0) + centralHeader("b", innerData, quint32(a.size()));
    const quint32 cdOffset = quint32(a.size() + b.size());
    return a + b + cd + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(2, 2) + le(2, 2) +
           le(quint32(cd.size()), 4) + le(cdOffset, 4) + le(0, 2);
}

QByteArray MakeZip(const QVector<Member>& members) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's reference to the source; this extra one keeps the buffer
    // alive to be read afterwards.
    zip_source_keep(buffer);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open_from_source");
    for (const Member& m : members) {
        zip_int64_t idx;
        if (m.kind == Member::Folder) {
            idx = zip_dir_add(za, m.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // libzip does not copy the data and reads it only in zip_close, so `members` must stay
            // unchanged until then.
            zip_source_t* src = zip_source_buffer(za, m.data.constData(), zip_uint64_t(m.data.size()), 0);
            idx = zip_file_add(za, m.name.constData(), src, ZIP_FL_ENC_RAW);
        }
        // Adding a name twice ends here too, as libzip refuses it without the overwrite flag.
        if (idx < 0)
            throw std::runtime_error(std::string("zip_file_add: ") + zip_strerror(za));
        if (m.store)
            zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
        // The member's data is the link target; the link type in the upper 16 bits is what makes
        // it a symbolic link.
        if (m.kind == Member::Symlink)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                             quint32(S_IFLNK | 0777) << 16);
        // Comes after the symbolic link case, so explicit attributes win over it.
        if (m.opsys >= 0)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, zip_uint8_t(m.opsys), m.attributes);
        if (m.encrypt && zip_file_set_encryption(za, zip_uint64_t(idx), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("zip_file_set_encryption");
    }
    if (zip_close(za) != 0)
        throw std::runtime_error(std::string("zip_close: ") + zip_strerror(za));
    // The buffer holds the finished archive only once zip_close has succeeded.
    zip_stat_t st;
    zip_source_stat(buffer, &st);
    QByteArray out(qsizetype(st.size), '\0');
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void WriteZip(const QString& path, const QVector<Member>& members) {
    WriteFileBytes(path, MakeZip(members));
}

QVector<std::pair<QString, QByteArray>> ReadZip(const QString& path) {
    QVector<std::pair<QString, QByteArray>> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za)
        throw std::runtime_error("cannot open " + path.toStdString());
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        // A member that cannot be opened, such as an encrypted one without its password, stays in
        // the list with zero bytes of its declared size.
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out.push_back({QString::fromUtf8(st.name), data});
    }
    zip_discard(za);
    return out;
}

QStringList ZipNames(const QString& path) {
    QStringList names;
    for (const auto& [name, data] : ReadZip(path))
        names << name;
    return names;
}

QByteArray CurrentCfg(const QByteArray& name, const QByteArray& styleLines) {
    return "[Name]\r\nThemeName=" + name + "\r\n[Style]\r\n" + styleLines +
           "\r\n[Files]\r\nstartup=\\index.htm\r\n";
}

namespace {

// Sets a field of `member` in its local header (at `local`) and its directory entry (at `central`).
QByteArray withField(QByteArray zip, const QByteArray& member, int local, int central, quint32 value,
                     int width) {
    auto put = [&](qsizetype at) {
        width == 4 ? put32(zip, at, value) : put16(zip, at, quint16(value));
    };
    // Local headers follow one another from the start. A 9-byte name, no extra field and 50
    // compressed bytes put the next header 30 + 9 + 50 = 89 bytes on. The walk ends at the first
    // other signature.
    qsizetype at = 0;
    while (at + 30 <= zip.size() && le32(zip, at) == 0x04034b50) {
        const quint16 n = le16(zip, at + 26), e = le16(zip, at + 28);
        const quint32 comp = le32(zip, at + 18);
        if (zip.mid(at + 30, n) == member)
            put(at + local);
        at += 30 + n + e + comp;
    }
    const qsizetype eocd = eocdAt(zip);
    // The end record holds the directory's offset at byte 16. Every entry with the name is
    // patched; without a match the archive comes back unchanged.
    at = le32(zip, eocd + 16);
    while (at < eocd && le32(zip, at) == 0x02014b50) {
        const quint16 n = le16(zip, at + 28), e = le16(zip, at + 30), c = le16(zip, at + 32);
        if (zip.mid(at + 46, n) == member)
            put(at + central);
        at += 46 + n + e + c;
    }
    return zip;
}

} // namespace

// Directory fields lie two bytes further than local ones, because an entry starts with an
// additional version field. The compressed size is left alone, so the walk over the local headers
// still works.
QByteArray WithDeclaredSize(QByteArray zip, const QByteArray& member, quint32 size) {
    return withField(std::move(zip), member, 22, 24, size, 4);
}

QByteArray WithCrc(QByteArray zip, const QByteArray& member, quint32 crc) {
    return withField(std::move(zip), member, 14, 16, crc, 4);
}

// The data is not packed anew; only the declared method changes.
QByteArray WithMethod(QByteArray zip, const QByteArray& member, quint16 method) {
    return withField(std::move(zip), member, 8, 10, method, 2);
}

QByteArray WithAliasEntry(QByteArray zip, const QByteArray& member, const QByteArray& alias) {
    const qsizetype eocd = eocdAt(zip);
    qsizetype at = le32(zip, eocd + 16);
    QByteArray copy;
    while (at < eocd && le32(zip, at) == 0x02014b50) {
        const quint16 n = le16(zip, at + 28), e = le16(zip, at + 30), c = le16(zip, at + 32);
        if (zip.mid(at + 46, n) == member) {
            // Only the directory entry is copied. Its offset still leads to the original local
            // header, which keeps the old name.
            copy = zip.mid(at, 46 + n + e + c);
            copy.replace(46, n, alias);
            put16(copy, 28, quint16(alias.size()));
        }
        at += 46 + n + e + c;
    }
    if (copy.isEmpty())
        throw std::runtime_error("no such member");
    // The copy goes between the directory and the end record, which moves back by the copy's size.
    // The directory's start, and so its recorded offset, stays the same.
    zip.insert(eocd, copy);
    const qsizetype newEocd = eocd + copy.size();
    // Both entry counts, for this disk and in total, grow by one, and the directory size by the
    // copy's length.
    put16(zip, newEocd + 8, quint16(le16(zip, newEocd + 8) + 1));
    put16(zip, newEocd + 10, quint16(le16(zip, newEocd + 10) + 1));
    put32(zip, newEocd + 12, le32(zip, newEocd + 12) + quint32(copy.size()));
    return zip;
}

// Links to folders are neither followed nor given a '/'. Names are compared, not contents; sorting
// removes the file system's own order.
QStringList TreeSnapshot(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi = it.fileInfo();
        out << QDir(root).relativeFilePath(p) + (fi.isDir() && !fi.isSymLink() ? "/" : "");
    }
    out.sort();
    return out;
}

QByteArray RandomBytes(qsizetype n, quint32 seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform.
    std::mt19937 gen(seed);
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(gen() & 0xff);
    return out;
}

} // namespace dw::test
