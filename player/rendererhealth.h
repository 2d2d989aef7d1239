#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace dw {

// When a theme page is taken for dead besides its renderer ending: a renderer that keeps a core
// this busy (share of one core over `busyMs`), or holds more than `memoryBytes`. A page that dies
// is loaded again once; dying again within `againMs` stops the theme. The players of other
// processes get the program's values as JSON or as a line of words.
struct RendererHealth {
    double busyShare = 0.9;
    int busyMs = 30000;
    qint64 memoryBytes = qint64(1) << 30;
    int againMs = 60000;
    int checkMs = 2000;

    // Whether a page that died at `nowMs`, and before that at `lastMs` (negative: never), is
    // past loading again.
    bool diesAgain(qint64 lastMs, qint64 nowMs) const { return lastMs >= 0 && nowMs - lastMs < againMs; }

    QJsonObject toJson() const;
    QByteArray toWords() const; // "BUSYSHARE BUSYMS MEMORYBYTES AGAINMS CHECKMS"
    // False, and `out` as it was, for values that are missing or make no sense.
    static bool fromJson(const QJsonObject& in, RendererHealth* out);
    static bool fromWords(const QByteArray& in, RendererHealth* out);
    bool operator==(const RendererHealth&) const = default;
};

// A process's CPU time (clock ticks) and resident memory (bytes), from /proc; false once it is gone.
bool ProcessUse(qint64 pid, qint64* ticks, qint64* bytes);

// Looks at the renderers of the pages on show every `checkMs` and ends those over the limits; a
// page hears of that as of any renderer that dies, and its player takes it from there.
class RendererWatch : public QObject {
    Q_OBJECT
public:
    // `renderers`: the pids to look at now (pages that are paused are left out: they run nothing).
    explicit RendererWatch(std::function<std::vector<qint64>()> renderers, QObject* parent = nullptr);

    void setHealth(const RendererHealth& h);
    const RendererHealth& health() const { return health_; }
    void start();
    void stop();
    bool isActive() const { return timer_.isActive(); }

    // One look now, at the monotonic time `nowMs`; returns the renderers it ended.
    std::vector<qint64> look(qint64 nowMs);

    struct Use {
        qint64 pid = 0;
        qint64 ticks = 0;
        qint64 bytes = 0;
    };
    // The renderers over the limits, from what was read of them at `nowMs`; a renderer not among
    // `uses` is forgotten (it went, or its page paused: it starts afresh).
    std::vector<qint64> judge(const std::vector<Use>& uses, qint64 nowMs, double ticksPerMs);

private:
    std::function<std::vector<qint64>()> renderers_;
    RendererHealth health_;
    QTimer timer_;
    // Per renderer: its CPU time (clock ticks) at our clock, over the last while.
    std::map<qint64, std::vector<std::pair<qint64, qint64>>> seen_;
};

} // namespace dw
