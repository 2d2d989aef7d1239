/*
 * Gives each test surroundings of its own and takes them down again. The constructor points
 * environment variables below one temporary folder, then resets the process-wide registry, desktop
 * backend, hooks and options; the destructor resets those globals and puts the variables back. The
 * file helpers resolve relative names against the same folder. Two free functions stand apart: one
 * looks for corpus files, the other puts a time limit on a call that may block on a FIFO.
 */
#include "tests/support/testenv.h"

#include "core/desktop.h"
#include "core/options.h"
#include "platform/env.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace dw::test {

TestEnv::TestEnv() {
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    QDir().mkpath(home());
    setEnv(env::Home, home());
    setEnv(env::Registry, registry());
    setEnv(env::Screen, "1024x768");
    setEnv(env::Desktop, "emulated");
    setEnv(env::MessageLog, messageLog());
    setEnv("XDG_CONFIG_HOME", root() + "/config");
    setEnv("XDG_CACHE_HOME", root() + "/cache");
    // A program started by the test finds only a running copy of this test.
    QDir().mkpath(runtime());
    // The XDG rules want this folder open to its owner alone, and mkpath leaves the mode to the
    // umask.
    QFile::setPermissions(runtime(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("XDG_RUNTIME_DIR", runtime());
    setEnv("XDG_DATA_HOME", dataHome());
    setEnv("HOME", root() + "/userhome");
    Registry::resetInstance();
    auto backend = std::make_unique<EmulatedDesktopBackend>();
    // The raw pointer is taken before the move, because ownership passes on with the backend;
    // desktop_ never deletes it.
    desktop_ = backend.get();
    SetDesktopBackend(std::move(backend));
    SetRandomSource(nullptr);
    SetScreenSizeProvider(nullptr);
    SetScreenAreasProvider(nullptr);
    ActiveDesktop::SetFaultInjector(nullptr);
    // Nothing a test does may start a browser or a settings program.
    SetShellHooks({[](const QString&) { return ShellResult::Ok; },
                   [](const QString&, const QStringList&) {
                       return true;
                   }});
    ResetOptions();
    ProgramDir = home();
}

// The globals are reset while the variables still point into the temporary folder. The folder
// itself goes last, when dir_ is destroyed after this body.
TestEnv::~TestEnv() {
    Registry::resetInstance();
    SetDesktopBackend(nullptr);
    ActiveDesktop::SetFaultInjector(nullptr);
    SetShellHooks({});
    ResetOptions();
    ProgramDir.clear();
    for (auto& [name, v] : saved_) {
        if (v.first)
            qputenv(name.constData(), v.second);
        else
            qunsetenv(name.constData());
    }
}

void TestEnv::setEnv(const char* name, const QString& value) {
    const QByteArray key(name);
    // Only the first change of a name is saved. After setScreen(800, 600) the saved value is still
    // the one from before the constructor set 1024x768. The flag keeps an unset variable apart
    // from an empty one.
    if (!saved_.count(key))
        saved_[key] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value.toUtf8());
}

void TestEnv::setScreen(int w, int h) {
    setEnv(env::Screen, QString("%1x%2").arg(w).arg(h));
}

// A log that cannot be opened counts as no messages.
QStringList TestEnv::messages() const {
    QFile f(messageLog());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestEnv::clearMessages() {
    QFile::remove(messageLog());
}

void TestEnv::write(const QString& rel, const QByteArray& bytes) {
    const QString p = QFileInfo(rel).isAbsolute() ? rel : path(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

// A file that cannot be opened and an empty file both give an empty array; exists() tells a
// missing one apart.
QByteArray TestEnv::read(const QString& rel) const {
    QFile f(QFileInfo(rel).isAbsolute() ? rel : path(rel));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TestEnv::exists(const QString& rel) const {
    return QFileInfo::exists(QFileInfo(rel).isAbsolute() ? rel : path(rel));
}

void TestEnv::registerComponent(const QString& clsid) {
    Registry::instance().openKey(RegRoot::ClassesRoot, "CLSID\\" + clsid, true)->close();
}

void TestEnv::removeComponent(const QString& clsid) {
    Registry::instance().deleteKey(RegRoot::ClassesRoot, "CLSID\\" + clsid);
}

void TestEnv::registerThemeCapabilities() {
    registerComponent(CLSID_ActiveDesktop);
    registerComponent(CLSID_ShockwaveFlash);
}

void TestEnv::reloadRegistry() {
    Registry::resetInstance();
}

QString CorpusFile(const QString& rel) {
    // Beside the sources first; else beside any folder above the working folder, which finds it
    // from a build folder inside the sources (ctest runs each test in its own build folder).
    QStringList bases{QStringLiteral(DW_SOURCE_DIR "/../shared/corpus")};
    // Candidates run from the working folder upwards, so the nearest one wins; cdUp fails at the
    // root, which ends the loop.
    for (QDir d(QDir::currentPath());;) {
        bases << d.absoluteFilePath("shared/corpus");
        if (!d.cdUp())
            break;
    }
    for (const QString& base : bases) {
        const QString p = base + '/' + rel;
        if (QFileInfo::exists(p))
            return QFileInfo(p).absoluteFilePath();
    }
    return {};
}

// `f` must not throw: an exception leaving the thread's function would end the process.
bool ReturnsWithoutWaiting(const std::function<void()>& f, const QString& fifo, int ms) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread reader([&] {
        f();
        done.set_value();
    });
    // The verdict is fixed before the FIFO is touched, so a return brought about by the loop below
    // still counts as late.
    const bool inTime = returned.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    while (returned.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Without a reader, a non-blocking open for writing fails at once instead of hanging here.
        // With one, opening and closing lets the reader see end of file. The loop repeats this in
        // case `f` reaches the FIFO later or opens it again.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    reader.join();
    return inTime;
}

} // namespace dw::test
