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
    p.closeWriteChannel();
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
            return !s.isNull() && SameColour(s.pixelColor(pt), colour, 24);
        },
        20000);
}

} // namespace dw::test
