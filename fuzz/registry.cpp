// Registry hives: a hive that is read is written back so that reading and writing it again gives
// the same file, and a hive that is not read is set aside unchanged, never overwritten.

#include "platform/registry.h"
#include "platform/textcodec.h"

#include <QStringDecoder>

#include "fuzz/fuzzing.h"
#include <optional>

namespace {

bool reported = false;

// Loads the hive of `folder`, sets the marker value and saves; false when the hive was set aside.
bool loadMarkSave(const QString& folder, quint32 mark) {
    reported = false;
    dw::Registry registry(folder);
    auto key = registry.openKey(dw::RegRoot::CurrentUser, "Software\\Fuzz", true);
    if (reported)
        return false;
    key->writeDword("mark", mark);
    key->close();
    return true;
}

// Key paths and value names the input seems to give, found roughly; both registries are asked the
// same, so a rough guess only asks fewer questions.
QVector<QPair<QString, QString>> namesIn(const QByteArray& bytes) {
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        text = dec.decode(QByteArrayView(bytes).sliced(2));
    } else {
        text = dw::DecodeText(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    }
    QVector<QPair<QString, QString>> out;
    QString key;
    const QString root = "[HKEY_CURRENT_USER\\";
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith(root, Qt::CaseInsensitive) && line.endsWith(']'))
            key = line.mid(root.size(), line.size() - root.size() - 1);
        else if (line.startsWith('@'))
            out.push_back({key, QString()});
        else if (line.startsWith('"') && line.indexOf('"', 1) > 0)
            out.push_back({key, line.mid(1, line.indexOf('"', 1) - 1)});
        if (out.size() > 200)
            break;
    }
    return out;
}

struct Answer {
    bool exists = false;
    std::optional<dw::RegType> type;
    std::optional<QString> text;
    std::optional<quint32> dword;
    bool operator==(const Answer&) const = default;
};

QVector<Answer> ask(const QString& folder, const QVector<QPair<QString, QString>>& names) {
    reported = false;
    dw::Registry registry(folder);
    QVector<Answer> out;
    for (const auto& [path, name] : names) {
        Answer a;
        if (auto key = registry.openKey(dw::RegRoot::CurrentUser, path, false)) {
            a.exists = true;
            a.type = key->valueType(name);
            a.text = key->readString(name);
            a.dword = key->readDword(name);
        }
        out.push_back(a);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        dw::Registry::setProblemReporter([](const QString&) { reported = true; });
        return true;
    }();
    (void)once;
    const QByteArray bytes = dw::fuzz::bytesOf(data, size);
    const QString folder = dw::fuzz::freshFolder("registry");
    const QString hive = folder + "/HKCU.reg";
    dw::fuzz::writeFile(hive, bytes);
    if (!loadMarkSave(folder, 1)) {
        const QStringList aside = QDir(folder).entryList({"HKCU.reg.unreadable-*"});
        DW_FUZZ_CHECK(aside.size() == 1);
        DW_FUZZ_CHECK(dw::fuzz::readFile(folder + '/' + aside[0]) == bytes);
        return 0;
    }
    const QByteArray first = dw::fuzz::readFile(hive);
    // The save says what the file said: every value the input gives reads the same from it.
    auto names = namesIn(bytes);
    names.removeIf([](const auto& n) {
        return n.first.compare("Software\\Fuzz", Qt::CaseInsensitive) == 0 &&
               n.second.compare("mark", Qt::CaseInsensitive) == 0;
    });
    const QString original = dw::fuzz::freshFolder("registry-original");
    dw::fuzz::writeFile(original + "/HKCU.reg", bytes);
    DW_FUZZ_CHECK(ask(original, names) == ask(folder, names));
    DW_FUZZ_CHECK(loadMarkSave(folder, 2)); // what we wrote we can read
    DW_FUZZ_CHECK(loadMarkSave(folder, 1));
    DW_FUZZ_CHECK(dw::fuzz::readFile(hive) == first);
    return 0;
}
