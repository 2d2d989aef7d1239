#pragma once
// The processes a test started, found from /proc.

#include <QMap>
#include <QSet>

namespace dw::test {

// The live processes below `pid` (its children and theirs), each with its parent.
QMap<int, int> ProcessesBelow(qint64 pid);
// The web engine's renderers of a process: what its zygotes forked, its grandchildren.
QSet<int> RenderersBelow(qint64 pid);

} // namespace dw::test
