// Loading a hive file of the two shapes that once took minutes: many keys followed by as many
// [-key] deletions, and one key with very many values. Usage: bench_registry [keys=5000]
// [values=20000] [runs=3]. The hives are written to a temporary folder and removed at the end.

#include "platform/registry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// N keys with one value each, then a [-key] for every one of them.
QByteArray keysThenDeletions(int n) {
    QByteArray out = kHeader;
    for (int i = 0; i < n; ++i)
        out += "[HKEY_CURRENT_USER\\Software\\Bench\\Key" + QByteArray::number(i) +
               "]\r\n\"v\"=dword:00000001\r\n";
    for (int i = 0; i < n; ++i)
        out += "[-HKEY_CURRENT_USER\\Software\\Bench\\Key" + QByteArray::number(i) + "]\r\n";
    return out;
}

// One key holding N values of every kind the parser reads.
QByteArray oneKeyManyValues(int n) {
    QByteArray out = kHeader + "[HKEY_CURRENT_USER\\Software\\Bench]\r\n";
    for (int i = 0; i < n; ++i) {
        const QByteArray name = "\"Value" + QByteArray::number(i) + "\"=";
        switch (i % 3) {
        case 0:
            out += name + "\"text " + QByteArray::number(i) + "\"\r\n";
            break;
        case 1:
            out += name + "dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\r\n";
            break;
        default:
            out += name + "hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,\\\r\n  13,14\r\n";
            break;
        }
    }
    return out;
}

double loadMs(const QString& folder, const QByteArray& hive, int runs, bool& ok) {
    QFile f(folder + "/HKCU.reg");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(hive) != hive.size()) {
        std::fprintf(stderr, "cannot write the hive\n");
        std::exit(1);
    }
    f.close();
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        dw::Registry registry(folder);
        QElapsedTimer t;
        t.start();
        ok = registry.keyExists(dw::RegRoot::CurrentUser, "Software\\Bench");
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int values = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // A problem reporter, so that nothing is shown or logged if a hive is refused.
    dw::Registry::setProblemReporter(
        [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });

    std::printf("Registry hive load, median of %d runs:\n", runs);
    for (int n : {keys / 2, keys, keys * 2}) {
        const QByteArray hive = keysThenDeletions(n);
        bool exists = true;
        const double ms = loadMs(dir.path(), hive, runs, exists);
        std::printf("  %7d keys + %7d deletions (%8.1f KB): %10.1f ms%s\n", n, n, hive.size() / 1024.0, ms,
                    exists ? "  (WRONG: deleted keys remain)" : "");
    }
    for (int n : {values / 2, values, values * 2}) {
        const QByteArray hive = oneKeyManyValues(n);
        bool exists = false;
        const double ms = loadMs(dir.path(), hive, runs, exists);
        std::printf("  one key, %7d values  (%8.1f KB): %10.1f ms%s\n", n, hive.size() / 1024.0, ms,
                    exists ? "" : "  (WRONG: the key is missing)");
    }
    return 0;
}
