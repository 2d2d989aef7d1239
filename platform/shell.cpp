/*
 * Hands work over to the desktop: opens addresses and files, starts a display settings program and
 * writes the start-up entry. ShellOpen and OpenDisplaySettings share the one set of hooks that
 * SetShellHooks stores, and start something real only when the matching hook is empty.
 * CreateShellLink passes the target through two layers, DesktopEntryQuote for the single argument
 * and then escapeValue for the whole value, and this order must stay.
 */
#include "platform/shell.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace dw {

namespace {

ShellHooks& hooks() {
    static ShellHooks h;
    return h;
}

// At least two characters must stand before the colon, so "C:\x" (colon at 1) is a path while
// "mailto:a" (colon at 6) has a scheme. A slash before the colon rules a scheme out too, as in
// "./a:b".
bool hasScheme(const QString& target) {
    const qsizetype colon = target.indexOf(':');
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i)
        if (!target[i].isLetterOrNumber() && target[i] != '+' && target[i] != '-' && target[i] != '.')
            return false;
    return true;
}

bool startDetached(const QString& program, const QStringList& args) {
    if (hooks().start)
        return hooks().start(program, args);
    // Looked up first, so that a program that is not installed gives false and the caller can try
    // its next choice.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    return QProcess::startDetached(program, args);
}

// Escapes a desktop-entry string value.
QString escapeValue(const QString& s) {
    QString out;
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

void SetShellHooks(ShellHooks h) {
    hooks() = std::move(h);
}

ShellResult ShellOpen(const QString& target) {
    // A "file:" address counts as a local file, so its path gets the same existence check as a
    // plain one.
    const bool isUrl = hasScheme(target) && !target.startsWith("file:", Qt::CaseInsensitive);
    if (!isUrl) {
        const QString path =
            target.startsWith("file:", Qt::CaseInsensitive) ? QUrl(target).toLocalFile() : target;
        if (path.isEmpty() || !QFileInfo::exists(path))
            return ShellResult::FileNotFound;
    }
    // The hook comes after the existence check and gets the target as the caller wrote it, with
    // any "file:" prefix.
    if (hooks().open)
        return hooks().open(target);
    const QUrl url = isUrl ? QUrl(target)
                           : QUrl::fromLocalFile(target.startsWith("file:", Qt::CaseInsensitive)
                                                     ? QUrl(target).toLocalFile()
                                                     : target);
    // QDesktopServices needs a GUI application. Without one the cast gives null and xdg-open takes
    // over; Ok then only means that xdg-open was started.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QDesktopServices::openUrl(url) ? ShellResult::Ok : ShellResult::Failed;
    return startDetached("xdg-open", {url.toString()}) ? ShellResult::Ok : ShellResult::Failed;
}

bool OpenDisplaySettings() {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    struct Tool {
        const char* desktop;
        const char* program;
        QStringList args;
    };
    const Tool tools[] = {
        {"GNOME", "gnome-control-center", {"display"}},
        {"UNITY", "gnome-control-center", {"display"}},
        {"KDE", "systemsettings", {"kcm_kscreen"}},
        {"XFCE", "xfce4-display-settings", {}},
        {"MATE", "mate-display-properties", {}},
        {"X-CINNAMON", "cinnamon-settings", {"display"}},
        {"CINNAMON", "cinnamon-settings", {"display"}},
        {"LXQT", "lxqt-config-monitor", {}},
        {"LXDE", "lxrandr", {}},
        {"BUDGIE", "gnome-control-center", {"display"}},
    };
    // The variable can hold several names: "ubuntu:GNOME" becomes "UBUNTU:GNOME" and matches the
    // GNOME row. A row whose program cannot be started does not end the search.
    for (const Tool& t : tools)
        if (desktop.split(':').contains(t.desktop) && startDetached(t.program, t.args))
            return true;
    // Desktop not recognised: try the common tools in turn.
    for (const char* program : {"gnome-control-center", "systemsettings", "xfce4-display-settings", "arandr"})
        if (startDetached(program, QString(program) == "gnome-control-center" ? QStringList{"display"}
                                                                              : QStringList{}))
            return true;
    return false;
}

QString ShellLinkFile(const QString& linkPath) {
    if (linkPath.endsWith(".lnk", Qt::CaseInsensitive))
        return linkPath.left(linkPath.size() - 4) + ".desktop";
    return linkPath;
}

// A percent sign is doubled even where no quotes are needed, because a single one starts a field
// code in Exec. An empty argument becomes a pair of quotes, so that it is not lost. For example,
// /opt/a b/5% gives "/opt/a b/5%%".
QString DesktopEntryQuote(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = arg.isEmpty();
    for (const QChar c : arg)
        if (reserved.contains(c))
            needs = true;
    QString out;
    for (const QChar c : arg) {
        if (c == '%')
            out += "%%";
        else if (needs && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += QString('\\') + c;
        else
            out += c;
    }
    return needs ? '"' + out + '"' : out;
}

QString CreateShellLink(const QString& target, const QString& arguments, const QString& workDir,
                        const QString& linkPath) {
    const QString file = ShellLinkFile(linkPath);
    QString exec = DesktopEntryQuote(target);
    // Only the target is quoted here. The arguments go in as given, so the caller must have quoted
    // each one that needs it.
    if (!arguments.isEmpty())
        exec += ' ' + arguments;
    QString text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Driftwall\n";
    text += "Comment=Desktop wallpaper manager\n";
    // The reader undoes two layers: a $ in the target is \$ after quoting and \\$ in the written
    // line.
    text += "Exec=" + escapeValue(exec) + '\n';
    text += "Path=" + escapeValue(workDir) + '\n';
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    const QString dir = ExtractFileDir(file);
    if (!dir.isEmpty())
        ForceDirectories(dir);
    WriteFileAtomic(file, text.toUtf8());
    return file;
}

} // namespace dw
