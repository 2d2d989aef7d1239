// A plain window of one colour on a Wayland compositor, for the tests of the Wayland player:
//   wayland_window COLOUR TITLE [fullscreen] [frames] [SCREEN]
// It prints "shown" once its window is exposed and runs until it is ended. With "frames" it draws
// itself again as often as the compositor lets it and prints "frame N" after each: the
// compositor's own pace, for a test to count in. It takes Qt's screen number SCREEN (default the
// one the compositor picks). DW_WINDOW_PLATFORM=xcb makes it an X11 window instead.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class Window : public QWidget {
public:
    QColor colour;
    bool frames = false;
    quint64 drawn = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter(this).fillRect(e->rect(), colour);
        if (!frames)
            return;
        std::printf("frame %llu\n", ++drawn);
        std::fflush(stdout);
        // The next one once this one is on screen: Qt waits for the compositor's frame callback.
        update();
    }
};

} // namespace

int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("DW_WINDOW_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("wayland") : platform);
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    Window w;
    w.setWindowTitle(QString::fromLocal8Bit(argv[2]));
    w.colour = QColor(QString::fromLocal8Bit(argv[1]));
    bool fullScreen = false;
    int screen = -1;
    for (int i = 3; i < argc; ++i) {
        fullScreen |= QByteArray(argv[i]) == "fullscreen";
        w.frames |= QByteArray(argv[i]) == "frames";
        bool number = false;
        const int n = QByteArray(argv[i]).toInt(&number);
        if (number)
            screen = n;
    }
    w.resize(200, 150);
    if (screen >= 0) {
        w.winId();
        if (QScreen* q = QGuiApplication::screens().value(screen))
            w.windowHandle()->setScreen(q);
    }
    if (fullScreen)
        w.showFullScreen();
    else
        w.show();
    std::puts("shown");
    std::fflush(stdout);
    return app.exec();
}
