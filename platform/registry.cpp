/*
 * Stores settings in the manner of the Windows registry, as one .reg text file for each root. A
 * hive is read by load() and parse() when first asked for, held in memory and written back whole
 * by serialize() and save(). Keys and values sit in vectors in file order, with case-folded
 * indexes pointing to their slots; deleting empties a slot and compact() closes the gaps. RegKey
 * handles hold a path, look their key up on every call and write a changed hive on flush(),
 * close() or destruction. A handle must not outlive its Registry.
 */
#include "platform/registry.h"

#include "platform/env.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/textcodec.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

namespace dw {

namespace {

// A hive of the settings of one program is small; more than this is not a hive of ours.
constexpr qint64 kMaxHiveBytes = qint64(256) * 1024 * 1024;

// serialize() writes this line and parse() demands it, so importFile() has to put it before each
// part it cuts out.
const char* const kHeader = "Windows Registry Editor Version 5.00";

// A static inside a function is built at the first call, so code that runs during static
// initialization can use it too. The reporter below is held the same way.
std::unique_ptr<Registry>& instancePtr() {
    static std::unique_ptr<Registry> p;
    return p;
}

std::function<void(const QString&)>& reporter() {
    static std::function<void(const QString&)> r;
    return r;
}

int rootIndex(RegRoot r) {
    return static_cast<int>(r);
}

// The short name serves twice: as the file name, "HKCU.reg", and as an accepted spelling of the
// root in key lines.
QString fileBase(RegRoot r) {
    switch (r) {
    case RegRoot::LocalMachine:
        return "HKLM";
    case RegRoot::CurrentUser:
        return "HKCU";
    case RegRoot::ClassesRoot:
        return "HKCR";
    }
    return {};
}

bool rootMatches(const QString& word, RegRoot r) {
    return word.compare(Registry::rootName(r), Qt::CaseInsensitive) == 0 ||
           word.compare(fileBase(r), Qt::CaseInsensitive) == 0;
}

// Both indexes are keyed by this form. An entry added or looked up without it would be missed
// whenever the case differs.
QString fold(const QString& s) {
    return s.toCaseFolded();
}

// Qt's UTF-16 decoder passes halves of a pair that stand alone through unchanged.
bool hasLoneSurrogate(const QString& s) {
    // A high half followed by a low half is skipped as one pair; a half in any other position
    // counts as alone, including a high half at the very end.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

// The text of a hive file. A file that claims UTF-16 or UTF-8 by its byte-order mark and is not
// is damaged: reading it with replacement characters would write the damage back at the next save.
bool decodeHive(const QByteArray& bytes, QString& text, QString& error) {
    // The first mark is cut off by hand below, so the decoder is told to keep any further one as a
    // character instead of dropping it; the loop at the end removes them together.
    const auto flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE, flags);
        text = dec.decode(QByteArrayView(bytes).sliced(2));
        // An odd byte count means that the last UTF-16 unit was cut in half.
        if (dec.hasError() || bytes.size() % 2 != 0 || hasLoneSurrogate(text)) {
            error = "the file is not valid UTF-16 text";
            return false;
        }
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder dec(QStringDecoder::Utf8, flags);
        text = dec.decode(QByteArrayView(bytes).sliced(3));
        if (dec.hasError()) {
            error = "the file is not valid UTF-8 text";
            return false;
        }
    } else {
        text = DecodeText(bytes);
    }
    // More than one mark can stand at the start. Left in place, they would keep the first line
    // from matching the header, and the whole file would be refused.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    text.remove(0, marks);
    return true;
}

// Covers just the two characters that readQuoted() treats specially. Line breaks in a value's text
// are not escaped here; needsHexForm() sends such text to the hex form.
QString escapeString(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    for (const QChar c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// Reads a quoted string starting at s[i] == '"'; leaves i after the closing quote.
bool readQuoted(const QString& s, qsizetype& i, QString& out) {
    // False means no opening or no closing quote; in the second case i stands at the end and out
    // holds what was read. Callers check i afterwards for text behind the quote.
    if (i >= s.size() || s[i] != '"')
        return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        const QChar c = s[i];
        // The character after a backslash is taken as it is, whatever it is: `"C:\\dir"` gives
        // `C:\dir`, and `\n` gives the letter n, not a line break.
        if (c == '\\' && i + 1 < s.size()) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        if (c == '"') {
            ++i;
            return true;
        }
        out += c;
        ++i;
    }
    return false;
}

// A string that a quoted value in a UTF-8 file would not give back as it is.
bool needsHexForm(const QString& s) {
    // Control characters would break the line or be lost in trimming, and a half pair has no UTF-8
    // form, so these texts are written as UTF-16 bytes instead.
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0xFEFF)
            return true;
    return hasLoneSurrogate(s);
}

// Low byte first, with the terminator counted in: "A" gives 41 00 00 00. stringValue() compares
// against this exact form.
QByteArray utf16Bytes(const QString& s) {
    QByteArray bytes;
    bytes.reserve((s.size() + 1) * 2);
    for (const QChar c : s) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append("\0\0", 2); // the terminating NUL
    return bytes;
}

// Type 3 has the short prefix "hex:", others carry their number in hex, such as "hex(7):". The
// bytes go on one line without continuations, lower case and two digits each.
QString hexForm(quint32 type, const QByteArray& bytes) {
    static const char digits[] = "0123456789abcdef";
    QString out = type == 3 ? QString("hex:") : QString("hex(%1):").arg(type, 0, 16);
    out.reserve(out.size() + bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ',';
        const uchar b = uchar(bytes[i]);
        out += QChar(digits[b >> 4]);
        out += QChar(digits[b & 15]);
    }
    return out;
}

// "hex:01,02" or "hex(N):01,02" with the continuation lines already joined. Every byte is one or two
// hex digits; anything else (an empty byte, a key header swallowed by a stray continuation) is not
// a value we understand.
bool parseHexValue(const QString& data, quint32& type, QByteArray& bytes) {
    // The caller has made sure that data holds a colon; the slicing below relies on it.
    const qsizetype colon = data.indexOf(':');
    const QString kind = data.left(colon);
    if (kind.compare("hex", Qt::CaseInsensitive) == 0) {
        type = 3;
    } else {
        // Between "hex(" and ")" stand one to eight hex digits, the width of a quint32: 4 + 1 + 1
        // = 6 characters at least and 4 + 8 + 1 = 13 at most.
        if (kind.size() < 6 || kind.size() > 13 || !kind.endsWith(')') ||
            !kind.startsWith("hex(", Qt::CaseInsensitive))
            return false;
        bool ok = false;
        type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        // toUInt() takes a leading sign or blank, which is not part of this notation, so the first
        // character is checked separately.
        if (!ok || kind[4] == '+' || kind[4] == '-' || kind[4].isSpace())
            return false;
    }
    bytes.clear();
    const QStringView body = QStringView(data).sliced(colon + 1).trimmed();
    // No bytes at all is a valid value; an empty part between two commas is not.
    if (body.isEmpty())
        return true;
    bytes.reserve(body.size() / 3 + 1);
    for (const QStringView part : body.tokenize(u',')) {
        const QStringView p = part.trimmed();
        if (p.isEmpty() || p.size() > 2)
            return false;
        int v = 0;
        for (const QChar c : p) {
            // isDigit() is also true for digits of other scripts, hence the limit to ASCII. -1
            // marks a character that is no hex digit. For "1f" the sum runs 1, then 1 * 16 + 15 =
            // 31.
            const int d = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                          : (c >= 'a' && c <= 'f')          ? c.unicode() - 'a' + 10
                          : (c >= 'A' && c <= 'F')          ? c.unicode() - 'A' + 10
                                                            : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        bytes.append(char(v));
    }
    return true;
}

// The text of hex(1) bytes, one character for each UTF-16 unit.
QString decodeUtf16(const QByteArray& bytes) {
    // ConvertInitialBom keeps a mark at the start of the value as a character. An odd last byte is
    // left out of the text: of 5 bytes, 4 are decoded.
    QStringDecoder dec(QStringDecoder::Utf16LE,
                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Halves of a pair that stand alone pass through: a path whose bytes are no UTF-8 is held in
    // them (see DecodePathBytes) and must come back as it was stored.
    return dec.decode(QByteArrayView(bytes).first(bytes.size() & ~qsizetype(1)));
}

// A REG_SZ is read up to its first NUL, as Windows programs read it; bytes that this text would
// not give back are kept to be written back unchanged.
RegValue stringValue(const QString& name, const QString& full, const QByteArray* hexBytes) {
    RegValue v;
    v.name = name;
    v.type = RegType::String;
    const qsizetype nul = full.indexOf(QChar(0));
    v.text = nul < 0 ? full : full.left(nul);
    // raw stays empty when the text alone reproduces the bytes. For 41 00 00 00 00 00 the text is
    // "A", which would give back 41 00 00 00, so the six bytes are kept in raw. Bytes without a
    // terminator are kept for the same reason.
    if (hexBytes) {
        if (utf16Bytes(v.text) != *hexBytes)
            v.raw = hexForm(1, *hexBytes);
    } else if (nul >= 0) {
        v.raw = hexForm(1, utf16Bytes(full));
    }
    return v;
}

// Names are left out, as put() has already matched them. raw counts for strings too: writing the
// same text over a value with kept bytes is a change, and drops those bytes.
bool sameValue(const RegValue& a, const RegValue& b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case RegType::String:
        return a.text == b.text && a.raw == b.raw;
    case RegType::Dword:
        return a.dword == b.dword;
    case RegType::Other:
        return a.raw == b.raw;
    }
    return false;
}

} // namespace

// Drops leading, trailing and doubled backslashes: "\Software\\App\" becomes "Software\App". An
// empty result stands for the root itself. The case is left alone; fold() handles that for the
// index.
QString NormalizeKeyPath(const QString& path) {
    const QStringList parts = path.split('\\', Qt::SkipEmptyParts);
    return parts.join('\\');
}

// ---------------------------------------------------------------------------------------------

RegValue* Registry::Key::find(const QString& name) {
    // The index points only to filled slots, so the optional can be read unchecked. The pointer
    // holds until a value is added or removed, since the vector may then move.
    const auto it = index.constFind(fold(name));
    return it == index.cend() ? nullptr : &*values[size_t(*it)];
}

// Returns whether anything changed, which callers use to decide if the hive needs saving.
bool Registry::Key::put(RegValue v) {
    if (RegValue* old = find(v.name)) {
        if (sameValue(*old, v))
            return false;
        // The name keeps the spelling it was first stored with, whatever case the caller used.
        v.name = old->name;
        *old = std::move(v);
        return true;
    }
    index.insert(fold(v.name), qsizetype(values.size()));
    values.emplace_back(std::move(v));
    return true;
}

bool Registry::Key::remove(const QString& name) {
    const auto it = index.find(fold(name));
    if (it == index.end())
        return false;
    // The slot is emptied, not erased: erasing would shift the later values and make their index
    // entries wrong.
    values[size_t(*it)].reset();
    index.erase(it);
    // Compacting waits until the holes outnumber the live values, so its cost is spread over many
    // removals. Of 30 values, the 17th removal triggers it: 17 holes against 13 left.
    if (++holes > 16 && holes > index.size())
        compact();
    return true;
}

// Keeps the order of the values, so a saved file does not get reshuffled. Slots change, so
// pointers from find() are no longer valid afterwards.
void Registry::Key::compact() {
    std::vector<std::optional<RegValue>> kept;
    kept.reserve(size_t(index.size()));
    index.clear();
    for (auto& v : values)
        if (v) {
            index.insert(fold(v->name), qsizetype(kept.size()));
            kept.push_back(std::move(v));
        }
    values = std::move(kept);
    holes = 0;
}

// ---------------------------------------------------------------------------------------------

RegKey::RegKey(Registry* registry, RegRoot root, QString path)
    : registry_(registry), root_(root), path_(std::move(path)) {}

RegKey::~RegKey() {
    if (!open_)
        return;
    // An exception must not leave a destructor, so an Error from saving is reported here. Callers
    // that want to handle it themselves call close() first.
    try {
        flush();
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

// A missing key, a missing value and a value of another type all give nullopt, so the caller
// cannot tell them apart here; valueType() can separate the last case.
std::optional<QString> RegKey::readString(const QString& name) const {
    Registry::Key* k = registry_->findKey(registry_->hive(root_), path_);
    const RegValue* v = k ? k->find(name) : nullptr;
    return v && v->type == RegType::String ? std::optional<QString>(v->text) : std::nullopt;
}

std::optional<quint32> RegKey::readDword(const QString& name) const {
    Registry::Key* k = registry_->findKey(registry_->hive(root_), path_);
    const RegValue* v = k ? k->find(name) : nullptr;
    return v && v->type == RegType::Dword ? std::optional<quint32>(v->dword) : std::nullopt;
}

std::optional<RegType> RegKey::valueType(const QString& name) const {
    Registry::Key* k = registry_->findKey(registry_->hive(root_), path_);
    const RegValue* v = k ? k->find(name) : nullptr;
    return v ? std::optional<RegType>(v->type) : std::nullopt;
}

bool RegKey::valueExists(const QString& name) const {
    return valueType(name).has_value();
}

void RegKey::writeString(const QString& name, const QString& value) {
    Registry::Hive& h = registry_->hive(root_);
    // createKey() brings the key back if it was deleted while this handle was open. The empty raw
    // field discards bytes kept from the file. Nothing reaches the disk before flush().
    if (registry_->createKey(h, path_).put(RegValue{name, RegType::String, value, 0, {}}))
        h.dirty = true;
}

void RegKey::writeDword(const QString& name, quint32 value) {
    Registry::Hive& h = registry_->hive(root_);
    if (registry_->createKey(h, path_).put(RegValue{name, RegType::Dword, {}, value, {}}))
        h.dirty = true;
}

bool RegKey::deleteValue(const QString& name) {
    Registry::Hive& h = registry_->hive(root_);
    // Uses findKey(), not createKey(), so that deleting from a key that is gone does not create it
    // again.
    Registry::Key* k = registry_->findKey(h, path_);
    if (!k || !k->remove(name))
        return false;
    h.dirty = true;
    return true;
}

void RegKey::flush() {
    // The mark belongs to the whole hive, so this also writes changes made through other handles
    // on the same root.
    if (registry_->hive(root_).dirty)
        registry_->save(root_);
}

void RegKey::close() {
    // Cleared before the save: if flush() throws, the caller gets the error, and the destructor
    // neither tries again nor reports it a second time.
    open_ = false;
    flush();
}

// ---------------------------------------------------------------------------------------------

Registry::Registry(QString folder) : folder_(std::move(folder)) {}

Registry::~Registry() = default;

QString Registry::defaultFolder() {
    // A folder named in the environment takes precedence over the one in the user's configuration.
    const QString fromEnv = env::value(env::Registry);
    if (!fromEnv.isEmpty())
        return fromEnv;
    return env::configHome() + "/driftwall/registry";
}

Registry& Registry::instance() {
    auto& p = instancePtr();
    if (!p)
        p = std::make_unique<Registry>(defaultFolder());
    return *p;
}

void Registry::resetInstance() {
    // References from instance() and RegKeys opened through it become invalid here. The next
    // instance() call works out the folder anew and reads the files again.
    instancePtr().reset();
}

void Registry::setProblemReporter(std::function<void(const QString&)> r) {
    reporter() = std::move(r);
}

QString Registry::rootName(RegRoot root) {
    switch (root) {
    case RegRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return {};
}

QString Registry::hiveFile(RegRoot root) const {
    return folder_ + '/' + fileBase(root) + ".reg";
}

Registry::Hive& Registry::hive(RegRoot root) {
    // Loading is put off to the first access, so a root that is not used is not read. load() can
    // throw, and then a later call tries again.
    Hive& h = hives_[rootIndex(root)];
    if (!h.loaded)
        load(root, h);
    return h;
}

// The path must be normalized already; it is only folded here. Slots are left empty, so a caller
// that goes on using the hive for long runs compact() afterwards.
void Registry::removeTree(Hive& h, const QString& path) {
    const QString key = fold(path);
    auto drop = [&h](std::map<QString, qsizetype>::iterator it) {
        h.keys[size_t(it->second)].reset();
        return h.index.erase(it);
    };
    if (key.isEmpty()) { // the root: everything
        h.keys.clear();
        h.index.clear();
        return;
    }
    if (const auto it = h.index.find(key); it != h.index.end())
        drop(it);
    // The backslash keeps neighbours out: removing "A\B" takes "A\B\C" but not "A\BC". Searching
    // anew is needed because names such as "A\B x" sort between a key and its subkeys.
    const QString below = key + '\\';
    for (auto it = h.index.lower_bound(below); it != h.index.end() && it->first.startsWith(below);)
        it = drop(it);
}

// Closes the gaps in the list of keys and in their values, then rebuilds the index, since the
// slots have moved. Pointers to a Key taken before are invalid afterwards.
void Registry::compact(Hive& h) {
    std::vector<std::optional<Key>> kept;
    kept.reserve(h.index.size());
    for (auto& k : h.keys)
        if (k) {
            if (k->holes > 0)
                k->compact();
            kept.push_back(std::move(k));
        }
    h.keys = std::move(kept);
    h.index.clear();
    for (size_t i = 0; i < h.keys.size(); ++i)
        h.index.emplace(fold(h.keys[i]->path), qsizetype(i));
}

void Registry::load(RegRoot root, Hive& h) {
    // Set before any work: a reporter that reads the registry while the problem is being told then
    // gets the empty hive instead of starting the load again.
    h.loaded = true;
    const QString file = hiveFile(root);
    QFile f(file);
    if (!f.exists())
        return;
    QString error;
    QByteArray bytes;
    try {
        bytes = ReadRegularFile(file, kMaxHiveBytes, "a settings file");
    } catch (const Error& e) {
        error = e.text();
    }
    // Reading and parsing problems share one path from here on, with error holding the reason for
    // the message.
    if (error.isEmpty() && parse(bytes, root, h, error))
        return;
    h.keys.clear();
    h.index.clear();
    // Keep the unreadable file for the user instead of overwriting it at the next save.
    QString aside = file + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    // Two failures within the same second would give the same name, so a number is added, "-2"
    // first, until the name is free.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = file + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + '-' +
                QString::number(n);
    const bool moved = QFile::rename(file, aside);
    const QString text =
        moved ? QString("The settings file \"%1\" could not be read (%2). It was kept as \"%3\"; Driftwall "
                        "goes on with default values for what it held.")
                    .arg(file, error, aside)
              : QString("The settings file \"%1\" could not be read (%2) and could not be set aside.")
                    .arg(file, error);
    // An installed reporter replaces the notice, so the user is not told twice.
    if (reporter())
        reporter()(text);
    else
        Notice(text, ApplicationTitle, MessageIcon::Warning);
    if (!moved) {
        // Never overwrite a file we could not read: every later access tries it again.
        h.loaded = false;
        // With the file set aside, the hive stays loaded and empty and the program goes on. If it
        // could not be moved, the access itself has to fail, or the next save would replace the
        // file.
        raise(text);
    }
}

// Fills `h` from a hive file. Anything not understood fails the whole file, with its line: a hive
// read in part would be written back in part at the next save.
bool Registry::parse(const QByteArray& bytes, RegRoot root, Hive& h, QString& error) {
    h.keys.clear();
    h.index.clear();
    QString text;
    if (!decodeHive(bytes, text, error))
        return false;
    QStringList lines = text.split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);

    Key* current = nullptr;
    bool sawHeader = false;
    // Empties the hive along with setting the error, so no caller sees half a file. Lines are
    // counted from 0 here and from 1 in the message.
    auto fail = [&](qsizetype line, const QString& why) {
        error = QString("line %1: %2").arg(line + 1).arg(why);
        h.keys.clear();
        h.index.clear();
        return false;
    };
    auto keyFor = [&](const QString& path) -> Key* {
        // try_emplace() adds the next free slot only for a new path. A header that occurs again
        // returns to the first key of that name, and the values of both are merged.
        const auto [it, added] = h.index.try_emplace(fold(path), qsizetype(h.keys.size()));
        if (added)
            h.keys.emplace_back(Key{path, {}, {}, 0});
        return &*h.keys[size_t(it->second)];
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Comments and blank lines are skipped and not stored, so they are gone after the next
        // save.
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (!sawHeader) {
            // The first line that is neither blank nor a comment must be a known header; what
            // follows is read the same way for both.
            if (line != kHeader && line != "REGEDIT4")
                return fail(i, "not a registry file");
            sawHeader = true;
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return fail(i, "unterminated key name");
            QString name = line.mid(1, line.size() - 2);
            // "[-root\path]" deletes the key and its subkeys as read so far; a later header can
            // create it again.
            const bool remove = name.startsWith('-');
            if (remove)
                name = name.mid(1);
            const qsizetype slash = name.indexOf('\\');
            const QString rootWord = slash < 0 ? name : name.left(slash);
            if (!rootMatches(rootWord, root))
                return fail(i, "key of another root: " + rootWord);
            const QString path = NormalizeKeyPath(slash < 0 ? QString() : name.mid(slash + 1));
            if (remove) {
                removeTree(h, path);
                // The key that current points to may just have been deleted. With nullptr, a value
                // line under a deleting header is refused as standing outside a key.
                current = nullptr;
            } else {
                current = keyFor(path);
            }
            continue;
        }
        if (!current)
            return fail(i, "value outside a key");
        QString name;
        qsizetype pos = 0;
        // "@" stands for the unnamed value of a key. It is stored under the empty name, and
        // serialize() turns it back into "@".
        if (line.startsWith('@')) {
            pos = 1;
        } else if (!readQuoted(line, pos, name)) {
            return fail(i, "bad value name");
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != '=')
            return fail(i, "missing '='");
        ++pos;
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        QString data = line.mid(pos);
        // A bare minus deletes the value. A name that was not there is no error, since the result
        // of remove() is ignored.
        if (data == "-") {
            current->remove(name);
            continue;
        }
        RegValue v;
        v.name = name;
        if (data.startsWith('"')) {
            qsizetype q = 0;
            QString full;
            // q must have reached the end: text behind the closing quote fails the file instead of
            // being dropped without a word.
            if (!readQuoted(data, q, full) || q != data.size())
                return fail(i, "bad string value");
            v = stringValue(name, full, nullptr);
        } else if (data.startsWith("dword:", Qt::CaseInsensitive)) {
            bool ok = false;
            const QString hex = data.mid(6);
            v.dword = hex.toUInt(&ok, 16);
            // Up to eight digits are taken, with or without leading zeros: "dword:1f" and
            // "dword:0000001f" are both 31.
            if (!ok || hex.isEmpty() || hex.size() > 8)
                return fail(i, "bad dword value");
            v.type = RegType::Dword;
        } else if (data.startsWith("hex", Qt::CaseInsensitive) && data.contains(':')) {
            // i moves on while continuation lines are joined; errors name the line where the value
            // began.
            const qsizetype first = i;
            // A closing backslash joins the next line without its indentation: "hex:01,\" and "
            // 02" become "hex:01,02". Moving i along keeps the outer loop from reading the joined
            // lines again.
            while (data.endsWith('\\')) {
                if (i + 1 >= lines.size())
                    return fail(first, "the file ends inside this value");
                data.chop(1);
                data += lines[++i].trimmed();
            }
            quint32 type = 0;
            QByteArray bytes;
            if (!parseHexValue(data, type, bytes))
                return fail(first, "bad hex value");
            // Type 1 becomes a normal string. The others keep their type and bytes in a uniform
            // spelling: "hex(7):1,A" is held as "hex(7):01,0a". That includes type 4, which
            // readDword() therefore does not return.
            if (type == 1) {
                v = stringValue(name, decodeUtf16(bytes), &bytes);
            } else {
                v.type = RegType::Other;
                v.raw = hexForm(type, bytes);
            }
        } else {
            return fail(i, "unknown value type");
        }
        // For a value given twice, the later data wins while the first spelling of the name and
        // its place stay.
        current->put(std::move(v));
    }
    // An empty or blank file is an empty hive. One with nothing but comments lacks the header and
    // is refused.
    if (!sawHeader && !text.trimmed().isEmpty())
        return fail(0, "not a registry file");
    // Deleting lines leave holes behind; closing them here means that callers find no empty slots
    // in a fresh hive.
    compact(h);
    return true;
}

QByteArray Registry::serialize(const Hive& h, RegRoot root) const {
    QString out = QString(kHeader) + "\r\n\r\n";
    // The order of the slots is the order in the file, so an unchanged key stays in its place from
    // save to save.
    for (const auto& k : h.keys) {
        if (!k)
            continue;
        out += '[' + rootName(root) + (k->path.isEmpty() ? QString() : '\\' + k->path) + "]\r\n";
        for (const auto& v : k->values) {
            if (!v)
                continue;
            out += v->name.isEmpty() ? QString("@") : '"' + escapeString(v->name) + '"';
            out += '=';
            switch (v->type) {
            // Kept bytes come first, because the text alone would lose part of them. Next is text
            // that a quoted line cannot carry, and last the plain quoted form.
            case RegType::String:
                if (!v->raw.isEmpty())
                    out += v->raw;
                else if (needsHexForm(v->text))
                    out += hexForm(1, utf16Bytes(v->text));
                else
                    out += '"' + escapeString(v->text) + '"';
                break;
            case RegType::Dword:
                // Padded to eight digits, so 31 is written as "dword:0000001f".
                out += QString::asprintf("dword:%08x", v->dword);
                break;
            case RegType::Other:
                out += v->raw;
                break;
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    // Written as UTF-8 without a mark, whatever encoding the file was read in.
    return out.toUtf8();
}

void Registry::save(RegRoot root) {
    Hive& h = hive(root);
    ForceDirectories(folder_);
    WriteFileAtomic(hiveFile(root), serialize(h, root));
    // Cleared after the write: if it throws, the hive stays marked and a later flush() tries
    // again.
    h.dirty = false;
}

Registry::Key* Registry::findKey(Hive& h, const QString& path) {
    // Finds stored keys only; a parent that exists just through its subkeys gives nullptr. The
    // pointer holds until keys are added or the hive is compacted.
    const auto it = h.index.find(fold(NormalizeKeyPath(path)));
    return it == h.index.end() ? nullptr : &*h.keys[size_t(it->second)];
}

Registry::Key& Registry::createKey(Hive& h, const QString& path) {
    const QString norm = NormalizeKeyPath(path);
    // One lookup both finds and adds. Parents are not stored along with the key; keyExists()
    // infers them. The reference returned is invalid once another key is added.
    const auto [it, added] = h.index.try_emplace(fold(norm), qsizetype(h.keys.size()));
    if (added) {
        h.keys.emplace_back(Key{norm, {}, {}, 0});
        h.dirty = true;
    }
    return *h.keys[size_t(it->second)];
}

bool Registry::keyExists(RegRoot root, const QString& path) {
    Hive& h = hive(root);
    // With just "A\B\C" stored, "A\B" and "A" count as existing too, although findKey() does not
    // return them.
    const QString key = fold(NormalizeKeyPath(path));
    if (h.index.count(key))
        return true;
    // A parent of a stored key exists too; the sorted index keeps the subkeys right after it.
    const QString below = key + '\\';
    const auto it = h.index.lower_bound(below);
    return it != h.index.end() && it->first.startsWith(below);
}

std::unique_ptr<RegKey> Registry::openKey(RegRoot root, const QString& path, bool create) {
    const QString norm = NormalizeKeyPath(path);
    // Creates the key in memory and marks the hive; the file is written when the handle is
    // flushed, closed or destroyed. An implied parent can be opened without create, and its reads
    // give nullopt until something is written.
    if (create)
        createKey(hive(root), norm);
    else if (!keyExists(root, norm))
        return nullptr;
    return std::make_unique<RegKey>(this, root, norm);
}

bool Registry::deleteKey(RegRoot root, const QString& path) {
    Hive& h = hive(root);
    const size_t before = h.index.size();
    removeTree(h, NormalizeKeyPath(path));
    // The count tells whether anything was removed. This also gives true for an implied parent,
    // whose subkeys go with it.
    if (h.index.size() == before)
        return false;
    // Compacting before the save means that both the file and memory are without gaps. The save is
    // immediate and takes along other pending changes of this root.
    compact(h);
    save(root);
    return true;
}

void Registry::importFile(const QString& file) {
    // Importing adds what is not there yet; a key or value already stored keeps its content. Roots
    // are handled one after the other, each parsed, merged and saved before the next is taken up.
    const QByteArray bytes = ReadWholeFile(file);
    QString text, error;
    if (!decodeHive(bytes, text, error))
        raise(QString("Cannot import \"%1\": %2").arg(file, error));
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser, RegRoot::ClassesRoot}) {
        // Split the export by root: each hive parses only its own keys.
        QString part = QString(kHeader) + "\n";
        // Lines before the first key header belong to no root. They are dropped, the export's own
        // header among them, which the one put in front replaces.
        bool take = false;
        for (const QString& raw : text.split('\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith('[')) {
                QString name = line.mid(1);
                if (name.startsWith('-'))
                    name = name.mid(1);
                // The choice holds until the next key header, so values and their continuation
                // lines follow their key. Removing the bracket covers a header that names just the
                // root, such as "[HKCU]". The minus of a deleting header is skipped before the
                // comparison.
                take = rootMatches(name.section('\\', 0, 0).remove(']'), root);
            }
            if (take)
                part += raw + '\n';
        }
        Hive imported;
        if (!parse(part.toUtf8(), root, imported, error))
            raise(QString("Cannot import \"%1\": %2").arg(file, error));
        // A root that the export does not mention stops here, before its hive is loaded or its
        // file touched.
        if (imported.keys.empty())
            continue;
        Hive& h = hive(root);
        bool changed = false;
        // parse() ends by compacting, so the keys and values here are filled and can be read
        // without a check.
        for (const auto& k : imported.keys) {
            // This has to be asked before createKey(), after which the key is there in either
            // case. A new key without values is a change as well.
            const bool existed = findKey(h, k->path) != nullptr;
            Key& target = createKey(h, k->path);
            changed |= !existed;
            for (const auto& v : k->values)
                if (!target.find(v->name)) {
                    target.put(*v);
                    changed = true;
                }
        }
        // Importing the same file again adds nothing and leaves the hive file unwritten.
        if (changed)
            save(root);
    }
}

} // namespace dw
