/*
 * Finds the program's data folder, loads the settings from the registry into Options and a few
 * globals, and writes them back when they differ. LoadOptions has to run first: it sets
 * ProgramDir, fills that folder from an installed data tree where there is one, and only then
 * reads settings and files that depend on it. Saving and change detection go through the same
 * writeEverySetting, once with a registry key and once with a string builder. g_lastWritten holds
 * the string of the last successful save, and comparing against it decides whether a new save is
 * needed.
 */
#include "core/options.h"

#include "platform/env.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cerrno>

namespace dw {

TOptions Options;
QString ProgramDir;
QString cadvTheme;
QString cIList;
QString cImg;
QMap<QString, QString> cScreenImgs;
std::array<QString, 6> Links;
QString MakerLink;
QString HelpFileName = QStringLiteral("nofile");

namespace {
// The snapshot of the settings as the key last received them; empty before the first save.
QByteArray g_lastWritten;

QString executableDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object Qt cannot give the folder, so it is taken from the kernel's
    // link to the running binary.
    return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
}

QString cleanFolder(const QString& folder) {
    QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The size check keeps the root folder "/" from being cut down to an empty string.
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}

void copyTreeInto(const QString& from, const QString& to) {
    ForceDirectories(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        // The rest keeps its leading slash: from "/a/share", the file "/a/share/x/y.ini" gives
        // "/x/y.ini", which is appended to the target. A link to a folder is neither entered nor
        // created, since it passes neither test below.
        const QString dst = to + src.mid(from.size());
        const QFileInfo fi = it.fileInfo();
        if (fi.isDir() && !fi.isSymLink())
            ForceDirectories(dst);
        else if (fi.isFile())
            CopyFileReplacing(src, dst);
    }
}

// The files of an installed data tree, relative, in a fixed order.
QStringList installedFiles(const QString& from) {
    QStringList files;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(from.size() + 1);
    // The order of a directory listing is not fixed; unsorted, the same files could give a
    // different stamp.
    files.sort();
    return files;
}

// Changes whenever a package installs other data: names, sizes and times of the installed files.
QByteArray stampOf(const QString& from) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& rel : installedFiles(from)) {
        const QFileInfo fi(from + '/' + rel);
        // File contents are not read, so a changed time alone gives a new stamp. That costs one
        // needless comparison of the files but never misses a changed size or time.
        hash.addData(QFile::encodeName(rel) + '\t' + QByteArray::number(fi.size()) + '\t' +
                     QByteArray::number(fi.lastModified().toMSecsSinceEpoch()) + '\n');
    }
    return hash.result().toHex() + '\n';
}

// Looks at the first folder of the relative path: "imgLists/abstract/abs001.jpg" gives "imgLists".
// These trees are filled by the first copy and then left to the user, so an update does not
// overwrite edited lists or themes.
bool isUsersData(const QString& rel) {
    const QString top = rel.section('/', 0, 0);
    return top == QLatin1String("imgLists") || top == QLatin1String("advThemes");
}

void updateProgramFiles(const QString& from, const QString& to) {
    for (const QString& rel : installedFiles(from)) {
        if (isUsersData(rel))
            continue;
        const QString src = from + '/' + rel, dst = to + '/' + rel;
        // Files that are already equal are not rewritten. Files that the installed tree no longer
        // has are not removed from the target.
        if (FileExists(dst) && ReadWholeFile(dst) == ReadWholeFile(src))
            continue;
        ForceDirectories(ExtractFileDir(dst));
        CopyFileReplacing(src, dst);
    }
}

} // namespace

// For an executable in /usr/bin this gives /usr/share/driftwall when that folder exists. An empty
// result means the program does not run from an installed layout, and callers then use the
// executable's own folder.
QString InstalledDataDir(const QString& executableDir) {
    const QString exe = cleanFolder(executableDir);
    // Decided by the layout alone: root may write to <prefix>/bin, and a portable folder may lie anywhere.
    if (QFileInfo(exe).fileName() != QLatin1String("bin"))
        return {};
    const QString data = QDir::cleanPath(exe + "/../share/driftwall");
    return QFileInfo(data).isDir() ? data : QString();
}

QString UserDataDir() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is ignored like an unset one, because it would make the data folder depend
    // on the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.local/share";
    return cleanFolder(base + "/driftwall");
}

void FillFromInstalledData(const QString& from, const QString& to) {
    const QByteArray stamp = stampOf(from);
    // exists() is false for a link whose target is gone. The second test makes such a link count
    // as present, so it goes to the update branch and is not treated as a free name.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        const QString stampFile = to + '/' + kInstalledDataStamp;
        if (FileExists(stampFile) && ReadWholeFile(stampFile) == stamp)
            return;
        try {
            updateProgramFiles(from, to);
            // Written after the files, so an update that was interrupted finds the old stamp at
            // the next start and runs again.
            WriteFileAtomic(stampFile, stamp);
        } catch (const Error& e) {
            raise(QString("Cannot bring the folder %1 up to date from %2: %3").arg(to, from, e.text()));
        }
        return;
    }
    // Copied beside the target and renamed into place, so the folder is there whole or not at all.
    const QString staging = QString("%1.new-%2").arg(to).arg(QCoreApplication::applicationPid());
    // A leftover of an earlier process with the same number would otherwise be mixed into the new
    // copy.
    QDir(staging).removeRecursively();
    try {
        copyTreeInto(from, staging);
        WriteFileAtomic(staging + '/' + kInstalledDataStamp, stamp);
        // The stamp is already inside the staging folder, so the folder appears together with it
        // and the next start has nothing to update.
        if (!RenameNoReplace(staging, to))
            raise(QString("Cannot rename %1 to %2: %3").arg(staging, to, systemErrorText(errno)));
    } catch (const Error& e) {
        QDir(staging).removeRecursively();
        raise(QString("Cannot make the folder %1 from %2: %3").arg(to, from, e.text()));
    }
}

// An explicit home folder wins, then the user's data folder for an installed program, then the
// executable's folder. ProgramDir and the decision to fill it in LoadOptions rest on the same two
// tests and must change together.
QString DetermineProgramDir() {
    const QString home = env::value(env::Home);
    if (!home.isEmpty())
        return cleanFolder(home);
    const QString exe = executableDir();
    if (!InstalledDataDir(exe).isEmpty())
        return UserDataDir();
    return cleanFolder(exe);
}

// The lowest digit comes first: 100222 gives 2, 2, 2, 0, 0, 1. Digits beyond the sixth are
// dropped, so 1234567 comes back from DisplayDigitsToInt as 234567.
std::array<std::uint8_t, 6> DisplayDigitsFromInt(std::int32_t value) {
    std::array<std::uint8_t, 6> d{};
    std::int64_t v = value;
    // In C++ the remainder of a negative number is negative or zero: -7 % 10 is -7, and adding 10
    // before the second remainder turns it into 3.
    for (int k = 0; k < 6; ++k) {
        // A stored negative value still gives digits 0..9.
        d[k] = std::uint8_t(((v % 10) + 10) % 10);
        v /= 10;
    }
    return d;
}

std::int32_t DisplayDigitsToInt(const std::array<std::uint8_t, 6>& d) {
    std::int32_t v = 0;
    // Runs from the highest digit down, the reverse of the order in which DisplayDigitsFromInt
    // stores them.
    for (int k = 5; k >= 0; --k)
        v = v * 10 + d[k];
    return v;
}

QString ScreenPicturesText(const QMap<QString, QString>& pictures) {
    QJsonObject o;
    for (auto it = pictures.begin(); it != pictures.end(); ++it)
        o.insert(it.key(), it.value());
    // No pictures give an empty string and not "{}", the same as the default that LoadOptions uses
    // for an absent value.
    return pictures.isEmpty() ? QString()
                              : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> ScreenPicturesFromText(const QString& text) {
    QMap<QString, QString> out;
    // Text that is not a JSON object parses to an empty one, so a damaged value gives an empty map
    // and no error. Entries that are not strings, or are empty, are skipped.
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString() && !it.value().toString().isEmpty())
            out.insert(it.key(), it.value().toString());
    return out;
}

void ResetOptions() {
    Options = TOptions{};
    // With no record of a save, the next comparison finds a difference and writes the key.
    g_lastWritten.clear();
    cadvTheme.clear();
    cIList.clear();
    cImg.clear();
    cScreenImgs.clear();
    for (QString& l : Links)
        l.clear();
    MakerLink.clear();
    HelpFileName = QStringLiteral("nofile");
}

void EnsureDataFolders() {
    for (const char* sub : {"/advThemes", "/advThemes/Recycled", "/advThemes/WorkDir", "/imgLists",
                            "/imgLists/Recycled", "/imgLists/WorkDir", "/Languages"})
        ForceDirectories(ProgramDir + sub);
}

QByteArray FirstRunQuorvaneList(const QString& programDir) {
    return QFile::encodeName(programDir + "/imgLists/Quorvane/ilwallpap.jpg") + "?800*600\r\n";
}

QByteArray FirstRunAbstractList(const QString& programDir) {
    QByteArray out;
    // The number is not padded: the names run from abs001 to abs009 and then continue with abs0010
    // and abs0011.
    for (int n = 1; n <= 11; ++n)
        out += QFile::encodeName(programDir + "/imgLists/abstract/abs00" + QString::number(n) + ".jpg") +
               "?1024*768\r\n";
    return out;
}

namespace {

void writeFirstRunList(const QString& path, const QByteArray& content) {
    try {
        WriteFileAtomic(path, content);
    } catch (const Error& e) {
        raise("I/O error: " + e.text());
    }
}

} // namespace

void LoadOptions() {
    Randomize();

    ProgramDir = DetermineProgramDir();
    // A home folder given explicitly is used as it is and is not filled from the installed data.
    if (env::value(env::Home).isEmpty()) {
        const QString installed = InstalledDataDir(executableDir());
        if (!installed.isEmpty())
            FillFromInstalledData(installed, ProgramDir);
    }
    QDir::setCurrent(ProgramDir);
    // Comes after the fill. FillFromInstalledData copies a whole tree only when the target does
    // not exist, so creating the folders first would send a new user to the update branch, which
    // skips the lists and themes.
    EnsureDataFolders();

    // ScanLanguages appends, so a second load would otherwise list each language twice.
    Options.LanguageCatalogue.clear();
    ScanLanguages(ProgramDir + "/Languages", Options.LanguageCatalogue);

    // The key may not exist yet; the helpers below then return their defaults.
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    auto str = [&](const char* name, const QString& def) {
        return key ? key->readString(name).value_or(def) : def;
    };
    auto num = [&](const char* name, std::int64_t def) -> std::int64_t {
        if (!key)
            return def;
        const auto v = key->readDword(name);
        // The stored 32 bits are read as signed, so 0xFFFFFFFF comes back as -1, the reverse of
        // the quint32 casts used when saving.
        return v ? std::int64_t(std::int32_t(*v)) : def;
    };
    auto byte = [&](const char* name, std::uint8_t def) {
        // Keeps only the low eight bits: a stored 258 becomes 2.
        return std::uint8_t(num(name, def) & 0xff);
    };
    auto flag = [&](const char* name, bool def) {
        return num(name, def ? 1 : 0) != 0;
    };

    Options.LanguageFileName = str("LanguageFileName", ProgramDir + "/Languages/english.lng");
    cadvTheme = str("cadvTheme", QString());
    Options.lvadvSortType = std::int32_t(num("lvadvSortType", 0));
    Options.ActivePage = std::int32_t(num("ActivePage", 0));
    Options.state = byte("state", 0);
    Options.lvIListsSortType = std::int32_t(num("lvIListsSortType", 0));
    cIList = str("cIList", QString());
    cImg = str("cImg", QString());
    Options.Enabled = flag("Enabled", true);
    Options.ShowAboutWindow = flag("ShowAboutWindow", true);
    Options.RunAtStartup = flag("RunAtStartup", true);
    Options.advChType = byte("advChType", 2);
    Options.advRandOrOrder = byte("advRandOrOrder", 1);
    Options.AdvSec = byte("AdvSec", 0);
    Options.advMin = std::int32_t(num("advMin", 1));
    Options.ilChType = byte("ilChType", 2);
    Options.ilRandOrOrder = byte("ilRandOrOrder", 1);
    Options.ilSec = byte("ilSec", 0);
    Options.ilMin = std::int32_t(num("ilMin", 1));
    Options.ilShowType = byte("ilShowType", 0);
    Options.ilDisplType = byte("ilDisplType", 0);
    Options.LastPos = byte("LastPos", 0);
    Options.ilEachScreen = byte("ilEachScreen", 0);
    cScreenImgs = ScreenPicturesFromText(str("cScreenImgs", QString()));
    Options.advPauseOnBattery = flag("advPauseOnBattery", false);
    Options.advPauseOnPowerSaver = flag("advPauseOnPowerSaver", false);
    Options.advPauseOnFullScreen = flag("advPauseOnFullScreen", false);
    Options.advFrameRate = std::int32_t(num("advFrameRate", 0));
    Options.advLockScreen = flag("advLockScreen", false);

    // Only the presence of the value counts, not its content. writeEverySetting writes it, so the
    // first successful save ends the first-run state.
    Options.FirstRun = !(key && key->valueExists("firstrun"));
    if (Options.FirstRun) {
        writeFirstRunList(ProgramDir + "/imgLists/quorvane.lst", FirstRunQuorvaneList(ProgramDir));
        writeFirstRunList(ProgramDir + "/imgLists/abstract.lst", FirstRunAbstractList(ProgramDir));
    }

    Options.ilgrDisplInt = std::int32_t(num("ilgrDispl", 100222));
    // The digits are what gets saved, and ilgrDisplInt is worked out from them again at each save.
    // They must therefore be filled before the first-run save below, or 0 would be stored.
    Options.ilgrDispl = DisplayDigitsFromInt(Options.ilgrDisplInt);
    Options.ilgrDisplEdit = Options.ilgrDispl;
    // Empty even after a normal load, so the first check writes the key once and also stores
    // defaults for values it did not have.
    g_lastWritten.clear();
    if (Options.FirstRun) {
        // Saved at once: an end that skips the normal exit must not make the next start a first
        // run again, which would rewrite the default lists. A failure is met again (and reported)
        // by the next save.
        try {
            SaveOptions();
        } catch (const Error&) {
        }
    }

    IniFile links;
    try {
        links = IniFile::load(ProgramDir + "/links.ini");
    } catch (const Error& e) {
        // The links are a convenience: the program starts without them, and says why.
        Notice(e.text(), ApplicationTitle, MessageIcon::Warning);
    }
    // After a failed load, links is still an empty IniFile, and the reads below run on that.
    for (int n = 0; n < 6; ++n)
        Links[n] = links.readString("INTERNET_LINKS", "link" + QString::number(n));
    MakerLink = links.readString("INTERNET_LINKS", "maker");
}

namespace {

// What SaveOptions writes, as one string, so that a change of any saved setting can be seen
// without writing the key.
struct SettingsSnapshot {
    // The methods have the names and parameters that writeEverySetting calls on a registry key, so
    // either can be passed to it. The zero byte after each entry keeps neighbouring values from
    // running together, and '=' or ':' tells text from numbers.
    QByteArray bytes;
    void writeString(const char* name, const QString& value) {
        bytes += name;
        bytes += '=';
        bytes += value.toUtf8();
        bytes += '\0';
    }
    void writeDword(const char* name, quint32 value) {
        bytes += name;
        bytes += ':';
        bytes += QByteArray::number(value);
        bytes += '\0';
    }
};

// The one list of saved settings. A setting missing here is neither written nor noticed as
// changed, and a new one needs a matching read in LoadOptions under the same name.
template <typename Key> void writeEverySetting(Key* key) {
    key->writeString("LanguageFileName", Options.LanguageFileName);
    key->writeString("cadvTheme", cadvTheme);
    key->writeString("cIList", cIList);
    key->writeString("cImg", cImg);
    key->writeDword("lvadvSortType", quint32(Options.lvadvSortType));
    key->writeDword("ActivePage", quint32(Options.ActivePage));
    key->writeDword("lvIListsSortType", quint32(Options.lvIListsSortType));
    key->writeDword("Enabled", Options.Enabled ? 1 : 0);
    key->writeDword("state", Options.state);
    key->writeDword("ShowAboutWindow", Options.ShowAboutWindow ? 1 : 0);
    key->writeDword("firstrun", 1);
    key->writeDword("RunAtStartup", Options.RunAtStartup ? 1 : 0);
    key->writeDword("advChType", Options.advChType);
    key->writeDword("advRandOrOrder", Options.advRandOrOrder);
    key->writeDword("AdvSec", Options.AdvSec);
    key->writeDword("advMin", quint32(Options.advMin));
    key->writeDword("ilChType", Options.ilChType);
    key->writeDword("ilRandOrOrder", Options.ilRandOrOrder);
    key->writeDword("ilSec", Options.ilSec);
    key->writeDword("ilMin", quint32(Options.ilMin));
    key->writeDword("ilShowType", Options.ilShowType);
    key->writeDword("LastPos", Options.LastPos);
    key->writeDword("ilDisplType", Options.ilDisplType);
    key->writeDword("ilEachScreen", Options.ilEachScreen);
    key->writeString("cScreenImgs", ScreenPicturesText(cScreenImgs));
    // This changes Options even when only a snapshot is taken. The digits are the source, so a
    // value set directly in ilgrDisplInt is overwritten here.
    Options.ilgrDisplInt = DisplayDigitsToInt(Options.ilgrDispl);
    key->writeDword("ilgrDispl", quint32(Options.ilgrDisplInt));
    key->writeDword("advPauseOnBattery", Options.advPauseOnBattery ? 1 : 0);
    key->writeDword("advPauseOnPowerSaver", Options.advPauseOnPowerSaver ? 1 : 0);
    key->writeDword("advPauseOnFullScreen", Options.advPauseOnFullScreen ? 1 : 0);
    key->writeDword("advFrameRate", quint32(Options.advFrameRate));
    key->writeDword("advLockScreen", Options.advLockScreen ? 1 : 0);
}

} // namespace

QByteArray OptionsSnapshot() {
    SettingsSnapshot snap;
    writeEverySetting(&snap);
    return snap.bytes;
}

void SaveOptions() {
    // Taken before the key is opened and recorded only after it is closed. If a write throws,
    // g_lastWritten keeps its old value and the settings still count as changed.
    const QByteArray snapshot = OptionsSnapshot();
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
    writeEverySetting(key.get());
    key->close();
    g_lastWritten = snapshot;
}

bool OptionsChangedSinceSave() {
    return OptionsSnapshot() != g_lastWritten;
}

bool SaveOptionsIfChanged() {
    if (!OptionsChangedSinceSave())
        return false;
    SaveOptions();
    return true;
}

// Tells whether an address leads nowhere real: it is empty, has no host and is not a local file,
// or its host is one of the names reserved for examples and tests.
bool IsPlaceholderLink(const QString& address) {
    const QString a = address.trimmed();
    if (a.isEmpty())
        return true;
    QString host;
    // The host of a mail address is what follows the '@', up to a '?' that starts a subject or
    // other fields.
    if (a.startsWith("mailto:", Qt::CaseInsensitive))
        host = a.mid(a.indexOf('@') + 1).section('?', 0, 0);
    else
        host = QUrl(a).host();
    host = host.toLower();
    // A fully qualified name may end in a dot; without this it would match none of the names
    // below.
    if (host.endsWith('.'))
        host.chop(1);
    // Plain text without a scheme ends up here and counts as a placeholder, while a file URL does
    // not.
    if (host.isEmpty())
        return !QUrl(a).isLocalFile();
    static const char* const reserved[] = {"example.com", "example.net", "example.org", "example",
                                           "invalid",     "test",        "localhost"};
    for (const char* r : reserved) {
        const QString d = QString::fromLatin1(r);
        // The added dot limits the match to whole name parts: "my.test" matches "test", but
        // "mytest" does not.
        if (host == d || host.endsWith('.' + d))
            return true;
    }
    return false;
}

} // namespace dw
