/*
 * Reports on theme packages, moves them into advThemes/Recycled and installs chosen or dropped
 * ones. A package that MoveThemeToRecycled puts away can come back through OpenThemePackages,
 * which asks IsInRecycledThemes whether the source should be deleted afterwards. Both rely on the
 * one path that recycledFolder builds from ProgramDir. Installing itself is left to
 * AddThemePackage and ScanThemeFolder, which fill the rows of the view.
 */
#include "themes/pagecommands.h"

#include "core/options.h"
#include "core/rowmodel.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "themes/advThemesUnit.h"
#include "themes/archive.h"

#include <QDateTime>
#include <QFileInfo>

namespace dw {

namespace {

QString recycledFolder() {
    return ProgramDir + "/advThemes/Recycled";
}

// exists() follows links, so a dangling link would look like a free name; isSymLink() catches that
// case.
bool taken(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A free name in `folder` for an older package, made from its last-write time.
QString datedName(const QString& folder, const QString& fileName, const QDateTime& written) {
    const QString ext = ExtractFileExt(fileName);
    const QString base = fileName.left(fileName.size() - ext.size());
    const QString stamp = written.toString("yyyy-MM-dd HH-mm-ss");
    QString candidate = folder + '/' + base + " (" + stamp + ")" + ext;
    // The stamp counts whole seconds, so two packages can share it; the second then ends in ",
    // 2)", the next in ", 3)".
    for (int n = 2; taken(candidate); ++n)
        candidate = folder + '/' + base + " (" + stamp + ", " + QString::number(n) + ")" + ext;
    return candidate;
}

} // namespace

std::optional<QString> ThemeReport(const QString& packagePath, const ThemeReportTexts& texts) {
    const PackageArchive archive(packagePath);
    const qint64 index = archive.locate("theme.cfg");
    if (index < 0)
        return std::nullopt;
    const QByteArray cfg = archive.read(index, MaxThemeCfgBytes);
    if (cfg.isEmpty())
        return std::nullopt;
    const IniFile ini = IniFile::fromBytes(cfg);
    // The order must match texts.labels, because the loop below pairs the two by index.
    const QString values[5] = {
        ini.readString("Name", "ThemeName", "No name"),
        ini.readString("Author", "ThemeAuthor", "Unknown"),
        texts.styles[ThemeStyleFromIndex(ini.readInteger("Style", "index", 0))],
        ini.readString("Description", "Description", "None"),
        "../advThemes/" + ExtractFileName(packagePath),
    };
    QString report;
    for (int i = 0; i < 5; ++i)
        report += texts.labels[size_t(i)] + ":  " + values[i] + "\r\r";
    return report;
}

QString MoveThemeToRecycled(const QString& packagePath) {
    const QString folder = recycledFolder();
    ForceDirectories(folder);
    const QString target = folder + '/' + ExtractFileName(packagePath);
    if (taken(target)) {
        // The date is that of the package already waiting, not of the one coming in. It has to
        // leave the name before the move below takes it.
        const QString older = datedName(folder, ExtractFileName(target), QFileInfo(target).lastModified());
        if (!RenameNoReplace(target, older))
            raise(QString("Cannot move the theme package \"%1\" to \"%2\": a package of that name is waiting "
                          "there and cannot be renamed.")
                      .arg(packagePath, folder));
    }
    MoveFileReplacing(packagePath, target);
    return target;
}

bool IsInRecycledThemes(const QString& path) {
    // canonicalFilePath() is empty for a missing folder. Without the isEmpty() test, a path whose
    // own parent is missing would compare equal to a missing Recycled folder.
    const QString folder = QFileInfo(recycledFolder()).canonicalFilePath();
    return !folder.isEmpty() && QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == folder;
}

void SearchAndAddThemes(RowModel& lvAdvanc, const QString& folderIn) {
    QString folder = folderIn;
    // A lone "/" is kept, since chopping it would leave an empty path.
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    for (const FindEntry& e : FindEntries(folder, "*", FindFilter::DirectoriesOnly)) {
        if (e.name == "Recycled" || e.name == "." || e.name == ".." || !e.isExactlyDirectory)
            continue;
        // The catalogue's scan refills the view it is given at every level; given a scratch view,
        // it installs the sub-folder's packages and the installed themes stay listed.
        RowModel found(lvAdvanc.columnCount());
        try {
            ScanThemeFolder(found, folder + '/' + e.name);
        } catch (...) {
            // Packages scanned before the error are already installed, so their rows are handed
            // over before it travels on.
            for (const ListRow& r : found.rows())
                lvAdvanc.addRow(r);
            throw;
        }
        for (const ListRow& r : found.rows())
            lvAdvanc.addRow(r);
    }
    for (const FindEntry& e : FindEntries(folder, "*.vlq"))
        AddThemePackage(lvAdvanc, folder + '/' + e.name);
}

void OpenThemePackages(RowModel& lvAdvanc, const QStringList& files) {
    const RowModel::UpdateBracket bracket(lvAdvanc);
    for (const QString& file : files) {
        // Only a package waiting in our own Recycled folder is taken away from where it was.
        const bool recycled = IsInRecycledThemes(file);
        // The source goes only after AddThemePackage returned true; on false or an exception the
        // package stays in Recycled.
        if (AddThemePackage(lvAdvanc, file) && recycled)
            DeleteFileIfExists(file);
    }
}

} // namespace dw
