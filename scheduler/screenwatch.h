#pragma once

#include "platform/system.h"

#include <QObject>
#include <QTimer>
#include <QVector>

#include <functional>

class QScreen;

namespace dw {

// Tells when the screens have changed: one came or went, moved, turned or changed its size
// (RandR on X11, outputs on Wayland, as Qt reports them). A burst of reports (a monitor plugged
// in sends several) makes one call, once the screens have settled and differ from the last call's.
class ScreenWatch : public QObject {
    Q_OBJECT
public:
    explicit ScreenWatch(std::function<void()> changed, QObject* parent = nullptr);

    // How long the reports of one change take to arrive, in milliseconds.
    static constexpr int kSettleMs = 250;

private:
    void watch(QScreen* screen);
    void settled();

    std::function<void()> changed_;
    QTimer settle_;
    QVector<ScreenArea> last_;
};

} // namespace dw
