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

const char* const kHeader = "Windows Registry Editor Version 5.00";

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

QString decodeHive(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return DecodeText(bytes);
}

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
    if (i >= s.size() || s[i] != '"')
        return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        const QChar c = s[i];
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

bool isControlText(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20)
            return true;
    return false;
}

// "hex(1):41,00,00,00" holds a REG_SZ as UTF-16LE bytes.
bool decodeHexString(const QString& data, QString& out) {
    const QStringList parts = data.split(',', Qt::SkipEmptyParts);
    QByteArray bytes;
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.trimmed().toUInt(&ok, 16);
        if (!ok || v > 255)
            return false;
        bytes.append(char(v));
    }
    QStringDecoder dec(QStringDecoder::Utf16LE);
    out = dec.decode(bytes);
    while (out.endsWith(QChar(0)))
        out.chop(1);
    return true;
}

QString encodeHexString(const QString& s) {
    QStringList parts;
    auto add = [&](ushort u) {
        parts << QString::asprintf("%02x", u & 0xff) << QString::asprintf("%02x", u >> 8);
    };
    for (const QChar c : s)
        add(c.unicode());
    add(0);
    return "hex(1):" + parts.join(',');
}

} // namespace

QString NormalizeKeyPath(const QString& path) {
    const QStringList parts = path.split('\\', Qt::SkipEmptyParts);
    return parts.join('\\');
}

// ---------------------------------------------------------------------------------------------

RegKey::RegKey(Registry* registry, RegRoot root, QString path)
    : registry_(registry), root_(root), path_(std::move(path)) {}

RegKey::~RegKey() {
    if (!open_)
        return;
    try {
        flush();
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

std::optional<QString> RegKey::readString(const QString& name) const {
    Registry::Key* k = registry_->findKey(registry_->hive(root_), path_);
    if (!k)
        return std::nullopt;
    for (const RegValue& v : k->values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.type == RegType::String ? std::optional<QString>(v.text) : std::nullopt;
    return std::nullopt;
}

std::optional<quint32> RegKey::readDword(const QString& name) const {
    Registry::Key* k = registry_->findKey(registry_->hive(root_), path_);
    if (!k)
        return std::nullopt;
    for (const RegValue& v : k->values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.type == RegType::Dword ? std::optional<quint32>(v.dword) : std::nullopt;
    return std::nullopt;
}

std::optional<RegType> RegKey::valueType(const QString& name) const {
    Registry::Key* k = registry_->findKey(registry_->hive(root_), path_);
    if (k)
        for (const RegValue& v : k->values)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return v.type;
    return std::nullopt;
}

bool RegKey::valueExists(const QString& name) const {
    return valueType(name).has_value();
}

void RegKey::writeString(const QString& name, const QString& value) {
    Registry::Hive& h = registry_->hive(root_);
    Registry::Key& k = registry_->createKey(h, path_);
    for (RegValue& v : k.values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (v.type == RegType::String && v.text == value)
                return;
            v = RegValue{v.name, RegType::String, value, 0, {}};
            h.dirty = true;
            return;
        }
    k.values.push_back(RegValue{name, RegType::String, value, 0, {}});
    h.dirty = true;
}

void RegKey::writeDword(const QString& name, quint32 value) {
    Registry::Hive& h = registry_->hive(root_);
    Registry::Key& k = registry_->createKey(h, path_);
    for (RegValue& v : k.values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (v.type == RegType::Dword && v.dword == value)
                return;
            v = RegValue{v.name, RegType::Dword, {}, value, {}};
            h.dirty = true;
            return;
        }
    k.values.push_back(RegValue{name, RegType::Dword, {}, value, {}});
    h.dirty = true;
}

bool RegKey::deleteValue(const QString& name) {
    Registry::Hive& h = registry_->hive(root_);
    Registry::Key* k = registry_->findKey(h, path_);
    if (!k)
        return false;
    for (qsizetype i = 0; i < k->values.size(); ++i)
        if (k->values[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            k->values.remove(i);
            h.dirty = true;
            return true;
        }
    return false;
}

void RegKey::flush() {
    if (registry_->hive(root_).dirty)
        registry_->save(root_);
}

void RegKey::close() {
    open_ = false;
    flush();
}

// ---------------------------------------------------------------------------------------------

Registry::Registry(QString folder) : folder_(std::move(folder)) {}

Registry::~Registry() = default;

QString Registry::defaultFolder() {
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
    Hive& h = hives_[rootIndex(root)];
    if (!h.loaded)
        load(root, h);
    return h;
}

void Registry::rebuildIndex(Hive& h) {
    h.index.clear();
    for (qsizetype i = 0; i < h.keys.size(); ++i)
        h.index.insert(h.keys[i].path.toLower(), i);
}

void Registry::load(RegRoot root, Hive& h) {
    h.loaded = true;
    const QString file = hiveFile(root);
    QFile f(file);
    if (!f.exists())
        return;
    QString error;
    QByteArray bytes;
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
    } else {
        bytes = f.readAll();
        f.close();
    }
    if (error.isEmpty() && parse(bytes, root, h.keys, error)) {
        rebuildIndex(h);
        return;
    }
    h.keys.clear();
    // Keep the unreadable file for the user instead of overwriting it at the next save.
    QString aside = file + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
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
    if (reporter())
        reporter()(text);
    else
        MessageBox(text, ApplicationTitle, MessageIcon::Warning);
    if (!moved)
        raise(text); // never overwrite a file we could not read
}

bool Registry::parse(const QByteArray& bytes, RegRoot root, QVector<Key>& keys, QString& error) {
    const QString text = decodeHive(bytes);
    QStringList lines = text.split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);

    QHash<QString, qsizetype> index;
    Key* current = nullptr;
    bool sawHeader = false;
    auto fail = [&](qsizetype line, const QString& why) {
        error = QString("line %1: %2").arg(line + 1).arg(why);
        return false;
    };
    auto keyFor = [&](const QString& path) -> Key* {
        const QString lower = path.toLower();
        auto it = index.find(lower);
        if (it != index.end())
            return &keys[*it];
        keys.push_back(Key{path, {}});
        index.insert(lower, keys.size() - 1);
        return &keys.back();
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (!sawHeader) {
            if (line != kHeader && line != "REGEDIT4")
                return fail(i, "not a registry file");
            sawHeader = true;
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return fail(i, "unterminated key name");
            QString name = line.mid(1, line.size() - 2);
            const bool remove = name.startsWith('-');
            if (remove)
                name = name.mid(1);
            const qsizetype slash = name.indexOf('\\');
            const QString rootWord = slash < 0 ? name : name.left(slash);
            if (!rootMatches(rootWord, root))
                return fail(i, "key of another root: " + rootWord);
            const QString path = NormalizeKeyPath(slash < 0 ? QString() : name.mid(slash + 1));
            if (remove) {
                const QString lower = path.toLower();
                QVector<Key> kept;
                for (const Key& k : keys) {
                    const QString kl = k.path.toLower();
                    if (kl != lower && !kl.startsWith(lower + '\\'))
                        kept.push_back(k);
                }
                keys = kept;
                index.clear();
                for (qsizetype k = 0; k < keys.size(); ++k)
                    index.insert(keys[k].path.toLower(), k);
                current = nullptr;
                continue;
            }
            current = keyFor(path);
            continue;
        }
        if (!current)
            return fail(i, "value outside a key");
        QString name;
        qsizetype pos = 0;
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
        RegValue v;
        v.name = name;
        if (data == "-") {
            for (qsizetype k = 0; k < current->values.size(); ++k)
                if (current->values[k].name.compare(name, Qt::CaseInsensitive) == 0) {
                    current->values.remove(k);
                    break;
                }
            continue;
        }
        if (data.startsWith('"')) {
            qsizetype q = 0;
            if (!readQuoted(data, q, v.text) || q != data.size())
                return fail(i, "bad string value");
            v.type = RegType::String;
        } else if (data.startsWith("dword:", Qt::CaseInsensitive)) {
            bool ok = false;
            const QString hex = data.mid(6);
            v.dword = hex.toUInt(&ok, 16);
            if (!ok || hex.isEmpty() || hex.size() > 8)
                return fail(i, "bad dword value");
            v.type = RegType::Dword;
        } else if (data.startsWith("hex", Qt::CaseInsensitive) && data.contains(':')) {
            while (data.endsWith('\\') && i + 1 < lines.size()) {
                data.chop(1);
                data += lines[++i].trimmed();
            }
            if (data.startsWith("hex(1):", Qt::CaseInsensitive) && decodeHexString(data.mid(7), v.text)) {
                v.type = RegType::String;
            } else {
                v.type = RegType::Other;
                v.raw = data;
            }
        } else {
            return fail(i, "unknown value type");
        }
        bool replaced = false;
        for (RegValue& old : current->values)
            if (old.name.compare(name, Qt::CaseInsensitive) == 0) {
                v.name = old.name;
                old = v;
                replaced = true;
                break;
            }
        if (!replaced)
            current->values.push_back(v);
    }
    if (!sawHeader && !text.trimmed().isEmpty())
        return fail(0, "not a registry file");
    return true;
}

QByteArray Registry::serialize(const Hive& h, RegRoot root) const {
    QString out = QString(kHeader) + "\r\n\r\n";
    for (const Key& k : h.keys) {
        out += '[' + rootName(root) + (k.path.isEmpty() ? QString() : '\\' + k.path) + "]\r\n";
        for (const RegValue& v : k.values) {
            out += v.name.isEmpty() ? QString("@") : '"' + escapeString(v.name) + '"';
            out += '=';
            switch (v.type) {
            case RegType::String:
                out += isControlText(v.text) ? encodeHexString(v.text) : '"' + escapeString(v.text) + '"';
                break;
            case RegType::Dword:
                out += QString::asprintf("dword:%08x", v.dword);
                break;
            case RegType::Other:
                out += v.raw;
                break;
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out.toUtf8();
}

void Registry::save(RegRoot root) {
    Hive& h = hive(root);
    ForceDirectories(folder_);
    WriteFileAtomic(hiveFile(root), serialize(h, root));
    h.dirty = false;
}

Registry::Key* Registry::findKey(Hive& h, const QString& path) {
    auto it = h.index.find(NormalizeKeyPath(path).toLower());
    return it == h.index.end() ? nullptr : &h.keys[*it];
}

Registry::Key& Registry::createKey(Hive& h, const QString& path) {
    const QString norm = NormalizeKeyPath(path);
    if (Key* k = findKey(h, norm))
        return *k;
    h.keys.push_back(Key{norm, {}});
    h.index.insert(norm.toLower(), h.keys.size() - 1);
    h.dirty = true;
    return h.keys.back();
}

bool Registry::keyExists(RegRoot root, const QString& path) {
    Hive& h = hive(root);
    const QString lower = NormalizeKeyPath(path).toLower();
    if (h.index.contains(lower))
        return true;
    for (const Key& k : h.keys)
        if (k.path.toLower().startsWith(lower + '\\'))
            return true;
    return false;
}

std::unique_ptr<RegKey> Registry::openKey(RegRoot root, const QString& path, bool create) {
    const QString norm = NormalizeKeyPath(path);
    if (create)
        createKey(hive(root), norm);
    else if (!keyExists(root, norm))
        return nullptr;
    return std::make_unique<RegKey>(this, root, norm);
}

bool Registry::deleteKey(RegRoot root, const QString& path) {
    Hive& h = hive(root);
    const QString lower = NormalizeKeyPath(path).toLower();
    const qsizetype before = h.keys.size();
    QVector<Key> kept;
    for (const Key& k : h.keys) {
        const QString kl = k.path.toLower();
        if (kl != lower && !kl.startsWith(lower + '\\'))
            kept.push_back(k);
    }
    if (kept.size() == before)
        return false;
    h.keys = kept;
    rebuildIndex(h);
    save(root);
    return true;
}

void Registry::importFile(const QString& file) {
    const QByteArray bytes = ReadWholeFile(file);
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser, RegRoot::ClassesRoot}) {
        // Split the export by root: each hive parses only its own keys.
        const QString text = decodeHive(bytes);
        QString part = QString(kHeader) + "\n";
        bool take = false;
        for (const QString& raw : text.split('\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith('[')) {
                QString name = line.mid(1);
                if (name.startsWith('-'))
                    name = name.mid(1);
                take = rootMatches(name.section('\\', 0, 0).remove(']'), root);
            }
            if (take)
                part += raw + '\n';
        }
        QVector<Key> keys;
        QString error;
        if (!parse(part.toUtf8(), root, keys, error))
            raise(QString("Cannot import \"%1\": %2").arg(file, error));
        if (keys.isEmpty())
            continue;
        Hive& h = hive(root);
        bool changed = false;
        for (const Key& k : keys) {
            const bool existed = findKey(h, k.path) != nullptr;
            Key& target = createKey(h, k.path);
            changed |= !existed;
            for (const RegValue& v : k.values) {
                bool found = false;
                for (RegValue& t : target.values)
                    if (t.name.compare(v.name, Qt::CaseInsensitive) == 0) {
                        found = true;
                        break;
                    }
                if (!found) {
                    target.values.push_back(v);
                    changed = true;
                }
            }
        }
        if (changed)
            save(root);
    }
}

} // namespace dw
