#include "player/webengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/signalfd.h>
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

namespace {

// The words of a switch line as the engine reads it: blanks part them, except inside quotes,
// which are taken away.
QList<QByteArray> switchWords(const QByteArray& line) {
    QList<QByteArray> words;
    QByteArray word;
    bool inWord = false;
    char quote = 0;
    for (const char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QByteArray quotedWord(const QByteArray& word) {
    if (!word.contains(' ') && !word.contains('\t'))
        return word;
    const int eq = word.indexOf('=');
    return eq < 0 ? '"' + word + '"' : word.left(eq + 1) + '"' + word.mid(eq + 1) + '"';
}

} // namespace

QByteArray WithEngineSwitches(const QByteArray& given) {
    // A list switch joins ours to the user's values; any other switch of ours replaces the user's
    // value, for it closes a way out of a theme.
    struct Switch {
        QByteArray name; // with "=" when it takes a value
        QList<QByteArray> ours;
        QByteArray separator = ","; // empty: not a list
    };
    const Switch switches[] = {
        // The audio service in a process of its own holds some 15 MB all day for the movie's one
        // stream; in the program's process it plays the same. WebSQL would be storage a theme
        // could leave for the next one.
        {"--disable-features=", {"AudioServiceOutOfProcess", "kWebSQLAccess"}},
        // Ruffle's WebAssembly compiled only as far as it runs, and once, by the baseline compiler:
        // the optimised second copy of its code costs some 80 MB per page and, for a wallpaper's
        // movies, no measurable time.
        {"--js-flags=", {"--wasm-lazy-compilation", "--liftoff-only"}},
        // A theme reaches no network. The request guard sees pages and their workers, but not
        // what these send: WebTransport's QUIC, WebRTC's STUN and TURN (UDP refused by the
        // policy, TCP by a resolver that finds no address, not even for a literal one), and a
        // shared worker, which outlives its page, is refused whole, as are notifications.
        {"--disable-blink-features=", {"WebTransport"}},
        {"--force-webrtc-ip-handling-policy=", {"disable_non_proxied_udp"}, {}},
        {"--host-resolver-rules=", {"MAP * ~NOTFOUND"}, ", "},
        {"--disable-shared-workers", {}, {}},
        {"--disable-notifications", {}, {}},
    };
    QList<QByteArray> words = switchWords(given);
    for (auto it = std::rbegin(switches); it != std::rend(switches); ++it) {
        const bool takesValue = it->name.endsWith('=');
        const QByteArray bare = takesValue ? it->name.chopped(1) : it->name;
        bool merged = false;
        for (QByteArray& w : words) {
            // The engine keeps only the last of a repeated switch: join the user's list, do not add another.
            if (w != bare && !w.startsWith(bare + '='))
                continue;
            merged = true;
            if (!takesValue)
                continue;
            if (it->separator.isEmpty()) {
                w = it->name + it->ours.join(',');
                continue;
            }
            if (w == bare)
                w = it->name;
            const QByteArray sep = it->separator.trimmed();
            QList<QByteArray> theirs = w.mid(it->name.size()).split(sep.at(0));
            for (QByteArray& t : theirs)
                t = t.trimmed();
            for (const QByteArray& v : it->ours)
                if (!theirs.contains(v))
                    w += (w.endsWith('=') ? "" : it->separator) + v;
        }
        if (!merged)
            words.prepend(it->name +
                          it->ours.join(it->separator.isEmpty() ? QByteArray(",") : it->separator));
    }
    for (QByteArray& w : words)
        w = quotedWord(w);
    return words.join(' ');
}

void PrepareWebEngine() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WithEngineSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const bool gpu = HasRenderGpu();
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !gpu)
        qputenv("QT_QUICK_BACKEND", "software");
    // The engine makes a shared GL context as the application starts, whether a page ever comes
    // or not. Without a GPU that is llvmpipe, some 57 MB and 30 threads carried all day, and the
    // software path never draws with it: X11 gets no GL at all then.
    if (!gpu && qgetenv("QT_QUICK_BACKEND") == "software" &&
        qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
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

int PrepareOffscreenPlayer() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    PrepareWebEngine();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    return signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
}

} // namespace dw
