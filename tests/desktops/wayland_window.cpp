// A plain window of one colour on a Wayland compositor, for the tests of the Wayland player:
//   wayland_window COLOUR TITLE [fullscreen]
// It prints "shown" once its window is exposed and runs until it is ended. DW_WINDOW_PLATFORM=xcb
// makes it an X11 window instead.
#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("DW_WINDOW_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("wayland") : platform);
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QWidget w;
    w.setWindowTitle(QString::fromLocal8Bit(argv[2]));
    QPalette p = w.palette();
    p.setColor(QPalette::Window, QColor(QString::fromLocal8Bit(argv[1])));
    w.setPalette(p);
    w.setAutoFillBackground(true);
    w.resize(200, 150);
    if (argc > 3 && QByteArray(argv[3]) == "fullscreen")
        w.showFullScreen();
    else
        w.show();
    std::puts("shown");
    std::fflush(stdout);
    return app.exec();
}
