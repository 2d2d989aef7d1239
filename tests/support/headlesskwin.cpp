/*
 * Runs a private kwin_wayland with virtual outputs for a test and ends it again. start() builds a
 * home and runtime folder inside dir_, launches a copy of the binary there and waits for its
 * socket. It returns an empty string on success and a reason otherwise, and wayland() has the
 * socket's path only after a success.
 */
#include "tests/support/headlesskwin.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace dw::test {

HeadlessKWin::~HeadlessKWin() {
    // Runs before the members are destroyed, so KWin has been told to end before its folder is
    // deleted.
    stop();
}

QString HeadlessKWin::start(QSize size, const QByteArray& compose, int outputs) {
    const QString kwin = QStandardPaths::findExecutable("kwin_wayland");
    if (kwin.isEmpty())
        return "kwin_wayland is not installed";
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return "no session bus for KWin";
    if (!dir_.isValid())
        return "cannot make a folder for KWin";
    const QString root = dir_.path(), run = root + "/run";
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The installed binary carries a capability that cannot be raised here, and KWin loads its own
    // Qt platform only when the program it runs as is named kwin_wayland.
    QDir().mkpath(root + "/bin");
    if (!QFile::copy(kwin, root + "/bin/kwin_wayland"))
        return "cannot copy kwin_wayland";

    // Built from nothing, so KWin gets only the variables inserted here and does not see the
    // display or settings of the surrounding session.
    QProcessEnvironment e;
    for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS"})
        e.insert(name, qEnvironmentVariable(name));
    e.insert("HOME", root);
    e.insert("XDG_RUNTIME_DIR", run);
    e.insert("XDG_CONFIG_HOME", root + "/config");
    e.insert("KWIN_COMPOSE", QString::fromLatin1(compose));
    e.insert("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");
    process_.setProcessEnvironment(e);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // With the channels merged, errors land in this file too, and log() reads it back.
    process_.setStandardOutputFile(root + "/kwin.log");
    process_.start(root + "/bin/kwin_wayland", {"--virtual", "--width", QString::number(size.width()),
                                                "--height", QString::number(size.height()), "--output-count",
                                                QString::number(outputs), "--socket", "wayland-dw"});
    if (!process_.waitForStarted(10000))
        return "KWin does not start";
    const QString socket = run + "/wayland-dw";
    const QDeadlineTimer deadline(20000);
    while (!QFile::exists(socket)) {
        // Ends the wait at once when KWin exits early, instead of using up the 20 seconds.
        if (process_.state() != QProcess::Running)
            return "KWin ended: " + log();
        if (deadline.hasExpired())
            return "KWin opened no socket: " + log();
        QThread::msleep(10);
    }
    wayland_ = socket;
    return {};
}

void HeadlessKWin::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // KWin gets 10 seconds to close by itself before it is killed.
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString HeadlessKWin::log() const {
    QFile f(dir_.path() + "/kwin.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(2000)) : QString();
}

} // namespace dw::test
