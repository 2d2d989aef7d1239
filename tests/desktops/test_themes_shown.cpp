// The installed program playing a theme on real desktops with icons on them (with-desktop.sh
// starts each one): the theme is on screen where the desktop shows its wallpaper, the icons stay
// over it, the user hears once how this desktop shows themes, and the exit brings the desktop's
// own wallpaper back. One ctest entry per desktop; each row runs in its own and skips elsewhere.
// Each screen shows the theme at its own size: the page fits the stage into the screen, so a box in
// the stage's top right corner is where that fit puts it (on a portrait screen, lower down), and a
// screen scaled by 2 has the page laid out at its size on the desktop, drawn at its own pixels.
#include "core/options.h"
#include "platform/desktops/kdedesktop.h"
#include "platform/registry.h"
#include "tests/support/desktoptools.h"
#include "tests/support/processes.h"
#include "tests/support/program.h"
#include "tests/support/swf.h"
#include "tests/support/testenv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <list>
#include <sys/stat.h>
#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kOwn(20, 200, 40);   // the user's own wallpaper
const QColor kTheme(210, 30, 40); // the theme's movie
const QColor kNext(30, 60, 200);  // the next theme's
const QColor kCorner(240, 220, 20);
const int kCornerBox = 60;

struct DesktopCase {
    const char* desktop;      // as with-desktop.sh names it
    QStringList session;      // what the desktop's session sets
    const char* shownAs;      // --status
    const char* notice;       // what the one message names; empty: no message
    bool withoutLive = false; // an installation without our Plasma wallpaper (built without Qt 5)
};

// The theme package: a page with a movie of one colour over the whole stage.
void writeTheme(const QString& package, const QString& work, QSize stage, QColor colour = kTheme) {
    SwfMovie m;
    m.stage = stage;
    m.background = colour;
    m.boxes.push_back({QRect(stage.width() - kCornerBox, 0, kCornerBox, kCornerBox), kCorner});
    QDir().mkpath(work);
    QFile swf(work + "/movie.swf");
    ASSERT_TRUE(swf.open(QIODevice::WriteOnly));
    swf.write(m.bytes());
    swf.close();
    const QByteArray html =
        "<html><head><style>html,body{margin:0;padding:0;height:100%;overflow:hidden;background:#000}"
        // A page that lays out at 700-800 CSS px wide, which no screen of the tests is, leaves the
        // lower half black: as an HTML theme would look wrong when laid out at a scaled screen's pixels.
        "@media (min-width:700px) and (max-width:800px){html,body{height:50%}}"
        "</style></head><body>\r\n"
        "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" WIDTH=\"100%\" HEIGHT=\"100%\">\r\n"
        "<param name=movie value=\"movie.swf\">\r\n<embed src=\"movie.swf\" "
        "type=\"application/x-shockwave-flash\""
        " width=\"100%\" height=\"100%\"></embed></object>\r\n</body></html>\r\n";
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(package).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    std::vector<QByteArray> keep{
        "[Name]\r\nThemeName=Red\r\n[Style]\r\nindex=0\r\n[Files]\r\nstartup=\\index.htm\r\n", html,
        m.bytes()};
    const char* names[] = {"theme.cfg", "index.htm", "movie.swf"};
    for (size_t i = 0; i < keep.size(); ++i)
        zip_file_add(z, names[i], zip_source_buffer(z, keep[i].constData(), zip_uint64_t(keep[i].size()), 0),
                     ZIP_FL_OVERWRITE);
    ASSERT_EQ(zip_close(z), 0);
}

// What the screens show: the compositor's own picture of its outputs on Wayland (with-desktop.sh
// names the command), else the X root.
QImage Screenshot() {
    const QStringList shot = qEnvironmentVariable("DW_TEST_SHOT").split(' ', Qt::SkipEmptyParts);
    if (shot.isEmpty())
        return X11RootScreenshot();
    QTemporaryDir dir;
    const QString out = dir.filePath("shot.png");
    if (RunTool(shot[0], shot.mid(1) << out).exitCode != 0)
        return {};
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

bool ShowsSoon(QPoint p, QColor colour, int ms = 20000) {
    return WaitUntil(
        [&] {
            const QImage s = Screenshot();
            return !s.isNull() && SameColour(s.pixelColor(p), colour, 24);
        },
        ms);
}

// Where the page shows the stage on a screen: as large as fits, in the middle.
QRect ShownStage(const QRect& screen, QSize stage) {
    const QSize shown = stage.scaled(screen.size(), Qt::KeepAspectRatio);
    return QRect(screen.topLeft() +
                     QPoint((screen.width() - shown.width()) / 2, (screen.height() - shown.height()) / 2),
                 shown);
}

QString ColourAt(QPoint p) {
    return Screenshot().pixelColor(p).name();
}

class ThemesShown : public EnvTest, public ::testing::WithParamInterface<DesktopCase> {
protected:
    void SetUp() override {
        if (qgetenv("DW_TEST_DESKTOP") != GetParam().desktop)
            GTEST_SKIP() << "runs in test_themes_shown_" << GetParam().desktop << " (with-desktop.sh "
                         << GetParam().desktop << ")";
        const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
        if (!QFile::exists(stage + "/driftwall") || !QFile::exists(stage + "/ruffle/ruffle.js"))
            GTEST_SKIP() << "the staged installation with Ruffle is not known (DRIFTWALL_STAGE)";
        QDir(env.home()).removeRecursively();
        CopyTree(stage, env.home());
        if (GetParam().withoutLive)
            QDir(env.home() + "/plasma").removeRecursively();
        ::chmod(QFile::encodeName(env.root()).constData(), 0755);
        const QSize all = Screenshot().size();
        ASSERT_FALSE(all.isEmpty());
        screens = {QRect(QPoint(), all)};
        if (GetParam().desktop == QString("wayland_plasma")) {
            // Plasma's own screens, where its desktops are.
            const char* where =
                "var out = []; var ds = desktops();"
                "for (var i = 0; i < ds.length; ++i) {"
                " var g = screenGeometry(ds[i].screen); out.push([g.x, g.y, g.width, g.height]); }"
                "print(JSON.stringify(out));";
            screens.clear();
            for (const QJsonValue& r :
                 QJsonDocument::fromJson(KdeDesktop().evaluateScript(where).toUtf8()).array())
                screens << QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            ASSERT_EQ(screens.size(), 2) << "a desktop on each of KWin's two outputs";
        }
        screen = screens.first().size();
        // Two themes, so that the next one is known.
        for (const QString& other : QDir(env.home() + "/advThemes").entryList({"*.vlq"}, QDir::Files))
            QFile::remove(env.home() + "/advThemes/" + other);
        writeTheme(env.home() + "/advThemes/red.vlq", env.path("src"), screen);
        writeTheme(env.home() + "/advThemes/blue.vlq", env.path("src2"), screen, kNext);
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeString("cadvTheme", env.home() + "/advThemes/red.vlq");
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, quint32>>{
                 {"firstrun", 1}, {"ShowAboutWindow", 0}, {"RunAtStartup", 0}, {"Enabled", 1}, {"state", 0}})
            k->writeDword(name, value);
        k->close();
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    // The user's own wallpaper, set the way the desktop's own settings set it.
    void setOwnWallpaper() {
        const QString own = env.path("own.png");
        QImage img(screen, QImage::Format_RGB32);
        img.fill(kOwn);
        ASSERT_TRUE(img.save(own));
        ::chmod(QFile::encodeName(own).constData(), 0644);
        const QString d = GetParam().desktop;
        if (d.contains("plasma")) {
            KdeDesktop().evaluateScript(QString("var ds = desktops(); for (var i = 0; i < ds.length; ++i) {"
                                                " ds[i].wallpaperPlugin = 'org.kde.image';"
                                                " ds[i].currentConfigGroup = ['Wallpaper', 'org.kde.image', "
                                                "'General']; ds[i].writeConfig('Image', '%1'); }")
                                            .arg(QUrl::fromLocalFile(own).toString()));
        } else if (d == "xfce") {
            const QString props =
                QString::fromUtf8(RunTool("xfconf-query", {"-c", "xfce4-desktop", "-l"}).out);
            for (const QString& p : props.split('\n')) {
                if (p.endsWith("/last-image")) {
                    ASSERT_EQ(RunTool("xfconf-query", {"-c", "xfce4-desktop", "-p", p, "-s", own}).exitCode,
                              0);
                }
            }
        } else if (d == "mate") {
            ASSERT_EQ(
                RunTool("gsettings", {"set", "org.mate.background", "picture-filename", own}, 30000, dconf())
                    .exitCode,
                0);
        } else if (d == "wayland_gnome") {
            for (const char* key : {"picture-uri", "picture-uri-dark"})
                ASSERT_EQ(
                    RunTool("gsettings",
                            {"set", "org.gnome.desktop.background", key, QUrl::fromLocalFile(own).toString()},
                            30000, dconf())
                        .exitCode,
                    0);
        } else if (d == "cinnamon") {
            ASSERT_EQ(RunTool("gsettings",
                              {"set", "org.cinnamon.desktop.background", "picture-uri",
                               QUrl::fromLocalFile(own).toString()},
                              30000, dconf())
                          .exitCode,
                      0);
        } else {
            ASSERT_EQ(RunTool("feh", {"--no-fehbg", "--bg-scale", own}).exitCode, 0);
        }
    }

    void start() {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DRIFTWALL_DESKTOP", "DRIFTWALL_SCREEN", "XDG_CURRENT_DESKTOP",
                                 "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "SWAYSOCK"})
            e.remove(name);
        e.insert("XDG_RUNTIME_DIR", runtime.path());
        // The user's data folder is the desktop's too.
        if (!qEnvironmentVariableIsEmpty("DW_TEST_DATA_HOME"))
            e.insert("XDG_DATA_HOME", qEnvironmentVariable("DW_TEST_DATA_HOME"));
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("XDG_SESSION_TYPE", "x11");
        if (!qEnvironmentVariableIsEmpty("DW_TEST_WAYLAND"))
            e.insert("WAYLAND_DISPLAY", qEnvironmentVariable("DW_TEST_WAYLAND"));
        for (const QString& kv : GetParam().session + dconf())
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        environment = e;
        program.setProcessEnvironment(e);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(env.home() + "/driftwall", {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // The folders where the session's dconf keeps its database and flags its changes, for the
    // desktops that keep their wallpaper in GSettings: every program of the session shares them.
    QStringList dconf() const {
        const QString d = GetParam().desktop;
        if (d != "mate" && d != "cinnamon" && d != "wayland_gnome")
            return {};
        return qEnvironmentVariable("DW_TEST_SESSION").split(' ', Qt::SkipEmptyParts);
    }

    // GNOME's own wallpaper setting, light and dark.
    QString gnomePictures() const {
        QString out;
        for (const char* key : {"picture-uri", "picture-uri-dark"})
            out += QString::fromUtf8(
                RunTool("gsettings", {"get", "org.gnome.desktop.background", key}, 30000, dconf()).out);
        return out;
    }

    QString status() { return RunProgram(env.home() + "/driftwall", {"--status"}, environment).out; }

    QSize screen;         // the first screen's
    QList<QRect> screens; // where each screen is in a screenshot
    QTemporaryDir runtime;
    QProcess program;
    QProcessEnvironment environment;
};

// The web engine's renderers of the program's Plasma frame player: what its zygotes forked.
QSet<int> plasmaRenderers(qint64 program) {
    const QMap<int, int> below = ProcessesBelow(program);
    int player = 0;
    for (auto it = below.begin(); it != below.end(); ++it) {
        QFile comm(QString("/proc/%1/comm").arg(it.key()));
        if (it.value() == int(program) && comm.open(QIODevice::ReadOnly) &&
            comm.readAll().startsWith("driftwall-plasm"))
            player = it.key();
    }
    QSet<int> out;
    for (auto it = below.begin(); it != below.end(); ++it)
        if (player && below.value(it.value()) == player)
            out << it.key();
    return out;
}

// The pixels that differ from the own wallpaper's colour in the icons' corner: the icons.
QList<QPoint> iconPixels(const QImage& shot) {
    QList<QPoint> out;
    for (int y = 0; y < std::min(shot.height(), 560); y += 2)
        for (int x = 0; x < std::min(shot.width(), 360); x += 2)
            if (!SameColour(shot.pixelColor(x, y), kOwn, 40))
                out << QPoint(x, y);
    return out;
}

} // namespace

TEST_P(ThemesShown, TheThemeIsSeenUnderTheIconsAndTheOwnWallpaperComesBack) {
    const DesktopCase& c = GetParam();
    setOwnWallpaper();
    // Away from the icons (top left), the panel (bottom), notices (top right) and the middle, where
    // windows open.
    QList<QPoint> away, corners;
    for (const QRect& screenRect : std::as_const(screens)) {
        const QRect r = ShownStage(screenRect, screen);
        away << r.topRight() + QPoint(-30, r.height() / 2) << r.topRight() + QPoint(-30, r.height() - 120);
        const int box = kCornerBox * r.width() / screen.width();
        // GNOME's top bar covers the box's upper half.
        corners << r.topRight() +
                       QPoint(-box / 2, c.desktop == QString("wayland_gnome") ? box * 3 / 4 : box / 2);
    }
    for (QPoint p : away)
        ASSERT_TRUE(ShowsSoon(p, kOwn)) << ColourAt(p).toStdString();
    // The desktop draws its icons once it has read its folder.
    QList<QPoint> icons;
    // GNOME Shell draws no icons of its own.
    const bool gnome = QString(c.desktop) == "wayland_gnome";
    const bool withIcons = QString(c.desktop) != "openbox" && !gnome;
    if (withIcons) {
        QImage shot;
        ASSERT_TRUE(WaitUntil(
            [&] {
                shot = Screenshot();
                return iconPixels(shot).size() > 50;
            },
            20000))
            << "the desktop shows no icons";
        if (!qEnvironmentVariableIsEmpty("DW_SCREENSHOT"))
            shot.save(qEnvironmentVariable("DW_SCREENSHOT") + "-before.png");
        icons = iconPixels(shot);
    }

    const QString ownPictures = gnome ? gnomePictures() : QString();
    start();
    for (QPoint p : away)
        EXPECT_TRUE(ShowsSoon(p, kTheme))
            << c.desktop << " at " << p.x() << "," << p.y() << ": " << ColourAt(p).toStdString();
    for (QPoint p : corners)
        EXPECT_TRUE(ShowsSoon(p, kCorner)) << c.desktop << " the stage's corner at " << p.x() << "," << p.y()
                                           << ": " << ColourAt(p).toStdString();
    EXPECT_TRUE(
        WaitUntil([&] { return status().contains(QString("theme shown: %1\n").arg(c.shownAs)); }, 20000))
        << status().toStdString();
    // A desktop that restacks after our window is mapped gets a moment to do it.
    QImage on;
    qsizetype themed = 0;
    WaitUntil(
        [&] {
            on = Screenshot();
            themed = std::count_if(icons.begin(), icons.end(),
                                   [&](QPoint p) { return SameColour(on.pixelColor(p), kTheme, 24); });
            return themed < icons.size() / 10;
        },
        icons.isEmpty() ? 0 : 10000);
    if (!qEnvironmentVariableIsEmpty("DW_SCREENSHOT"))
        on.save(qEnvironmentVariable("DW_SCREENSHOT") + "-theme.png");
    if (!icons.isEmpty()) {
        EXPECT_LT(themed, icons.size() / 10) << "the icons are drawn over the theme";
    }
    // A live theme pauses under a window that covers the screen, and while the session is
    // locked, and plays again after.
    if (QString(c.shownAs) == "live") {
        // A full-screen window on each screen.
        std::vector<std::unique_ptr<QProcess>> covers;
        for (int i = 0; i < screens.size(); ++i) {
            auto& cover = covers.emplace_back(std::make_unique<QProcess>());
            QProcessEnvironment e = environment;
            e.insert("DW_WINDOW_PLATFORM",
                     qEnvironmentVariableIsEmpty("DW_TEST_WAYLAND") ? "xcb" : "wayland");
            cover->setProcessEnvironment(e);
            cover->start(DW_WINDOW_TOOL, {"#2040c0", "cover", "fullscreen", QString::number(i)});
            ASSERT_TRUE(cover->waitForStarted(10000));
        }
        EXPECT_TRUE(WaitUntil([&] { return status().contains("theme shown: paused: covered\n"); }, 20000))
            << status().toStdString();
        for (auto& cover : covers) {
            cover->terminate();
            cover->waitForFinished(10000);
        }
        EXPECT_TRUE(WaitUntil([&] { return status().contains("theme shown: live\n"); }, 20000))
            << status().toStdString();
        for (bool locked : {true, false}) {
            QDBusMessage m = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "ActiveChanged");
            m << locked;
            ASSERT_TRUE(QDBusConnection::sessionBus().send(m));
            const QString want = locked ? "paused: locked" : "live";
            EXPECT_TRUE(
                WaitUntil([&] { return status().contains(QString("theme shown: %1\n").arg(want)); }, 20000))
                << status().toStdString();
        }
    }
    // The next theme takes the place of this one, shown the same way: live, or a still of its own.
    if (QString(c.shownAs) == "live" || gnome) {
        const QString stillPictures = gnome ? gnomePictures() : QString();
        // Themes change in random order by default, so "next" may choose the theme on show again.
        bool next = false;
        for (int i = 0; i < 20 && !next; ++i) {
            ASSERT_EQ(RunProgram(env.home() + "/driftwall", {"--next"}, environment).exitCode, 0);
            next = WaitUntil([&] { return status().contains("/blue.vlq\n"); }, 3000);
        }
        ASSERT_TRUE(next) << status().toStdString();
        // A new page loads under the old one and takes its place once it has painted, which on a
        // loaded machine with the sanitizers takes a while.
        for (QPoint p : away)
            EXPECT_TRUE(WaitUntil([&] { return SameColour(Screenshot().pixelColor(p), kNext, 24); }, 90000))
                << c.desktop << " after --next at " << p.x() << "," << p.y() << ": "
                << ColourAt(p).toStdString() << "\n"
                << status().toStdString();
        EXPECT_TRUE(status().contains(QString("theme shown: %1\n").arg(c.shownAs))) << status().toStdString();
        if (gnome) {
            EXPECT_NE(gnomePictures().toStdString(), stillPictures.toStdString())
                << "the next still under a name of its own";
        }
    }
    const auto plugins = [] {
        QStringList out;
        for (const QJsonValue& v : KdeDesktop().capture().value("containments").toArray())
            out << v.toObject().value("plugin").toString();
        out.removeDuplicates(); // one containment a screen
        return out;
    };
    const bool plasma = QString(c.desktop).contains("plasma");
    if (plasma) {
        EXPECT_EQ(plugins().join(","), c.withoutLive ? "org.kde.image" : KdeDesktop::ThemePlugin)
            << "the theme plays in our own wallpaper, or else as a still";
    }
    // Plasma's frame player loads a page whose renderer died again, once; when it dies again, the
    // theme stops and Plasma shows the user's own wallpaper again, not our last frame.
    const bool stops = QString(c.desktop) == "plasma" && !c.withoutLive;
    if (stops) {
        QSet<int> first, second;
        ASSERT_TRUE(
            WaitUntil([&] { return !(first = plasmaRenderers(program.processId())).isEmpty(); }, 20000));
        for (int pid : first)
            ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(WaitUntil(
            [&] {
                second = plasmaRenderers(program.processId()) - first;
                return !second.isEmpty();
            },
            20000))
            << "loaded again";
        EXPECT_TRUE(status().contains("theme shown: live\n")) << status().toStdString();
        for (int pid : second)
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(WaitUntil([&] { return status().contains("theme shown: stopped\n"); }, 20000))
            << status().toStdString();
        EXPECT_TRUE(status().contains("shown: the wallpaper under the theme (the theme's page stopped)\n"))
            << status().toStdString();
        for (QPoint p : away)
            EXPECT_TRUE(X11RootShowsSoon(p, kOwn))
                << "after the theme stopped: " << X11RootScreenshot().pixelColor(p).name().toStdString();
        EXPECT_EQ(plugins().join(","), "org.kde.image") << "the user's own wallpaper plug-in";
    }
    const QStringList messages = env.messages();
    if (*c.notice) {
        ASSERT_EQ(messages.size(), stops ? 2 : 1) << messages.join('\n').toStdString();
        EXPECT_TRUE(messages[0].contains(c.notice)) << messages[0].toStdString();
        if (stops) {
            EXPECT_TRUE(messages[1].contains("The theme stopped")) << messages[1].toStdString();
        }
    } else {
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    for (QPoint p : away)
        EXPECT_TRUE(ShowsSoon(p, kOwn)) << c.desktop << " after the exit: " << ColourAt(p).toStdString();
    EXPECT_EQ(env.messages(), messages) << "nothing more at the exit";
    if (gnome) {
        EXPECT_EQ(gnomePictures().toStdString(), ownPictures.toStdString())
            << "the user's own pictures, light and dark";
    }
    if (plasma) {
        EXPECT_EQ(plugins().join(","), "org.kde.image") << "the user's own wallpaper plug-in";
    }
}

// conky with `own_window_type = 'desktop'` (common on bare window managers) is a desktop window
// of another program too, but a small one: it stays over the theme whether it maps before our
// window or after, and the theme stays live around it.
TEST_P(ThemesShown, ADesktopWidgetStaysOverTheLiveTheme) {
    if (QString(GetParam().desktop) != "openbox")
        GTEST_SKIP() << "tried on a bare window manager";
    if (!ProgramExists("conky"))
        GTEST_SKIP() << "conky is not installed";
    std::list<QProcess> widgets;
    const auto widget = [&](const QString& name, QPoint at, QColor colour) {
        const QString config = env.path(name + ".conf");
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("conky.config = {\n"
                        "  out_to_x = true, out_to_console = false, background = false,\n"
                        "  own_window = true, own_window_type = 'desktop', own_window_transparent = false,\n"
                        "  own_window_argb_visual = false, own_window_colour = '%1',\n"
                        "  alignment = 'top_left', gap_x = %2, gap_y = %3, border_inner_margin = 0,\n"
                        "  minimum_width = 160, minimum_height = 120, maximum_width = 160,\n"
                        "  draw_borders = false, use_xft = false, font = 'fixed', double_buffer = false,\n"
                        "  update_interval = 3600,\n"
                        "}\nconky.text = [[ ]]\n")
                    .arg(colour.name().mid(1))
                    .arg(at.x())
                    .arg(at.y())
                    .toUtf8());
        f.close();
        QProcess& p = widgets.emplace_back();
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start("conky", {"-c", config});
        EXPECT_TRUE(p.waitForStarted(10000));
        return at + QPoint(80, 60);
    };
    const QColor before(224, 192, 32), after(40, 200, 220);
    const QPoint first = widget("before", {20, 20}, before);
    ASSERT_TRUE(X11RootShowsSoon(first, before));

    start();
    const QPoint away(screen.width() - 30, screen.height() / 2);
    EXPECT_TRUE(X11RootShowsSoon(away, kTheme));
    EXPECT_TRUE(WaitUntil([&] { return status().contains("theme shown: live\n"); }, 20000))
        << status().toStdString();
    EXPECT_TRUE(X11RootShowsSoon(first, before))
        << "a widget mapped before us: " << X11RootScreenshot().pixelColor(first).name().toStdString();

    const QPoint second = widget("after", {20, 450}, after);
    EXPECT_TRUE(X11RootShowsSoon(second, after))
        << "a widget mapped after us: " << X11RootScreenshot().pixelColor(second).name().toStdString();
    // A click on the desktop raises what was clicked within the desktops' layer (openbox's
    // default bindings): the theme's window, here.
    ASSERT_EQ(
        RunTool("xdotool", {"mousemove", QString::number(away.x()), QString::number(away.y()), "click", "1"})
            .exitCode,
        0);
    for (const auto& [at, colour] : {std::pair{first, before}, std::pair{second, after}})
        EXPECT_TRUE(X11RootShowsSoon(at, colour))
            << "after a click on the theme: " << X11RootScreenshot().pixelColor(at).name().toStdString();
    const QImage shot = X11RootScreenshot();
    if (!qEnvironmentVariableIsEmpty("DW_SCREENSHOT"))
        shot.save(qEnvironmentVariable("DW_SCREENSHOT") + "-widgets.png");
    // Around the widgets (left of the main window), the theme.
    for (QPoint p : {away, first + QPoint(0, 100), second + QPoint(0, 100)})
        EXPECT_TRUE(SameColour(shot.pixelColor(p), kTheme, 24)) << p.x() << "," << p.y();
    EXPECT_TRUE(status().contains("theme shown: live\n")) << status().toStdString();
    EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    for (QProcess& p : widgets) {
        p.terminate();
        p.waitForFinished(10000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, ThemesShown,
    ::testing::Values(
        DesktopCase{"openbox", {}, "live", ""},
        DesktopCase{"plasma",
                    {"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5", "KDE_FULL_SESSION=true"},
                    "live",
                    "plasmashell"},
        DesktopCase{"plasma",
                    {"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5", "KDE_FULL_SESSION=true"},
                    "still",
                    "plasmashell",
                    true},
        DesktopCase{"wayland_plasma",
                    {"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5", "KDE_FULL_SESSION=true",
                     "QT_QPA_PLATFORM=wayland", "XDG_SESSION_TYPE=wayland"},
                    "live",
                    "plasmashell"},
        DesktopCase{"xfce", {"XDG_CURRENT_DESKTOP=XFCE"}, "still", "Xfdesktop"},
        DesktopCase{"mate", {"XDG_CURRENT_DESKTOP=MATE"}, "still", "Caja"},
        DesktopCase{"cinnamon",
                    {"XDG_CURRENT_DESKTOP=X-Cinnamon", "DESKTOP_SESSION=cinnamon"},
                    "still",
                    "Nemo-desktop"},
        // Mutter has no layer shell: the still through GNOME's own setting, with the Wayland notice.
        DesktopCase{"wayland_gnome",
                    {"XDG_CURRENT_DESKTOP=GNOME", "QT_QPA_PLATFORM=wayland", "XDG_SESSION_TYPE=wayland"},
                    "still",
                    "This desktop cannot keep a wallpaper window below the other windows"}),
    [](const auto& info) {
        return std::string(info.param.desktop) + (info.param.withoutLive ? "_still" : "");
    });
