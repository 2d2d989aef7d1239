#include "player/webengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace dw {

namespace {
QString g_ruffleOverride;
}

bool HasRenderGpu() {
    // A render node is what a GPU driver offers; without one every GL path is llvmpipe, which costs
    // many times what the software compositor does for the same movie.
    const QStringList nodes = QDir("/dev/dri").entryList({"renderD*"}, QDir::System);
    for (const QString& n : nodes)
        if (::access(QFile::encodeName("/dev/dri/" + n).constData(), R_OK | W_OK) == 0)
            return true;
    return false;
}

QByteArray WithEngineSwitches(const QByteArray& given) {
    struct List {
        QByteArray name;
        QList<QByteArray> ours;
    };
    const List lists[] = {
        // The audio service in a process of its own holds some 15 MB all day for the movie's one
        // stream; in the program's process it plays the same.
        {"--disable-features=", {"AudioServiceOutOfProcess"}},
        // Ruffle's WebAssembly compiled only as far as it runs, and once, by the baseline compiler:
        // the optimised second copy of its code costs some 80 MB per page and, for a wallpaper's
        // movies, no measurable time.
        {"--js-flags=", {"--wasm-lazy-compilation", "--liftoff-only"}},
    };
    QList<QByteArray> words = given.split(' ');
    words.removeAll(QByteArray());
    for (auto it = std::rbegin(lists); it != std::rend(lists); ++it) {
        bool merged = false;
        for (QByteArray& w : words) {
            // The engine keeps only the last of a repeated switch: join the user's list, do not add another.
            if (!w.startsWith(it->name))
                continue;
            const QList<QByteArray> theirs = w.mid(it->name.size()).split(',');
            for (const QByteArray& v : it->ours)
                if (!theirs.contains(v))
                    w += (w.endsWith('=') ? "" : ",") + v;
            merged = true;
        }
        if (!merged)
            words.prepend(it->name + it->ours.join(','));
    }
    return words.join(' ');
}

void PrepareWebEngine() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WithEngineSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !HasRenderGpu())
        qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool IsRuffleFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder + "/ruffle.js").isFile())
        return false;
    return !QDir(folder).entryList({"*.wasm"}, QDir::Files).isEmpty();
}

void SetRuffleFolder(const QString& folder) {
    g_ruffleOverride = folder;
}

QString RuffleFolder() {
    if (!g_ruffleOverride.isEmpty())
        return IsRuffleFolder(g_ruffleOverride) ? QFileInfo(g_ruffleOverride).canonicalFilePath() : QString();
    const QString bin = QCoreApplication::applicationDirPath();
    // The portable layout keeps it beside the program, an installed one in its shared data.
    for (const QString& candidate : {bin + "/ruffle", bin + "/../share/driftwall/ruffle"})
        if (IsRuffleFolder(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    return QString();
}

} // namespace dw
