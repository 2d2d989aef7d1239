#include "platform/desktops/swaydesktop.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <unistd.h>

namespace dw {

namespace {

constexpr int kIpcTimeoutMs = 5000;
constexpr quint32 kRunCommand = 0;
constexpr quint32 kMaxReply = 16u << 20;
const QByteArray kMagic = "i3-ipc";

QString modeOf(WallpaperStyle style) {
    switch (style) {
    case WallpaperStyle::Centre:
        return "center";
    case WallpaperStyle::Tile:
        return "tile";
    default:
        break;
    }
    return "stretch";
}

// One swaybg's outputs with their picture and mode, read from its command line.
QJsonArray swaybgOutputs(const QStringList& args) {
    QJsonArray outputs;
    QJsonObject cur;
    for (int i = 0; i + 1 < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = args[i + 1];
        if (a == "-o" || a == "--output") {
            if (!cur.isEmpty())
                outputs.append(cur);
            cur = QJsonObject{{"output", v}};
            ++i;
        } else if (a == "-i" || a == "--image") {
            cur["image"] = v;
            ++i;
        } else if (a == "-m" || a == "--mode") {
            cur["mode"] = v;
            ++i;
        } else if (a == "-c" || a == "--color") {
            cur["color"] = v;
            ++i;
        }
    }
    if (!cur.isEmpty())
        outputs.append(cur);
    return outputs;
}

// Whether a process runs with `runtime` as its XDG_RUNTIME_DIR; true when its environment cannot
// be read or does not say.
bool runsIn(const QString& pid, const QByteArray& runtime) {
    QFile f("/proc/" + pid + "/environ");
    if (!f.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray& kv : f.readAll().split('\0'))
        if (kv.startsWith("XDG_RUNTIME_DIR="))
            return kv.mid(16) == runtime;
    return true;
}

} // namespace

QString SwayQuotedPath(const QString& path) {
    for (QChar c : path)
        if (c == '"' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    // Double quotes keep blanks, ';' and ',' inside one argument; single quotes keep wordexp from
    // expanding '$', '`' and '~'.
    QString inner = path;
    inner.replace("'", "'\\''");
    return "\"'" + inner + "'\"";
}

SwayDesktop::SwayDesktop() = default;

SwayDesktop::~SwayDesktop() {
    // Our own swaybg ends with us, like any picture that only this program put there.
    if (swaybg_) {
        swaybg_->terminate();
        if (!swaybg_->waitForFinished(2000))
            swaybg_->kill();
        swaybg_->waitForFinished(2000);
    }
}

void SwayDesktop::runCommand(const QString& command) {
    const QString path = qEnvironmentVariable("SWAYSOCK");
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(kIpcTimeoutMs))
        unreachable(DesktopText(DtNoSocket).arg(path, s.errorString()));
    const QByteArray payload = command.toUtf8();
    QByteArray msg = kMagic;
    quint32 header[2] = {quint32(payload.size()), kRunCommand};
    msg.append(reinterpret_cast<const char*>(header), sizeof header);
    msg.append(payload);
    s.write(msg);
    QByteArray reply;
    quint32 want = 14;
    QElapsedTimer t;
    t.start();
    while (quint32(reply.size()) < want) {
        if (s.bytesAvailable() == 0 &&
            !s.waitForReadyRead(int(std::max<qint64>(1, kIpcTimeoutMs - t.elapsed()))))
            unreachable(DesktopText(DtNoSocket).arg(path, s.errorString()));
        reply.append(s.readAll());
        if (want == 14 && reply.size() >= 14) {
            if (!reply.startsWith(kMagic))
                unreachable(DesktopText(DtNoSocket).arg(path, "not an i3-ipc reply"));
            quint32 len = 0;
            memcpy(&len, reply.constData() + 6, 4);
            if (len > kMaxReply)
                unreachable(DesktopText(DtNoSocket).arg(path, "a reply too large"));
            want = 14 + len;
        }
    }
    const QJsonArray results = QJsonDocument::fromJson(reply.mid(14, want - 14)).array();
    if (results.isEmpty())
        fail(DesktopText(DtRefused).arg("sway", QString::fromUtf8(reply.mid(14))));
    for (const QJsonValue& r : results)
        if (!r.toObject().value("success").toBool())
            fail(DesktopText(DtRefused).arg("sway", r.toObject().value("error").toString()));
}

namespace {

// An output name as one word of sway's commands.
bool plainOutputName(const QString& name) {
    static const QRegularExpression re("^[A-Za-z0-9_.:@+-]+$");
    return re.match(name).hasMatch();
}

} // namespace

void SwayDesktop::setScreenWallpapers(const QVector<ScreenPicture>& screens) {
    for (const ScreenPicture& s : screens)
        if (!plainOutputName(s.screen))
            fail(QString("the output name \"%1\" cannot be given to sway.").arg(s.screen));
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        QVector<std::pair<QString, Wallpaper>> outputs;
        for (const ScreenPicture& s : screens)
            outputs.push_back({s.screen, s.wallpaper});
        runOwnSwaybg(outputs);
        return;
    }
    QStringList commands;
    for (const ScreenPicture& s : screens) {
        if (!QFileInfo(s.wallpaper.path).isReadable())
            fail(DesktopText(DtNoPicture).arg(s.wallpaper.path));
        const QString quoted = SwayQuotedPath(s.wallpaper.path);
        if (quoted.isEmpty())
            fail(DesktopText(DtBadPicture)
                     .arg(s.wallpaper.path, "sway takes no path with a double quote or a backslash"));
        commands << QString("output %1 bg %2 %3 #000000").arg(s.screen, quoted, modeOf(s.wallpaper.style));
    }
    // One message: sway changes every output in one go, so no output shows a half-done change.
    runCommand(commands.join("; "));
}

void SwayDesktop::setWallpaper(const Wallpaper& w) {
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        runOwnSwaybg({{QStringLiteral("*"), w}});
        return;
    }
    // sway says "success" for a file it cannot open: show() checked the picture; the copy must be
    // there too.
    if (!w.path.isEmpty() && !QFileInfo(w.path).isReadable())
        fail(DesktopText(DtNoPicture).arg(w.path));
    if (w.path.isEmpty()) {
        runCommand("output * bg #000000 solid_color");
        return;
    }
    const QString quoted = SwayQuotedPath(w.path);
    if (quoted.isEmpty())
        fail(DesktopText(DtBadPicture).arg(w.path, "sway takes no path with a double quote or a backslash"));
    // Black around a centred picture, as on the other desktops.
    runCommand(QString("output * bg %1 %2 #000000").arg(quoted, modeOf(w.style)));
}

void SwayDesktop::runOwnSwaybg(const QVector<std::pair<QString, Wallpaper>>& outputs) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        unreachable(DesktopText(DtNoVariable).arg("WAYLAND_DISPLAY"));
    auto next = std::make_unique<QProcess>();
    QStringList args;
    for (const auto& [output, w] : outputs) {
        args << "-o" << output;
        if (w.path.isEmpty())
            args << "-c"
                 << "#000000";
        else
            args << "-i" << w.path << "-m" << modeOf(w.style) << "-c"
                 << "#000000";
    }
    next->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    next->start("swaybg", args);
    if (!next->waitForStarted(5000))
        fail(DesktopText(DtNoProgram).arg("swaybg", next->errorString()));
    // swaybg leaves at once when the compositor refuses it; the old one stays until then.
    if (next->waitForFinished(300))
        fail(DesktopText(DtRefused).arg("swaybg",
                                        QString::fromLocal8Bit(next->readAllStandardError()).trimmed()));
    std::swap(swaybg_, next);
    if (next) {
        next->terminate();
        if (!next->waitForFinished(2000))
            next->kill();
        next->waitForFinished(2000);
    }
}

QJsonObject SwayDesktop::capture() {
    QJsonObject out{{"desktop", name()}};
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        out["kind"] = "own-swaybg"; // ending ours shows what was there before
        return out;
    }
    // Fails here, before anything changes, when sway is gone.
    runCommand("nop");
    const QByteArray runtime = QFile::encodeName(QFileInfo(qEnvironmentVariable("SWAYSOCK")).absolutePath());
    QJsonArray outputs;
    bool ours = false;
    const uid_t me = ::getuid();
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toInt() <= 0 || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmd = f.readAll();
        const QList<QByteArray> parts = cmd.split('\0');
        if (parts.isEmpty() || QFileInfo(QString::fromLocal8Bit(parts[0])).fileName() != "swaybg")
            continue;
        // Root may read another user's swaybg (the compositor's); an ordinary user sees their own.
        if (me != 0 && QFileInfo("/proc/" + pid).ownerId() != me)
            continue;
        // Another sway's swaybg (another session on this machine) runs in that sway's folder.
        if (!runsIn(pid, runtime))
            continue;
        QStringList args;
        for (const QByteArray& p : parts.mid(1))
            args << QString::fromLocal8Bit(p);
        for (const QJsonValue& o : swaybgOutputs(args)) {
            outputs.append(o);
            ours = ours || isOurCopy(o.toObject().value("image").toString());
        }
    }
    out["kind"] = "outputs";
    out["outputs"] = outputs;
    if (ours)
        out["ours"] = true;
    return out;
}

void SwayDesktop::restore(const QJsonObject& captured) {
    if (captured.value("kind").toString() != "outputs") {
        if (swaybg_) {
            swaybg_->terminate();
            swaybg_->waitForFinished(2000);
            swaybg_.reset();
        }
        forgetCopies();
        return;
    }
    QString keep;
    // The wildcard goes first: sway writes "output *" into every output's setting, and the named
    // outputs' own settings then go on top. Without one of the user's, the wildcard still names
    // our picture, which is deleted below: it becomes plain black (sway cannot unset it).
    QJsonArray outputs;
    for (const QJsonValue& v : captured.value("outputs").toArray())
        if (v.toObject().value("output").toString() == "*")
            outputs.append(v);
    const bool wildcard = !outputs.isEmpty();
    for (const QJsonValue& v : captured.value("outputs").toArray())
        if (v.toObject().value("output").toString() != "*")
            outputs.append(v);
    try {
        if (!wildcard)
            runCommand("output * bg #000000 solid_color");
        for (const QJsonValue& v : outputs) {
            const QJsonObject o = v.toObject();
            const QString output = o.value("output").toString();
            if (output.isEmpty() || output.contains(QRegularExpression("[\\s\"';,\\\\]")))
                continue;
            if (o.contains("image")) {
                const QString quoted = SwayQuotedPath(o.value("image").toString());
                const QString mode = o.value("mode").toString();
                if (quoted.isEmpty() || !QRegularExpression("^[a-z_]+$").match(mode).hasMatch())
                    continue;
                runCommand(QString("output %1 bg %2 %3").arg(output, quoted, mode));
                if (isOurCopy(o.value("image").toString()))
                    keep = o.value("image").toString();
            } else if (QRegularExpression("^#[0-9A-Fa-f]{6,8}$")
                           .match(o.value("color").toString())
                           .hasMatch()) {
                runCommand(QString("output %1 bg %2 solid_color").arg(output, o.value("color").toString()));
            }
        }
    } catch (const Error& e) {
        raise(DesktopText(DtNotRestored).arg(title(), e.text()));
    }
    forgetCopies(keep);
}

} // namespace dw
