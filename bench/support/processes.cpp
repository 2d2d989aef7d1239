/*
 * Reads figures of processes from /proc and waits inside a Qt event loop. The parent map and the
 * CPU ticks share one parser of the stat line, and a family is worked out from a single snapshot
 * of that map. No result is kept between calls, so a process that has ended gives an empty or zero
 * answer.
 */
#include "bench/support/processes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace dw::bench {

namespace {

// The fields of /proc/<pid>/stat after the name, which may itself hold blanks and brackets.
QList<QByteArray> statFields(int pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray s = f.readAll();
    // The last bracket closes the name and +2 also skips the blank, so "7 (a b) S 1" gives "S" and
    // "1".
    return s.mid(s.lastIndexOf(')') + 2).split(' ');
}

} // namespace

void serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool serveUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        serve(20);
    return done();
}

QMap<int, int> parents() {
    QMap<int, int> out;
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = d.toInt(&ok);
        if (!ok)
            continue;
        const QList<QByteArray> rest = statFields(pid);
        if (rest.size() > 1)
            out.insert(pid, rest[1].toInt());
    }
    return out;
}

QList<int> family(int root) {
    const QMap<int, int> parent = parents();
    QList<int> out{root};
    // The list grows while it is walked, so children found here are later searched for their own.
    for (int i = 0; i < out.size(); ++i)
        for (auto it = parent.begin(); it != parent.end(); ++it)
            if (it.value() == out[i])
                out << it.key();
    return out;
}

QByteArray nameOf(int pid) {
    QFile f(QString("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

qint64 cpuTicks(int pid) {
    const QList<QByteArray> rest = statFields(pid);
    // Index 0 is field 3 of the line, so 11 and 12 are fields 14 and 15, utime and stime.
    return rest.size() > 12 ? rest[11].toLongLong() + rest[12].toLongLong() : 0;
}

qint64 rollupKb(int pid, const char* field) {
    QFile f(QString("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace dw::bench
