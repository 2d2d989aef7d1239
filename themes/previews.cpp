#include "themes/previews.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "themes/advThemesUnit.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace dw {

QString ThemePreviewFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value is not a base directory by the XDG rules.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + "/.cache";
    return cache + "/driftwall/previews";
}

QString ThemePreviewFile(const QString& package) {
    const QFileInfo info(package);
    if (!info.isFile())
        return QString();
    const QString key = info.absoluteFilePath() + '\n' + QString::number(info.size()) + '\n' +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return ThemePreviewFolder() + '/' + QString::fromLatin1(hash) + ".png";
}

QImage LoadThemePreview(const QString& package) {
    const QString file = ThemePreviewFile(package);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QImage();
    return QImage(file, "PNG");
}

bool SaveThemePreview(const QString& package, const QImage& image) {
    const QString file = ThemePreviewFile(package);
    if (file.isEmpty() || image.isNull() || !QDir().mkpath(ThemePreviewFolder()))
        return false;
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
}

QString ThemeStartPage(const QString& folder, const QString& package) {
    const QString cfg = FindThemeCfg(folder);
    QString startup = cfg.isEmpty() ? QString() : LoadThemeCfg(cfg).readString("Files", "startup");
    if (startup.isEmpty())
        startup = "\\velliq.htm";
    const QString rel = BackslashesToSlashes(startup);
    // The start page is glued to the folder as it stands, so without its leading separator it
    // would name a sibling of the work folder (another theme's, or nothing). What is shown must
    // be a page of this theme.
    QString page;
    if (rel.startsWith('/'))
        page = FindInsideCaseBlind(folder, rel);
    if (page.isEmpty())
        raise(QString("The theme package \"%1\" has no start page \"%2\" inside the theme.")
                  .arg(package, startup));
    return page;
}

} // namespace dw
