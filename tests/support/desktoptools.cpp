/*
 * Runs command-line tools to set, capture and inspect the X root window, and gives tests helpers
 * to wait and to compare colours. The root functions go through RunTool, so they block until the
 * tool ends and show its failure in their result, as a null picture or false. To check what a
 * program did to the root, take ReadRootLook before and after and hand both to RootLookDifference.
 */
#include "tests/support/desktoptools.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace dw::test {

ProcessResult RunTool(const QString& program, const QStringList& args, int timeoutMs,
                      const QStringList& extraEnv) {
    QProcess p;
    if (!extraEnv.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : extraEnv) {
            // "NAME=value" sets a variable and a bare "NAME" removes it. The split is at the first
            // '=', so "A=b=c" gives A the value "b=c".
            const int eq = kv.indexOf('=');
            if (eq < 0)
                e.remove(kv);
            else
                e.insert(kv.left(eq), kv.mid(eq + 1));
        }
        p.setProcessEnvironment(e);
    }
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(10000))
        return r;
    // Closing standard input gives the tool an end of file, so one that reads it does not wait for
    // more.
    p.closeWriteChannel();
    // A tool that overruns is killed and its output dropped; the caller sees the default exit code
    // of -1, as when it did not start.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool ProgramExists(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so it runs at least once, even with `ms` at 0.
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QImage X11RootScreenshot() {
    const ProcessResult r = RunTool("/usr/bin/import", {"-window", "root", "png:-"});
    return r.exitCode == 0 ? QImage::fromData(r.out, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage QuarteredPicture(QSize size, QColor tl, QColor tr, QColor bl, QColor br) {
    QImage img(size, QImage::Format_RGB32);
    // The right and bottom quarters take what halving leaves over: a width of 101 is split into 50
    // and 51, and no column stays unpainted.
    const int hw = size.width() / 2, hh = size.height() / 2;
    QPainter p(&img);
    p.fillRect(0, 0, hw, hh, tl);
    p.fillRect(hw, 0, size.width() - hw, hh, tr);
    p.fillRect(0, hh, hw, size.height() - hh, bl);
    p.fillRect(hw, hh, size.width() - hw, size.height() - hh, br);
    return img;
}

bool SameColour(QColor a, QColor b, int slack) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

bool X11RootShowsSoon(QPoint pt, QColor colour) {
    return WaitUntil(
        [&] {
            const QImage s = X11RootScreenshot();
            // A null screenshot counts as not yet, so a failed capture is tried again.
            return !s.isNull() && SameColour(s.pixelColor(pt), colour, 24);
        },
        20000);
}

const char* UserRootName(UserRoot kind) {
    switch (kind) {
    case UserRoot::Feh:
        return "feh";
    case UserRoot::Xwallpaper:
        return "xwallpaper";
    case UserRoot::SolidColour:
        return "xsetroot";
    case UserRoot::Pattern:
        return "xsetroot_mod";
    case UserRoot::Nothing:
        break;
    }
    return "nothing";
}

bool SetUserRoot(UserRoot kind, const QString& picture, QColor colour) {
    // A root set by hand has no atoms (xsetroot leaves any it finds); the picture setters write theirs.
    if (RunTool("xprop", {"-root", "-remove", "_XROOTPMAP_ID", "-remove", "ESETROOT_PMAP_ID"}).exitCode != 0)
        return false;
    switch (kind) {
    case UserRoot::Feh:
        // --no-fehbg keeps feh from writing its ~/.fehbg script into the home folder.
        return RunTool("feh", {"--no-fehbg", "--bg-scale", picture}).exitCode == 0;
    case UserRoot::Xwallpaper:
        return RunTool("xwallpaper", {"--stretch", picture}).exitCode == 0;
    case UserRoot::SolidColour:
        return RunTool("xsetroot", {"-solid", colour.name()}).exitCode == 0;
    case UserRoot::Pattern:
        return RunTool("xsetroot", {"-mod", "5", "3", "-fg", colour.name(), "-bg", "white"}).exitCode == 0;
    case UserRoot::Nothing:
        break;
    }
    return RunTool("xsetroot", {"-def"}).exitCode == 0;
}

RootLook ReadRootLook() {
    const auto names = [](const char* atom) {
        // xprop prints this text only for an atom that holds a pixmap, so an absent atom and a
        // failed xprop both read as false.
        return RunTool("xprop", {"-root", atom}).out.contains("pixmap id #");
    };
    return RootLook{X11RootScreenshot(), names("_XROOTPMAP_ID"), names("ESETROOT_PMAP_ID")};
}

QString RootLookDifference(const RootLook& before, const RootLook& now) {
    QStringList d;
    // Whole images are compared; the colour at 10,10 is just a sample for the message and may be
    // the same in both.
    if (now.pixels.isNull())
        d << "no screenshot";
    else if (now.pixels != before.pixels)
        d << QString("pixels differ (at 10,10 %1 instead of %2)")
                 .arg(now.pixels.pixelColor(10, 10).name(), before.pixels.pixelColor(10, 10).name());
    if (now.rootpmap != before.rootpmap)
        d << QString("_XROOTPMAP_ID %1").arg(now.rootpmap ? "set" : "missing");
    if (now.esetroot != before.esetroot)
        d << QString("ESETROOT_PMAP_ID %1").arg(now.esetroot ? "set" : "missing");
    return d.join("; ");
}

} // namespace dw::test
