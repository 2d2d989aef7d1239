#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace dw::test {

class TestEnv;

// The staged portable installation the build made (DRIFTWALL_STAGE), empty when unknown.
QString StagedInstallation();
// Copies a folder tree, so a run writes into the test's own folder.
void CopyTree(const QString& from, const QString& to);
// Polls `cond` until it holds or `ms` have passed.
bool WaitFor(const std::function<bool()>& cond, int ms = 30000);

// An X server (Xvfb) of one test's own, on a display number the server picks itself.
class XServer {
public:
    ~XServer();
    bool start(const QString& screen = QStringLiteral("1024x768x24"));
    // As a logout that takes the server down before any signal reaches the clients.
    void kill();
    bool running() const { return process_.state() == QProcess::Running; }
    QString display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// One run of the program to its end: exit code and both outputs.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 60000);

// The program resident in the background, in the test's environment (its own runtime folder).
class RunningCopy {
public:
    RunningCopy(TestEnv& env, QString program, QStringList arguments = {},
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~RunningCopy();

    // True once the copy listens for commands (its main window exists).
    bool waitUntilListening(int ms = 30000);
    // Runs the program again with `arguments`, as a user's second start or command.
    ProgramRun command(const QStringList& arguments);
    bool waitForEnd(int ms = 30000);
    // Notices an end at once, without an event loop.
    bool running();
    int exitCode() const { return process_.exitCode(); }
    QString output();
    QProcess& process() { return process_; }
    // The socket in the runtime folder of the copy's environment.
    QString socketPath() const;

private:
    TestEnv& env_;
    QString program_;
    QProcessEnvironment environment_;
    QProcess process_;
};

} // namespace dw::test
