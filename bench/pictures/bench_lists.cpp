// The cost of a large image list: reading it into the pictures view, finding the line an in-order
// change picks next, and appending one picture.
//
//   build/bench/bench_lists [lines] [runs]

#include "bench/pictures/benchsupport.h"
#include "core/options.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

using namespace dw;
using namespace dw::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 9;
    BenchEnv env;

    QVector<QByteArray> content;
    content.reserve(lines);
    for (int i = 0; i < lines; ++i)
        content.push_back(QString("/home/someone/Pictures/%1/holiday-%2/IMG_%3.%4?6000*4000")
                              .arg(2000 + i % 25)
                              .arg(i / 250)
                              .arg(i, 6, 10, QChar('0'))
                              .arg(i % 7 ? "jpg" : "bmp")
                              .toUtf8());
    const QString list = ImageListsFolder() + "/large.lst";
    WriteListLines(list, content);
    const QString picture = env.path("one.jpg");
    QImage(64, 48, QImage::Format_RGB32).save(picture, "JPG");

    RowModel listsView(kListsColumns), picturesView(kPicturesColumns);
    AddListFile(listsView, list);
    std::printf("A list of %d lines (%.1f MB), median of %d runs:\n", lines, QFile(list).size() / 1e6, runs);

    const double add = MedianMs(runs, [&] {
        listsView.clear();
        AddListFile(listsView, list);
    });
    std::printf("  AddListFile (reads and counts the lines)          %8.1f ms\n", add);

    const double fill = MedianMs(runs, [&] { FillPictureView(picturesView, listsView, 0); });
    std::printf("  FillPictureView into the model                    %8.1f ms\n", fill);

    // The in-order change: find the current picture's row, read the list, take the next line's
    // path. The current picture is the last but one, the far end of the search.
    cImg = LinePath(content[lines - 2]);
    QString next;
    const double pick = MedianMs(runs, [&] {
        int j = 0;
        for (int i = 0; i < picturesView.count(); ++i)
            if (picturesView.caption(i) == cImg) {
                j = i;
                break;
            }
        const QVector<QByteArray> read = ReadListLines(listsView.subItem(0, 1));
        next = LinePath(read[j + 1 < read.size() ? j + 1 : 0]);
    });
    std::printf("  the line an in-order change picks (find + read)   %8.1f ms   -> %s\n", pick,
                qPrintable(next.section('/', -1)));

    const double append = MedianMs(runs, [&] { AddPictureToList(listsView, 0, picture, false, nullptr); });
    std::printf("  AddPictureToList (read, append, atomic rewrite)   %8.1f ms\n", append);
    return 0;
}
