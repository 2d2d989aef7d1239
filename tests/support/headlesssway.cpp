/*
 * Runs a private sway as a child process and works with it through its two sockets. start() writes
 * the configuration, launches sway and polls the runtime folder. The socket paths it finds there
 * are what command() hands to swaymsg and screenshot() to grim, so both need a successful start()
 * first. backgroundImages() needs no socket: it searches /proc for processes that carry the same
 * runtime folder in their environment.
 */
#include "tests/support/headlesssway.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace dw::test {

// Nothing from desktoptools here: the player tests link a WaitUntil and SameColour of their own.
namespace {

bool Exists(const char* program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

// The body runs before the members go, so sway is stopped while its folder still exists.
HeadlessSway::~HeadlessSway() {
    stop();
}

QString HeadlessSway::start(QSize mode, const QString& extraConfig, int outputs) {
    if (!Exists("sway"))
        return "sway is not installed";
    if (!dir_.isValid())
        return "cannot make a folder for sway";
    const QString root = dir_.path(), run = runtimeDir();
    // QTemporaryDir makes its folder for the owner alone. Mode 0755 lets nobody pass through it to
    // the config, while the runtime folder inside stays closed to other users.
    QDir().mkpath(run);
    ::chmod(QFile::encodeName(root).constData(), 0755);
    ::chmod(QFile::encodeName(run).constData(), 0700);
    QFile conf(root + "/config");
    if (!conf.open(QIODevice::WriteOnly))
        return "cannot write the sway config";
    conf.write(
        QString("output * mode %1x%2\n%3\n").arg(mode.width()).arg(mode.height()).arg(extraConfig).toUtf8());
    // Closing flushes the buffered text, so sway finds the whole configuration when it starts.
    conf.close();
    ::chmod(QFile::encodeName(conf.fileName()).constData(), 0644);
    // env -i drops the test's own environment, so a WAYLAND_DISPLAY or SWAYSOCK of the user's
    // session cannot reach sway.
    QStringList cmd{"env",
                    "-i",
                    "PATH=/usr/bin:/bin",
                    "XDG_RUNTIME_DIR=" + run,
                    "WLR_BACKENDS=headless",
                    "WLR_RENDERER=pixman",
                    "WLR_LIBINPUT_NO_DEVICES=1",
                    QString("WLR_HEADLESS_OUTPUTS=%1").arg(outputs),
                    "sway",
                    "-c",
                    conf.fileName()};
    // A file, not a pipe: nobody reads a pipe while a test waits, and a full one would stop sway.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(root + "/sway.log");
    if (::getuid() == 0) {
        if (!Exists("setpriv"))
            return "running as root without setpriv to run sway as nobody";
        // The runtime folder has mode 0700, so nobody must own it before sway can make its sockets
        // there.
        if (::chown(QFile::encodeName(run).constData(), 65534, 65534) != 0)
            return "cannot give the runtime folder to nobody";
        // setpriv and env both replace themselves with the next program, so process_ keeps the pid
        // of sway itself and stop() signals it directly.
        process_.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + cmd);
    } else {
        // start() takes the list by reference, so "env" is already gone from it when it is read as
        // the arguments.
        process_.start(cmd.takeFirst(), cmd);
    }
    if (!process_.waitForStarted(10000))
        return "sway does not start";
    const QDeadlineTimer deadline(20000);
    for (;;) {
        // Sockets are neither files nor folders to QDir; the System filter lists them.
        const QStringList ipc = QDir(run).entryList({"sway-ipc.*.sock"}, QDir::System);
        const QStringList wl =
            QDir(run).entryList({"wayland-*"}, QDir::System).filter(QRegularExpression("^wayland-\\d+$"));
        // The two sockets need not appear together, and callers need both paths.
        if (!ipc.isEmpty() && !wl.isEmpty()) {
            socket_ = run + '/' + ipc[0];
            wayland_ = run + '/' + wl[0];
            return {};
        }
        if (deadline.hasExpired()) {
            QFile log(root + "/sway.log");
            log.open(QIODevice::ReadOnly);
            return "headless sway did not open its sockets: " + QString::fromUtf8(log.readAll());
        }
        QThread::msleep(10);
    }
}

void HeadlessSway::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // A sway that ignores the request for 10 seconds is killed; the wait after that collects it.
    if (!process_.waitForFinished(10000))
        process_.kill();
    process_.waitForFinished(5000);
}

bool HeadlessSway::command(const QStringList& args) const {
    QProcess msg;
    msg.start("swaymsg", QStringList{"-s", socket_} + args);
    return msg.waitForFinished(10000) && msg.exitStatus() == QProcess::NormalExit && msg.exitCode() == 0;
}

QImage HeadlessSway::screenshot(const QString& output) const {
    const QStringList args = output.isEmpty() ? QStringList{"-"} : QStringList{"-o", output, "-"};
    QProcess grim;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("WAYLAND_DISPLAY", wayland_);
    grim.setProcessEnvironment(e);
    grim.start("grim", args);
    // A grim that cannot be started also makes waitForFinished() return false, so it gives a null
    // image too.
    if (!grim.waitForFinished(30000) || grim.exitStatus() != QProcess::NormalExit || grim.exitCode() != 0)
        return QImage();
    return QImage::fromData(grim.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

QStringList HeadlessSway::backgroundImages() const {
    // Its swaybg is known by this sway's runtime folder in its environment.
    QStringList images;
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + runtimeDir().toUtf8();
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environ("/proc/" + pid + "/environ"), cmd("/proc/" + pid + "/cmdline");
        if (!environ.open(QIODevice::ReadOnly) || !cmd.open(QIODevice::ReadOnly))
            continue;
        // The arguments end in null bytes, so "swaybg -i /a.png" splits into four parts, the last
        // one empty. The loop below finds "-i" at 1 and takes part 2.
        const QList<QByteArray> args = cmd.readAll().split('\0');
        if (!args.value(0).endsWith("swaybg") || !environ.readAll().split('\0').contains(runtime))
            continue;
        for (int i = 1; i + 1 < args.size(); ++i)
            if (args[i] == "-i")
                images << QString::fromLocal8Bit(args[i + 1]);
    }
    return images;
}

} // namespace dw::test
