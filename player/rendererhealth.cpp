#include "player/rendererhealth.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonValue>
#include <QList>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace dw {

namespace {

bool sane(const RendererHealth& h) {
    // A look more often than this would cost more than the pages it guards.
    return std::isfinite(h.busyShare) && h.busyShare > 0 && h.busyMs > 0 && h.memoryBytes > 0 &&
           h.againMs >= 0 && h.checkMs >= 10;
}

} // namespace

QJsonObject RendererHealth::toJson() const {
    return {{"busyShare", busyShare},
            {"busyMs", busyMs},
            {"memoryBytes", memoryBytes},
            {"againMs", againMs},
            {"checkMs", checkMs}};
}

QByteArray RendererHealth::toWords() const {
    return QByteArray::number(busyShare) + ' ' + QByteArray::number(busyMs) + ' ' +
           QByteArray::number(memoryBytes) + ' ' + QByteArray::number(againMs) + ' ' +
           QByteArray::number(checkMs);
}

bool RendererHealth::fromJson(const QJsonObject& in, RendererHealth* out) {
    const char* const names[] = {"busyShare", "busyMs", "memoryBytes", "againMs", "checkMs"};
    for (const char* name : names)
        if (!in.value(name).isDouble())
            return false;
    RendererHealth h;
    h.busyShare = in.value("busyShare").toDouble();
    h.busyMs = in.value("busyMs").toInt(-1);
    h.memoryBytes = in.value("memoryBytes").toInteger(-1);
    h.againMs = in.value("againMs").toInt(-1);
    h.checkMs = in.value("checkMs").toInt(-1);
    if (!sane(h))
        return false;
    *out = h;
    return true;
}

bool RendererHealth::fromWords(const QByteArray& in, RendererHealth* out) {
    const QList<QByteArray> w = in.simplified().split(' ');
    if (w.size() != 5)
        return false;
    bool ok[5] = {};
    RendererHealth h;
    h.busyShare = w[0].toDouble(&ok[0]);
    h.busyMs = w[1].toInt(&ok[1]);
    h.memoryBytes = w[2].toLongLong(&ok[2]);
    h.againMs = w[3].toInt(&ok[3]);
    h.checkMs = w[4].toInt(&ok[4]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || !sane(h))
        return false;
    *out = h;
    return true;
}

bool ProcessUse(qint64 pid, qint64* ticks, qint64* bytes) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    // The name in parentheses may hold blanks: the fields count from its end, the state first.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 22)
        return false;
    *ticks = fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
    *bytes = fields[21].toLongLong() * ::sysconf(_SC_PAGESIZE); // rss
    return true;
}

RendererWatch::RendererWatch(std::function<std::vector<qint64>()> renderers, QObject* parent)
    : QObject(parent), renderers_(std::move(renderers)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The process's own monotonic clock: the same for every look.
        look(QDeadlineTimer::current().deadline());
    });
    timer_.setInterval(health_.checkMs);
}

void RendererWatch::setHealth(const RendererHealth& h) {
    health_ = h;
    timer_.setInterval(h.checkMs);
}

void RendererWatch::start() {
    seen_.clear();
    timer_.start(health_.checkMs);
}

void RendererWatch::stop() {
    timer_.stop();
    seen_.clear();
}

std::vector<qint64> RendererWatch::look(qint64 nowMs) {
    std::vector<Use> uses;
    for (qint64 pid : renderers_()) {
        Use u{pid};
        // Pages of one theme may share a renderer: it is looked at once.
        if (std::none_of(uses.begin(), uses.end(), [pid](const Use& x) { return x.pid == pid; }) &&
            ProcessUse(pid, &u.ticks, &u.bytes))
            uses.push_back(u);
    }
    const std::vector<qint64> over = judge(uses, nowMs, double(::sysconf(_SC_CLK_TCK)) / 1000.0);
    for (qint64 pid : over)
        ::kill(pid_t(pid), SIGKILL);
    return over;
}

std::vector<qint64> RendererWatch::judge(const std::vector<Use>& uses, qint64 nowMs, double ticksPerMs) {
    std::map<qint64, std::vector<std::pair<qint64, qint64>>> now;
    std::vector<qint64> over;
    for (const Use& u : uses) {
        auto& samples = now[u.pid] = std::move(seen_[u.pid]);
        samples.emplace_back(nowMs, u.ticks);
        while (samples.size() > 2 && nowMs - samples[1].first >= health_.busyMs)
            samples.erase(samples.begin());
        const qint64 span = nowMs - samples.front().first;
        const bool busy = span >= health_.busyMs &&
                          double(u.ticks - samples.front().second) >= health_.busyShare * span * ticksPerMs;
        if (busy || u.bytes > health_.memoryBytes) {
            over.push_back(u.pid);
            now.erase(u.pid);
        }
    }
    seen_ = std::move(now);
    return over;
}

} // namespace dw
