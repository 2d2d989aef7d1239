/*
 * Starts programs for tests and waits for them with blocking calls, so no event loop has to run.
 * RunProgram() sees a program through to its end, while RunningCopy and XServer keep theirs alive
 * until told otherwise or destroyed. RunningCopy sends its commands by running the same program
 * through RunProgram() in the same environment.
 */
#include "tests/support/program.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

namespace dw::test {

QString StagedInstallation() {
    return qEnvironmentVariable("DRIFTWALL_STAGE");
}

// The part of each path after `from` is appended to `to`: with from "/a", "/a/b/c" lands at to +
// "/b/c". A folder comes before its contents, so it exists when they are copied. QFile::copy()
// does not overwrite an existing file.
void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else
            QFile::copy(src, dst);
    }
}

// The condition is tested before the clock, so it is tried at least once even with `ms` 0.
// Sleeping here blocks this thread's events.
bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

XServer::~XServer() {
    if (running())
        kill();
}

bool XServer::start(const QString& screen) {
    // -noreset: the root's properties survive the last client leaving.
    process_.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-noreset", "-nolisten", "tcp"});
    if (!process_.waitForStarted(10000))
        return false;
    QByteArray out;
    // Xvfb writes its display number and a newline to descriptor 1 once it is ready. The number
    // may arrive in pieces, so reading goes on to the newline; "99" then becomes ":99". A server
    // that ends or stays silent leaves no number, and start() returns false.
    while (!out.contains('\n') && process_.waitForReadyRead(20000))
        out += process_.readAllStandardOutput();
    bool ok = false;
    const int n = out.trimmed().toInt(&ok);
    if (ok)
        display_ = ":" + QString::number(n);
    return ok;
}

void XServer::kill() {
    process_.kill();
    process_.waitForFinished(10000);
}

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    // The exit code stays -1 when the program does not start, runs out of time or crashes.
    ProgramRun r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "(did not end in time)";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

RunningCopy::RunningCopy(TestEnv& env, QString program, QStringList arguments,
                         QProcessEnvironment environment)
    : env_(env), program_(std::move(program)), environment_(std::move(environment)) {
    process_.setProcessEnvironment(environment_);
    process_.setProgram(program_);
    process_.setArguments(arguments);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    process_.waitForStarted(10000);
}

RunningCopy::~RunningCopy() {
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGTERM);
        // SIGTERM gives the copy 20 seconds to close down in order before it is killed.
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool RunningCopy::running() {
    // state() alone would still say Running after the process ended, until QProcess handles the
    // end; waitForFinished(0) makes it do so now.
    return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0);
}

QString RunningCopy::socketPath() const {
    return environment_.value("XDG_RUNTIME_DIR", env_.runtime()) + "/driftwall/socket";
}

bool RunningCopy::waitUntilListening(int ms) {
    // A copy that ends early stops the wait at once, and the last running() turns that into false.
    return WaitFor([&] { return QFileInfo(socketPath()).exists() || !running(); }, ms) && running();
}

ProgramRun RunningCopy::command(const QStringList& arguments) {
    return RunProgram(program_, arguments, environment_);
}

bool RunningCopy::waitForEnd(int ms) {
    // waitForFinished() returns false for a process that has already ended, so that case is tested
    // first.
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
}

QString RunningCopy::output() {
    return QString::fromLocal8Bit(process_.readAll());
}

} // namespace dw::test
