#pragma once

#include "platform/desktopobject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace dw::test {

// A private world for one test: program folder, registry, screen, message log, XDG folders and an
// emulated desktop, all in a temporary folder. Nothing touches the real home or desktop.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString root() const { return dir_.path(); }
    QString home() const { return root() + "/Driftwall"; }    // DRIFTWALL_HOME
    QString registry() const { return root() + "/registry"; } // DRIFTWALL_REGISTRY
    QString messageLog() const { return root() + "/messages.log"; }
    QString runtime() const { return root() + "/runtime"; } // XDG_RUNTIME_DIR, mode 0700
    QString dataHome() const { return root() + "/data"; }   // XDG_DATA_HOME
    QString path(const QString& rel) const { return root() + '/' + rel; }

    void setScreen(int w, int h);
    // Lines of the message log, each "caption<TAB>text".
    QStringList messages() const;
    void clearMessages();

    void write(const QString& rel, const QByteArray& bytes);
    QByteArray read(const QString& rel) const;
    bool exists(const QString& rel) const;

    // The emulated desktop the code talks to.
    EmulatedDesktopBackend& desktop() { return *desktop_; }
    // Registers (or takes away) a shipped component in HKEY_CLASSES_ROOT, as installing it would.
    void registerComponent(const QString& clsid);
    void removeComponent(const QString& clsid);
    // Both capabilities a theme needs on the desktop.
    void registerThemeCapabilities();

    // Drops the in-memory registry so the next use reads the hive files again (a restart).
    void reloadRegistry();

private:
    void setEnv(const char* name, const QString& value);

    QTemporaryDir dir_;
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
    EmulatedDesktopBackend* desktop_ = nullptr;
};

// A fixture that gives every test its own TestEnv.
class EnvTest : public ::testing::Test {
protected:
    TestEnv env;
};

// Runs `f` on a thread of its own and waits at most `ms` for it to return. A reader still stuck in
// the FIFO `fifo` after that is let go by opening its writing end, so the test ends either way.
// True when `f` returned within the bound.
bool ReturnsWithoutWaiting(const std::function<void()>& f, const QString& fifo, int ms = 10000);

// Reads a test corpus file from ../shared/corpus, or an empty string when the corpus is absent.
QString CorpusFile(const QString& rel);

} // namespace dw::test

#define DW_REQUIRE_CORPUS(path)                                                                              \
    do {                                                                                                     \
        if (::dw::test::CorpusFile(path).isEmpty())                                                          \
            GTEST_SKIP() << "test corpus file " << (path) << " not present";                                 \
    } while (0)
