#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <functional>
#include <unistd.h>

// What the player benches read of processes from /proc, and how they wait without adding to it.
namespace dw::bench {

// Serves events for `ms` milliseconds.
void serve(int ms);
// Serves events until `done` holds or `ms` pass; whether it came to hold. It sleeps in the event
// loop between looks, so that it adds nothing to the figures around it.
bool serveUntil(const std::function<bool()>& done, int ms = 60000);
// Every process's parent.
QMap<int, int> parents();
// `root` and every process below it (the web engine's zygote, renderers, ...).
QList<int> family(int root = int(::getpid()));
// A process's name (comm), empty once it is gone.
QByteArray nameOf(int pid);
// CPU time in clock ticks of one process, user and system.
qint64 cpuTicks(int pid);
// A field of /proc/<pid>/smaps_rollup in kB ("Pss:", "Rss:"), 0 once it is gone.
qint64 rollupKb(int pid, const char* field);
inline qint64 pssKb(int pid) {
    return rollupKb(pid, "Pss:");
}

} // namespace dw::bench
