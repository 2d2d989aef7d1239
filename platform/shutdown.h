#pragma once

#include <QObject>

class QSocketNotifier;

namespace dw {

// The system's query before shutdown: SIGTERM, SIGINT and SIGHUP arrive here as a signal on the
// main thread, so that the normal shutdown runs instead of the process dying on the spot.
class ShutdownQuery : public QObject {
    Q_OBJECT
public:
    explicit ShutdownQuery(QObject* parent = nullptr);
    ~ShutdownQuery() override;

signals:
    void shutdownRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace dw
