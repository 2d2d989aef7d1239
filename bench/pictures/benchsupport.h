#pragma once

// A private program folder, registry and emulated desktop for a benchmark run, so nothing reaches
// the user's real settings or desktop.

#include "core/options.h"
#include "platform/desktopobject.h"
#include "platform/env.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace dw::bench {

class BenchEnv {
public:
    BenchEnv() {
        if (!dir_.isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            std::exit(1);
        }
        qputenv(env::Home, home().toUtf8());
        qputenv(env::Registry, (dir_.path() + "/registry").toUtf8());
        qputenv(env::Desktop, "emulated");
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        qunsetenv(env::Screen);
        SetDesktopBackend(std::make_unique<EmulatedDesktopBackend>());
        ProgramDir = home();
        EnsureDataFolders();
    }
    QString root() const { return dir_.path(); }
    QString home() const { return dir_.path() + "/Driftwall"; }
    QString path(const QString& rel) const { return dir_.path() + '/' + rel; }
    void setScreen(int w, int h) { qputenv(env::Screen, QString("%1x%2").arg(w).arg(h).toUtf8()); }

private:
    QTemporaryDir dir_;
};

// Median wall time of `runs` calls, in milliseconds.
inline double MedianMs(int runs, const std::function<void()>& job) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        job();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace dw::bench
