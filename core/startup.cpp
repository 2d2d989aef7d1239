#include "core/startup.h"

#include "core/options.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace dw {

namespace {

const QString kShellFolders =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

} // namespace

QString StartupShortcutPath() {
    QString folder;
    try {
        if (auto key = Registry::instance().openKey(RegRoot::CurrentUser, kShellFolders, true))
            folder = key->readString("Startup").value_or(QString());
    } catch (const Error&) {
        // An unreadable hive is reported by the registry itself; the default folder still serves.
    }
    // Without a value the path would fall to the root of the file system: use the desktop's own
    // autostart folder instead.
    if (folder.isEmpty())
        folder = env::configHome() + "/autostart";
    return folder + "/Driftwall.lnk";
}

QString ExecutablePath() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

void RefreshStartupShortcut(bool runAtStartup) {
    const QString link = StartupShortcutPath();
    try {
        if (runAtStartup)
            CreateShellLink(ExecutablePath(), QString(), ProgramDir, link);
        else
            QFile::remove(ShellLinkFile(link));
    } catch (const Error&) {
        // The settings are stored either way; the next store tries again.
    }
}

} // namespace dw
