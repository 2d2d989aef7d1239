#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace dw {

// An INI (profile) file with the Windows profile rules: section and key names match without regard
// to case, blanks around a value are dropped, one matching pair of quotes is stripped, the first of
// duplicate sections or keys wins, a missing file, section or key gives the caller's default.
// Values are kept as bytes; writes keep every other line as it was and end each line with CR LF.
inline constexpr qint64 kMaxIniBytes = qint64(4) * 1024 * 1024;

class IniFile {
public:
    IniFile() = default;

    // A missing file reads as empty, as the profile functions do. Anything but a regular file of at
    // most `limit` bytes (a FIFO, a device, a folder) throws Error, and is never waited on.
    static IniFile load(const QString& path, qint64 limit = kMaxIniBytes);
    static IniFile fromBytes(const QByteArray& bytes);

    bool hasValue(const QString& section, const QString& key) const;
    QByteArray readBytes(const QString& section, const QString& key, const QByteArray& def = {}) const;
    // Decoded as UTF-8 when valid, else as Windows-1252.
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal with an optional sign, or hexadecimal with "$" or "0x"; anything else gives `def`.
    qint64 readInteger(const QString& section, const QString& key, qint64 def) const;
    bool sectionExists(const QString& section) const;
    bool sectionHasKeys(const QString& section) const;
    QStringList keys(const QString& section) const;

    // A section, key or value with CR or LF is refused (Error): it would inject lines.
    void writeBytes(const QString& section, const QString& key, const QByteArray& value);
    void writeString(const QString& section, const QString& key, const QString& value);

    QByteArray toBytes() const;
    // Replaces the file atomically; throws Error.
    void save(const QString& path) const;

private:
    struct Located {
        qsizetype sectionLine = -1; // index of the "[section]" line
        qsizetype keyLine = -1;     // index of the "key=value" line
        qsizetype lastKeyLine = -1; // last key line of the section, for appending
    };
    Located locate(const QString& section, const QString& key) const;

    QVector<QByteArray> lines_;
    bool bom_ = false; // the file began with a UTF-8 byte-order mark
};

// The Windows-style profile calls, each reading or rewriting the whole file.
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file);
qint64 GetPrivateProfileInt(const QString& section, const QString& key, qint64 def, const QString& file);
void WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file);

} // namespace dw
