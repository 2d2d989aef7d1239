// Renders the program's icon into the hicolor theme's sizes:
//   makeicons <icon.svg> <out-folder> <name> <size>...
// Each size becomes <out-folder>/<size>x<size>/apps/<name>.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Handles the sizes in the order given and stops at the first failure, leaving the pictures
// already written. Wrong arguments, a bad size among them, end with 2; trouble with files ends
// with 1.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: makeicons <icon.svg> <out-folder> <name> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "makeicons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        // toInt gives 0 for text that is not a whole number, so "48px" is turned away by the same
        // test as 0 or -5.
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "makeicons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString folder = QString("%1/%2x%2/apps").arg(out).arg(size);
        QDir().mkpath(folder);
        QImage img(size, size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the drawing need not cover them all.
        img.fill(Qt::transparent);
        {
            // The block ends the painter before the image is saved.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            svg.render(&p, QRectF(0, 0, size, size));
        }
        const QString file = folder + '/' + name + ".png";
        if (!img.save(file, "PNG")) {
            std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
