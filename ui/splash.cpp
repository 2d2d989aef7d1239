#include "ui/splash.h"

#include "resources/icons.h"
#include "ui/about.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace dw {

namespace {

constexpr int kWidth = 326;
constexpr int kBannerHeight = 64;

} // namespace

TfSplash::TfSplash(QWidget* parent) : QDialog(parent) {
    setObjectName("fSplash");
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Driftwall"));
    setWindowModality(Qt::ApplicationModal);
    setFixedWidth(kWidth);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Active, QPalette::Highlight)); // the active caption
    setPalette(p);
    setAutoFillBackground(true);
    Timer1.setInterval(3000);
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer); // a coarse timer may end it 5 % early
    connect(&Timer1, &QTimer::timeout, this, &QWidget::close);
    Timer1.start();
}

void TfSplash::Run() {
    // A loop of its own that ends when the splash has closed, however that happened (also before
    // the loop runs); the dialog's own exec() was seen to keep waiting after the window had gone.
    TfSplash splash;
    QEventLoop loop;
    connect(&splash, &TfSplash::closed, &loop, &QEventLoop::quit);
    splash.show();
    if (!splash.closed_)
        loop.exec(QEventLoop::DialogExec);
}

void TfSplash::showEvent(QShowEvent* event) {
    // Only the banner and one row of the gradient under it are meant to be seen.
    setFixedHeight(kBannerHeight + 1);
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->geometry().center() - QPoint(kWidth / 2, (kBannerHeight + 1) / 2));
    QDialog::showEvent(event);
}

void TfSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect strip(0, kBannerHeight, width(), height() - kBannerHeight);
    PaintStepGradient(p, QRect(strip.topLeft(), QSize(width(), 169)), QColor(22, 122, 164),
                      QColor(17, 90, 121), 50);
    p.fillRect(QRect(strip.left(), strip.top(), 2, strip.height()), AboutFrameColor);
    p.fillRect(QRect(strip.right() - 1, strip.top(), 2, strip.height()), AboutFrameColor);
    p.drawPixmap(QRect(0, 0, kWidth, kBannerHeight), Banner());
}

void TfSplash::closeEvent(QCloseEvent* event) {
    event->accept();
    finish();
}

void TfSplash::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    finish();
}

void TfSplash::finish() {
    if (closed_)
        return;
    closed_ = true;
    Timer1.stop();
    hide();
    emit closed();
}

void TfSplash::keyPressEvent(QKeyEvent* event) {
    // It takes no input; Esc would otherwise end it early.
    event->accept();
}

} // namespace dw
