/*
 * Takes one snapshot of /proc as a map from process to parent, then works out descendants from it.
 */
#include "tests/support/processes.h"

#include <QDir>
#include <QFile>

namespace dw::test {

QMap<int, int> ProcessesBelow(qint64 pid) {
    QMap<int, int> parent;
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        QFile f("/proc/" + d + "/stat");
        if (!d.toInt() || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        // The name in parentheses may hold spaces or brackets, so fields count from the last one:
        // "12 (a b) S 7" gives "S", then parent 7.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.value(0) != "Z")
            parent.insert(d.toInt(), fields.value(1).toInt());
    }
    QMap<int, int> out;
    // A child can have a lower pid than its parent, so passes repeat until one adds nothing.
    for (bool more = true; more;) {
        more = false;
        for (auto it = parent.begin(); it != parent.end(); ++it)
            if (!out.contains(it.key()) && (it.value() == int(pid) || out.contains(it.value()))) {
                out.insert(it.key(), it.value());
                more = true;
            }
    }
    return out;
}

QSet<int> RenderersBelow(qint64 pid) {
    const QMap<int, int> below = ProcessesBelow(pid);
    QSet<int> out;
    // With pid 5, child 6 and grandchild 7, the parent of 7 is 6, whose parent is 5, so 7 counts.
    // For 6 the lookup of 5 finds no entry and gives 0.
    for (auto it = below.begin(); it != below.end(); ++it)
        if (below.value(it.value(), 0) == int(pid))
            out << it.key();
    return out;
}

} // namespace dw::test
