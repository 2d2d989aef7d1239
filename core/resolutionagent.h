#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>

namespace dw {

// Knows the size of the whole desktop and watches it: told by the screens where there are any,
// else once a second.
class TRAgent : public QObject {
    Q_OBJECT
public:
    TRAgent();

    // Reads the desktop size again and stores it; never raises ResolutionChanged.
    std::pair<int, int> ScreenSize();
    // The stored size as "1024x768", without reading the desktop again.
    QString ScreenSizeText() const;
    int width() const { return width_; }
    int height() const { return height_; }

    // The timer's work: raises ResolutionChanged when the size differs from the stored one.
    void tick();

    std::function<void(TRAgent* sender)> ResolutionChanged;

private:
    int width_ = 0;
    int height_ = 0;
    QTimer timer_;
};

// The one agent of the process, alive between module start and end.
extern TRAgent* RAgent;

} // namespace dw
