#include "themes/advThemesUnit.h"

#include "core/desktop.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "themes/archive.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace dw {

namespace {

QString themesFolder() {
    return ProgramDir + "/advThemes";
}

// Reads a short date. Formats with a two-digit year read it as 1900..1999; file dates before
// 1970 are not expected, so those are taken a century later.
QDate parseShortDate(const QString& text) {
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate d = locale.toDate(text, format);
    if (d.isValid() && !format.contains("yyyy") && d.year() < 1970)
        d = d.addYears(100);
    return d;
}

// -1, 0 or 1; a text that is no date comes after every date.
int dateOrder(const QString& a, const QString& b) {
    const QDate da = parseShortDate(a);
    const QDate db = parseShortDate(b);
    if (da.isValid() != db.isValid())
        return da.isValid() ? -1 : 1;
    if (!da.isValid() || da == db)
        return 0;
    return da < db ? -1 : 1;
}

int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

struct ScanErrors {
    QString first;
    int count = 0;
    QStringList others; // the file names of the later ones
};

void scanFolder(RowModel& lvAdvanc, QString folder, ScanErrors& errors) {
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    for (const FindEntry& e : FindEntries(folder, "*", FindFilter::DirectoriesOnly)) {
        if (e.name == "Recycled" || e.name == "." || e.name == "..")
            continue;
        if (e.isExactlyDirectory)
            scanFolder(lvAdvanc, folder + '/' + e.name, errors);
    }
    lvAdvanc.clear();
    const RowModel::UpdateBracket bracket(lvAdvanc);
    for (const FindEntry& e : FindEntries(folder, "*.vlq")) {
        try {
            AddThemePackage(lvAdvanc, folder + '/' + e.name);
        } catch (const Error& err) {
            if (errors.count++ == 0)
                errors.first = err.text();
            else
                errors.others << e.name;
        }
    }
}

// What the catalogue learns of a package from one open of it.
struct PackageSummary {
    bool listed = false; // it holds a non-empty theme.cfg at its root
    TThemeInfo info;
    QString problem;
    qint64 modifiedMs = -1; // the file's last write when it was read directly
};

void readCfg(const QByteArray& cfg, PackageSummary& out) {
    if (cfg.isEmpty())
        return;
    const IniFile ini = IniFile::fromBytes(cfg);
    out.listed = true;
    out.info.Name = ini.readString("Name", "ThemeName", "No name");
    out.info.Style = ini.sectionHasKeys("Style") ? ThemeStyleFromIndex(ini.readInteger("Style", "index", 0))
                                                 : OldFormStyle;
}

// Reads only the package's directory and theme.cfg. A package that is not a plain archive is
// read by libzip instead, so that its checks and error texts apply.
PackageSummary readPackage(const QString& path, bool wantProblem) {
    PackageSummary out;
    if (const auto dir = ReadPackageDirectory(path, "theme.cfg", MaxThemeCfgBytes)) {
        if (dir->found >= 0 && !dir->data.isEmpty())
            readCfg(dir->data, out);
        if (out.listed && wantProblem)
            out.problem = PackageProblem(*dir, path);
        out.modifiedMs = dir->modifiedMs;
        return out;
    }
    const PackageArchive archive(path);
    const qint64 index = archive.locate("theme.cfg");
    if (index < 0 || archive.isFolder(index))
        return out;
    readCfg(archive.read(index, MaxThemeCfgBytes), out);
    if (out.listed && wantProblem)
        out.problem = PackageProblem(archive);
    return out;
}

} // namespace

bool ReadThemeInfo(const QString& path, TThemeInfo& info) {
    const PackageSummary summary = readPackage(path, false);
    if (summary.listed)
        info = summary.info;
    return summary.listed;
}

namespace {

QString dateText(const QDateTime& written) {
    if (!written.isValid())
        return "?";
    const QString text = QLocale().toString(written.toUTC().date(), QLocale::ShortFormat);
    return text.isEmpty() ? QString("?") : text;
}

} // namespace

QString ThemeDateText(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists())
        return "?";
    return dateText(fi.lastModified());
}

bool AddThemePackage(RowModel& lvAdvanc, const QString& pathIn) {
    QString path = pathIn;
    bool sameFile = true; // `path` is still the file that was read
    const bool playable = IsActiveDesktopAvailable() && IsFlashAvailable();
    PackageSummary summary = readPackage(path, playable);
    if (!summary.listed)
        return false;
    TThemeInfo& info = summary.info;
    if (info.Style == OldFormStyle) {
        if (!ConvertOldPackage(path))
            return false;
        info.Style = 0;
        sameFile = false;
        // The package was rewritten.
        if (playable)
            summary.problem = ThemePackageProblem(path);
    }
    const QString target = themesFolder() + '/' + ExtractFileName(path);
    if (path != target) {
        sameFile = false;
        CopyFileReplacing(path, target);
        path = target;
        if (ExtractFileExt(target).toUpper() != ".VLQ") {
            path = ChangeFileExt(target, ".vlq");
            // Importing replaces a package of the same name, whatever its extension was.
            MoveFileReplacing(target, path);
        }
        path = themesFolder() + '/' + ExtractFileName(path);
    }
    ListRow row;
    row.caption = info.Name;
    row.subItems = QStringList{sameFile && summary.modifiedMs >= 0
                                   ? dateText(QDateTime::fromMSecsSinceEpoch(summary.modifiedMs, Qt::UTC))
                                   : ThemeDateText(path),
                               path};
    // A package that could never be unpacked is listed, so that the user sees it and the report
    // can say why, but with the icon of a theme that cannot be shown.
    // The copy holds the same bytes, so what was found in the source holds for it.
    const bool showable = playable && summary.problem.isEmpty();
    row.icon = showable ? int(info.Style) : ThemeIconMissingCapability;
    const int added = lvAdvanc.addRow(row);
    if (cadvTheme == path && !lvAdvanc.hasSelection())
        lvAdvanc.select(added);
    return true;
}

void ScanThemeFolder(RowModel& lvAdvanc, const QString& folder) {
    ScanErrors errors;
    scanFolder(lvAdvanc, folder, errors);
    if (errors.count == 1)
        raise(errors.first);
    if (errors.count > 1)
        raise(QString("%1\n%2 more theme packages could not be read either: %3.")
                  .arg(errors.first)
                  .arg(errors.count - 1)
                  .arg(errors.others.join(", ")));
}

QString ThemePackageProblem(const QString& path) {
    if (const auto dir = ReadPackageDirectory(path, nullptr, 0))
        return PackageProblem(*dir, path);
    return PackageProblem(PackageArchive(path));
}

bool RecycledThemesExist() {
    return FindAny(ProgramDir + "/advThemes/Recycled", "*.vlq");
}

int CompareDateTexts(const QString& a, const QString& b) {
    return dateOrder(a, b) < 0 ? -1 : 1;
}

int lvAdvancCompare(const ListRow& a, const ListRow& b, const HeaderSortState& sort) {
    int r;
    switch (sort.sortColumn()) {
    case 0:
        r = sign(a.caption.compare(b.caption, Qt::CaseSensitive));
        break;
    case 2:
        r = sign(a.subItems.value(1).compare(b.subItems.value(1), Qt::CaseSensitive));
        break;
    default:
        // Equal dates compare as equal here, so that reversing the order stays a valid ordering.
        r = dateOrder(a.subItems.value(0), b.subItems.value(0));
        break;
    }
    return sort.image(sort.sortColumn()) == HeaderSortState::Descending ? -r : r;
}

void SortThemes(RowModel& lvAdvanc) {
    const HeaderSortState& sort = lvAdvanc.sortState();
    lvAdvanc.sortRows([&sort](const ListRow& a, const ListRow& b) { return lvAdvancCompare(a, b, sort); });
}

void lvAdvancColumnClick(RowModel& lvAdvanc, int column) {
    Options.lvadvSortType = lvAdvanc.sortState().columnClick(column);
    lvAdvanc.headerImagesChanged();
    SortThemes(lvAdvanc);
}

void RestoreThemeSort(RowModel& lvAdvanc) {
    const int column = lvAdvanc.sortState().prepareRestore(Options.lvadvSortType);
    lvAdvancColumnClick(lvAdvanc, column);
}

} // namespace dw
