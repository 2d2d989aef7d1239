// The program idle in the tray in image-list mode, after the start-up picture change: wake-ups a
// second per thread, memory, threads and whether a GL driver was loaded. Run it in an X session:
//   tests/player/xsession.sh build/bench/bench_idle [seconds=10] [runs=3] [megapixels=24]
// It starts trayer and the staged program with a private home, registry and runtime folder, and
// ends both.

#include "core/options.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// An unreadable file gives an empty string, which field() in turn reports as -1.
QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// The name must start a line, so "voluntary_ctxt_switches" does not match inside
// "nonvoluntary_ctxt_switches", and blanks must follow it, so "Pss" does not match "Pss_Anon:".
// From "Pss:   1234 kB" it takes 1234.
qint64 field(const QString& text, const QString& name) {
    const QRegularExpression re("^" + QRegularExpression::escape(name) + R"(:?\s+(\d+))",
                                QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Context switches of each thread of `pid`, keyed by thread id, with the thread's name.
struct Switches {
    QMap<int, std::pair<QString, qint64>> threads;
};
Switches switches(qint64 pid) {
    Switches out;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = readText(base + '/' + tid + "/status");
        // A voluntary switch is a thread that went to sleep or waited, the other kind one that was
        // pushed off the CPU. Their sum stands for the wake-ups, and it only has meaning as a
        // difference between two snapshots.
        const qint64 n =
            field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
        out.threads.insert(tid.toInt(), {readText(base + '/' + tid + "/comm").trimmed(), n});
    }
    return out;
}

// Takes a fresh look at the window tree on each call. If xwininfo cannot run, its output is empty
// and the answer is false, so the caller's loop just tries again.
bool iconDocked(const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("xwininfo", {"-root", "-tree"});
    p.waitForFinished(10000);
    // A docked icon is the program's window below the tray's, so deeper than a top-level one.
    static const QRegularExpression docked(R"(^\s{8,}0x[0-9a-f]+ .*\("driftwall" "[^"]*"\))",
                                           QRegularExpression::MultilineOption);
    return docked.match(QString::fromLocal8Bit(p.readAllStandardOutput())).hasMatch();
}

// With an even number of runs this is the upper middle value: four samples give the third
// smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Raising the values to 1 keeps the later division by `seconds` and the picture's size away
    // from zero, also when an argument is not a number.
    const int seconds = std::max(1, args.size() > 1 ? args[1].toInt() : 10);
    const int runs = std::max(1, args.size() > 2 ? args[2].toInt() : 3);
    const int megapixels = std::max(1, args.size() > 3 ? args[3].toInt() : 24);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run it in an X session: tests/player/xsession.sh %s\n", argv[0]);
        return 2;
    }
    const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE", DW_STAGE_DIR);
    QTemporaryDir tmp(QDir::tempPath() + "/benchidle-XXXXXX");
    const QString home = tmp.path() + "/Driftwall";
    // `home` must not exist yet: cp -a then makes it the copy itself, whereas with an existing
    // folder the stage would land one level deeper. The pictures folder is therefore made
    // afterwards.
    if (QProcess::execute("cp", {"-a", stage, home}) != 0 || !QFile::exists(home + "/driftwall")) {
        std::fprintf(stderr, "cannot copy the staged program from %s\n", qPrintable(stage));
        return 1;
    }

    // A photo-sized picture, as the list's one line.
    const int h = int(std::sqrt(megapixels * 1e6 * 3 / 4));
    // The height follows from a 4:3 shape: for 24 megapixels it is the root of 18,000,000, cut to
    // 4242, and the width is 5656, about 23.99 million pixels together.
    QImage picture(h * 4 / 3, h, QImage::Format_RGB32);
    std::mt19937 gen(7);
    for (int y = 0; y < picture.height(); ++y) {
        // Red and green are smooth ramps, and blue is noise from 0 to 63, which keeps the JPEG
        // from shrinking to almost nothing as a flat picture would.
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 255 / picture.width(), y * 255 / picture.height(), int(gen() & 0x3f));
    }
    const QString jpeg = home + "/pictures/photo.jpg";
    QDir().mkpath(home + "/pictures");
    if (!picture.save(jpeg, "JPEG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(jpeg));
        return 1;
    }
    const QString list = home + "/imgLists/bench.lst";
    QFile lf(list);
    // The line is the path, then '?', width, '*' and height, so the default picture ends in
    // "photo.jpg?5656*4242". The size is taken from the picture itself and so agrees with the
    // file.
    if (!lf.open(QIODevice::WriteOnly) ||
        lf.write(QFile::encodeName(jpeg) + '?' + QByteArray::number(picture.width()) + '*' +
                 QByteArray::number(picture.height()) + "\r\n") < 0)
        return 1;
    lf.close();
    // Gives back the pixels, about 96 MB at the default size, before the program is started and
    // measured.
    picture = QImage();

    // A copy for the child processes. It keeps DISPLAY, so they reach the same X server, while the
    // settings and data paths point into the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DRIFTWALL_REGISTRY", tmp.path() + "/registry");
    env.insert("DRIFTWALL_MESSAGE_LOG", tmp.path() + "/messages.log");
    env.insert("HOME", tmp.path() + "/home");
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
    env.insert("XDG_DATA_HOME", tmp.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", tmp.path() + "/runtime");
    // The tray check looks for an X window, so the program must not pick another Qt platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Values inherited from the caller's shell would otherwise reach the program and could undo
    // the private set-up.
    env.remove("DRIFTWALL_HOME");
    env.remove("DRIFTWALL_SCREEN");
    QDir().mkpath(tmp.path() + "/runtime");
    // A runtime folder is expected to be open to its owner alone, and Qt complains about wider
    // permissions.
    QFile::setPermissions(tmp.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(tmp.path() + "/home");
    // The same path as in the children's environment, set here for this process before its first
    // use of the registry, so that the options written below are the ones the program finds.
    qputenv("DRIFTWALL_REGISTRY", QFile::encodeName(tmp.path() + "/registry"));
    {
        auto k = dw::Registry::instance().openKey(dw::RegRoot::LocalMachine, dw::kOptionsKey, true);
        k->writeDword("firstrun", 1);
        k->writeDword("ShowAboutWindow", 0);
        k->writeDword("RunAtStartup", 0);
        k->writeDword("Enabled", 1);
        k->writeDword("state", 1);    // image lists
        k->writeDword("ilChType", 1); // a change at each start
        k->writeString("cIList", list);
        k->writeString("cImg", jpeg);
        k->close();
    }

    QProcess tray;
    // The tray is started ahead of the program, so that there is something for the icon to dock
    // in. On an early return the QProcess destructors kill what still runs.
    tray.setProcessEnvironment(env);
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"});
    if (!tray.waitForStarted(10000)) {
        std::fprintf(stderr, "trayer did not start (scripts/deps.sh installs it)\n");
        return 1;
    }
    QProcess dw;
    dw.setProcessEnvironment(env);
    dw.setProcessChannelMode(QProcess::ForwardedChannels);
    dw.start(home + "/driftwall");
    if (!dw.waitForStarted(10000))
        return 1;
    // The clock starts once the process exists, so the time to the tray leaves out its creation.
    // It is coarse by the 100 ms pause and the run time of xwininfo.
    QElapsedTimer started;
    started.start();
    while (!iconDocked(env) && started.elapsed() < 60000 && dw.state() == QProcess::Running)
        QThread::msleep(100);
    // The loop can end by docking, by the time limit or by the program's exit, so both conditions
    // are looked at again to tell success from the rest.
    if (dw.state() != QProcess::Running || !iconDocked(env)) {
        std::fprintf(stderr, "the program did not reach the tray\n");
        return 1;
    }
    const double toTray = double(started.elapsed()) / 1000.0;
    // The start-up change runs once the window is set up; give it time to finish and settle.
    QThread::msleep(5000);

    const qint64 pid = dw.processId();
    std::vector<double> total, ours;
    QMap<QString, std::vector<double>> byName;
    for (int r = 0; r < runs; ++r) {
        const Switches a = switches(pid);
        QThread::msleep(ulong(seconds) * 1000);
        const Switches b = switches(pid);
        double sum = 0;
        QMap<QString, double> names;
        for (auto it = b.threads.constBegin(); it != b.threads.constEnd(); ++it) {
            // A thread born during the interval is counted from 0, and one that ended in it is
            // absent from `b` and adds nothing. A count going from 120 to 620 in 10 s gives 50 a
            // second.
            const qint64 before = a.threads.contains(it.key()) ? a.threads[it.key()].second : 0;
            const double rate = double(it->second - before) / seconds;
            sum += rate;
            // The main thread's id equals the process id on Linux, which tells it apart whatever
            // its name. Other threads that share a name are added together.
            names[it.key() == pid ? QString("main thread") : it->first] += rate;
        }
        total.push_back(sum);
        ours.push_back(names.value("main thread"));
        // A name gets a sample just for the runs in which it was seen, so its median may rest on
        // fewer values than the total's.
        for (auto it = names.constBegin(); it != names.constEnd(); ++it)
            byName[it.key()].push_back(*it);
    }
    // Read after the timed intervals, so that collecting these figures does not disturb the
    // wake-up counts.
    const QString status = readText(QString("/proc/%1/status").arg(pid));
    const QString rollup = readText(QString("/proc/%1/smaps_rollup").arg(pid));
    const QString maps = readText(QString("/proc/%1/maps").arg(pid));
    // A loaded driver shows as a mapped file, so its name in the maps is enough and the program
    // need not be asked.
    const bool gl = maps.contains("dri.so") || maps.contains("libgallium") || maps.contains("libGLX_mesa") ||
                    maps.contains("libEGL_mesa");
    const QStringList messages = readText(tmp.path() + "/messages.log").split('\n', Qt::SkipEmptyParts);

    std::printf("idle in the tray, image-list mode, after the start-up change of a %d MP JPEG\n", megapixels);
    std::printf("in the tray after %.1f s; %d runs of %d s, medians\n", toTray, runs, seconds);
    // This is the median of the sums, so the medians by thread name below need not add up to it.
    std::printf("  wake-ups a second, whole process: %.1f\n", median(total));
    std::printf("  wake-ups a second, main thread:   %.1f\n", median(ours));
    for (auto it = byName.constBegin(); it != byName.constEnd(); ++it)
        if (median(*it) > 0)
            std::printf("    %-24s %.1f\n", qPrintable(it.key()), median(*it));
    // The kernel gives both sizes in kB, so 51200 prints as 50.0 MB.
    std::printf("  PSS %.1f MB, RSS %.1f MB, %lld threads, GL driver loaded: %s\n",
                double(field(rollup, "Pss")) / 1024.0, double(field(rollup, "Rss")) / 1024.0,
                static_cast<long long>(field(status, "Threads")), gl ? "yes" : "no");
    if (qEnvironmentVariableIsSet("DW_BENCH_DETAIL")) {
        QStringList libs;
        for (const QString& line : maps.split('\n')) {
            const QString file = line.section(' ', -1);
            if (file.contains("GL") || file.contains("dri") || file.contains("gallium") ||
                file.contains("gbm"))
                libs << file.section('/', -1);
        }
        // A library is mapped in several pieces with a line for each, so its name turns up
        // repeatedly.
        libs.removeDuplicates();
        std::printf("  GL libraries: %s\n", qPrintable(libs.join(' ')));
        QMap<QString, int> names;
        const Switches now = switches(pid);
        // Takes a new snapshot for the names alone; three threads called "pool" would show as
        // "pool x3".
        for (auto it = now.threads.constBegin(); it != now.threads.constEnd(); ++it)
            ++names[it->first];
        QStringList shown;
        for (auto it = names.constBegin(); it != names.constEnd(); ++it)
            shown << QString("%1 x%2").arg(it.key()).arg(*it);
        std::printf("  threads: %s\n", qPrintable(shown.join(", ")));
    }
    // The bitmap is the evidence that the start-up change took place, and so that the idle figures
    // describe the state after it.
    const QFileInfo bitmap(home + "/imgLists/WorkDir/wallpaper.bmp");
    std::printf(
        "  the start-up change %s\n",
        bitmap.exists()
            ? qPrintable(QString("wrote a %1 MB wallpaper").arg(double(bitmap.size()) / 1e6, 0, 'f', 1))
            : "wrote no wallpaper");
    if (!messages.isEmpty())
        std::printf("  messages shown: %s\n", qPrintable(messages.join(" | ")));

    // DW_BENCH_SCREENSHOT=file.png keeps a picture of the screen: the wallpaper and the tray.
    if (const QString shot = qEnvironmentVariable("DW_BENCH_SCREENSHOT"); !shot.isEmpty()) {
        // Taken while the program and the tray still run, since ending them would clear the icon
        // from the screen.
        QProcess import;
        import.setProcessEnvironment(env);
        import.start("import", {"-window", "root", shot});
        import.waitForFinished(30000);
    }
    if (qEnvironmentVariableIsSet("DW_BENCH_KEEP")) {
        tmp.setAutoRemove(false);
        std::printf("  kept %s\n", qPrintable(tmp.path()));
    }
    ::kill(pid_t(pid), SIGTERM);
    // The program has up to 20 s to end by itself, and the tray goes after it, so the icon does
    // not lose its dock during the shutdown. The temporary folder was declared before both
    // processes and is thus removed after their destructors.
    dw.waitForFinished(20000);
    tray.kill();
    tray.waitForFinished(10000);
    return 0;
}
