/*
 * Screen signals from Qt restart one single-shot timer; its timeout compares fresh screen areas
 * with the stored ones and reports a difference through the callback.
 */
#include "scheduler/screenwatch.h"

#include <QGuiApplication>
#include <QScreen>

namespace dw {

ScreenWatch::ScreenWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), last_(ScreenAreas()) {
    // Starting a running timer begins its count anew: signals at 0, 100 and 200 ms give one
    // timeout, at about 450 ms.
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &ScreenWatch::settled);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a QGuiApplication at construction nothing is connected, so the callback never runs.
    if (!app)
        return;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watch(s);
        settle_.start();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { settle_.start(); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { settle_.start(); });
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
}

void ScreenWatch::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { settle_.start(); });
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, [this] { settle_.start(); });
}

void ScreenWatch::settled() {
    const QVector<ScreenArea> now = ScreenAreas();
    if (now == last_)
        return;
    // Stored before the call, so a callback that throws does not get the same change reported
    // again.
    last_ = now;
    if (changed_)
        changed_();
}

} // namespace dw
