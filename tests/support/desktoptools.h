#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace dw::test {

struct ProcessResult {
    int exitCode = -1; // -1: did not start or crashed
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (no shell) and returns what it wrote; `timeoutMs` bounds it.
ProcessResult RunTool(const QString& program, const QStringList& args, int timeoutMs = 30000,
                      const QStringList& extraEnv = {});
bool ProgramExists(const QString& program);

// Waits until `cond` holds, checking every few milliseconds, at most `ms`.
bool WaitUntil(const std::function<bool()>& cond, int ms);

// A screenshot of the X root window of $DISPLAY, taken by ImageMagick's import.
QImage X11RootScreenshot();

// Waits until the root shows `colour` at `pt` (with a little slack), at most 20 s.
bool X11RootShowsSoon(QPoint pt, QColor colour);

// A picture of `size` with one colour per quarter, so position and scaling show in a screenshot.
QImage QuarteredPicture(QSize size, QColor tl, QColor tr, QColor bl, QColor br);

// Colours that survive a trip through 24-bit pixels, compared with a little slack for scaling.
bool SameColour(QColor a, QColor b, int slack = 8);

} // namespace dw::test
