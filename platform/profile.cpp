/*
 * Reads and edits INI text as a list of raw lines, so that an edit touches one line and leaves the
 * others as they were. Loading splits the bytes into lines; nothing is parsed until a query. Most
 * lookups and the writes go through locate(), which scans for the section and key and returns line
 * indexes, and keyValue() then takes the line apart. Changes stay in memory until save() writes
 * the whole text.
 */
#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <QFile>

#include <sys/stat.h>

namespace dw {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimmed(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The stored name is decoded before comparing, so a name in UTF-8 and the same name in
// Windows-1252 both match.
bool namesEqual(const QByteArray& stored, const QString& wanted) {
    return DecodeText(stored).compare(wanted, Qt::CaseInsensitive) == 0;
}

// "[name]" gives name; anything else is not a section line.
bool sectionName(const QByteArray& line, QByteArray& name) {
    const QByteArray t = trimmed(line);
    if (!t.startsWith('['))
        return false;
    // A missing bracket is tolerated and text behind the bracket is ignored: "[ Main ] x" and
    // "[Main" both give "Main".
    const qsizetype close = t.indexOf(']');
    name = trimmed(close < 0 ? t.mid(1) : t.mid(1, close - 1));
    return true;
}

// Splits at the first '=', so a value may hold more of them: ` path = "a=b" ` gives key `path` and
// value `a=b`. With an empty key the result is false, though both outputs have been overwritten.
bool keyValue(const QByteArray& line, QByteArray& key, QByteArray& value) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = trimmed(line.left(eq));
    value = trimmed(line.mid(eq + 1));
    // The size check keeps a single quote character from serving as both ends; `""` becomes empty,
    // and quotes inside the value stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return !key.isEmpty();
}

// Takes CR LF, CR and LF as line ends, also mixed in one file. A break at the very end adds no
// empty line, so reading and saving again does not make the file grow.
QVector<QByteArray> splitLines(const QByteArray& bytes) {
    QVector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            lines.push_back(bytes.mid(start, i - start));
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.push_back(bytes.mid(start));
    return lines;
}

} // namespace

IniFile IniFile::fromBytes(const QByteArray& bytes) {
    IniFile f;
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) {
        b.remove(0, 3);
        f.bom_ = true;
    }
    f.lines_ = splitLines(b);
    return f;
}

IniFile IniFile::load(const QString& path, qint64 limit) {
    struct stat st {};
    // When stat fails the result is an empty IniFile, not an error; ReadRegularFile is reached
    // only for a path that exists.
    if (::stat(EncodePath(path).constData(), &st) != 0)
        return {};
    return fromBytes(ReadRegularFile(path, limit, "a settings file"));
}

// The indexes returned count into lines_ and hold until a line is inserted. An index of -1 means
// not found. The scan runs to the end of the section even after a match, because lastKeyLine is
// needed for appending.
IniFile::Located IniFile::locate(const QString& section, const QString& key) const {
    Located loc;
    bool inSection = false;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        QByteArray name;
        if (sectionName(lines_[i], name)) {
            if (inSection)
                break; // only the first section of that name counts
            if (namesEqual(name, section)) {
                inSection = true;
                loc.sectionLine = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        QByteArray k, v;
        if (keyValue(lines_[i], k, v)) {
            loc.lastKeyLine = i;
            // An empty key is how sectionExists() and sectionHasKeys() ask about the section
            // alone. The test on keyLine lets the first of duplicate keys win.
            if (loc.keyLine < 0 && !key.isEmpty() && namesEqual(k, key))
                loc.keyLine = i;
        }
    }
    return loc;
}

bool IniFile::hasValue(const QString& section, const QString& key) const {
    return locate(section, key).keyLine >= 0;
}

QByteArray IniFile::readBytes(const QString& section, const QString& key, const QByteArray& def) const {
    const Located loc = locate(section, key);
    if (loc.keyLine < 0)
        return def;
    QByteArray k, v;
    // The result needs no check: locate() sets keyLine only for lines that keyValue() accepted.
    keyValue(lines_[loc.keyLine], k, v);
    return v;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Located loc = locate(section, key);
    if (loc.keyLine < 0)
        return def;
    QByteArray k, v;
    keyValue(lines_[loc.keyLine], k, v);
    return DecodeText(v);
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 def) const {
    if (!hasValue(section, key))
        return def;
    QString s = QString::fromLatin1(readBytes(section, key));
    bool ok = false;
    qint64 v = 0;
    bool negative = false;
    // The sign is cut off first so that it also works before a hex prefix: "-$10" gives -16. A
    // second sign fails the digit test below, so "--5" gives the default, as do "12abc" and a
    // number too large for 64 bits.
    if (s.startsWith('-') || s.startsWith('+')) {
        negative = s.startsWith('-');
        s = s.mid(1);
    }
    if (s.startsWith('$'))
        v = s.mid(1).toLongLong(&ok, 16);
    else if (s.startsWith("0x", Qt::CaseInsensitive))
        v = s.mid(2).toLongLong(&ok, 16);
    else if (!s.isEmpty() && s[0].isDigit())
        v = s.toLongLong(&ok, 10);
    if (!ok)
        return def;
    return negative ? -v : v;
}

bool IniFile::sectionExists(const QString& section) const {
    return locate(section, {}).sectionLine >= 0;
}

bool IniFile::sectionHasKeys(const QString& section) const {
    return locate(section, {}).lastKeyLine >= 0;
}

// Names come in file order and in their stored spelling; a key that occurs twice is listed twice.
QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    bool inSection = false;
    for (const QByteArray& line : lines_) {
        QByteArray name;
        if (sectionName(line, name)) {
            if (inSection)
                break;
            inSection = namesEqual(name, section);
            continue;
        }
        QByteArray k, v;
        if (inSection && keyValue(line, k, v))
            out << DecodeText(k);
    }
    return out;
}

void IniFile::writeBytes(const QString& section, const QString& key, const QByteArray& value) {
    // A line break would end the line and start whatever follows as a line of its own.
    auto breaks = [](const QByteArray& b) {
        return b.contains('\r') || b.contains('\n');
    };
    if (breaks(value) || breaks(key.toUtf8()) || breaks(section.toUtf8()))
        raise(QString("Cannot write \"%1\" in section \"%2\": the value contains a line break.")
                  .arg(key, section));
    const Located loc = locate(section, key);
    if (loc.keyLine >= 0) {
        const QByteArray& old = lines_[loc.keyLine];
        // The stored spelling of the key survives, the blanks around it and the old value do not:
        // writing 2 as "color" over " Color = 1" leaves "Color=2".
        lines_[loc.keyLine] = trimmed(old.left(old.indexOf('='))) + '=' + value;
        return;
    }
    const QByteArray line = key.toUtf8() + '=' + value;
    if (loc.sectionLine >= 0) {
        // The new line goes behind the last key, not to the end of the section, so blank lines
        // that set off the next section stay where they are.
        const qsizetype after = loc.lastKeyLine >= 0 ? loc.lastKeyLine : loc.sectionLine;
        lines_.insert(after + 1, line);
        return;
    }
    lines_.push_back('[' + section.toUtf8() + ']');
    lines_.push_back(line);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeBytes(section, key, value.toUtf8());
}

QByteArray IniFile::toBytes() const {
    // The mark goes back as it came: dropped, a second one behind it would take its place.
    QByteArray out = bom_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const QByteArray& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void IniFile::save(const QString& path) const {
    WriteFileAtomic(path, toBytes());
}

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file) {
    return IniFile::load(file).readString(section, key, def);
}

qint64 GetPrivateProfileInt(const QString& section, const QString& key, qint64 def, const QString& file) {
    return IniFile::load(file).readInteger(section, key, def);
}

void WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file) {
    // If loading throws, nothing is written and the file stays as it is.
    IniFile ini = IniFile::load(file);
    ini.writeString(section, key, value);
    ini.save(file);
}

} // namespace dw
