// The installed program with a picture for each screen, on a landscape and a portrait screen:
// the X root under Xvfb with RandR monitors (one added while it runs), and GNOME's settings with
// two screens of different pixel ratios. Each test runs in the ctest entry that makes its screens.
#include "core/options.h"
#include "core/picture.h"
#include "platform/registry.h"
#include "tests/support/desktoptools.h"
#include "tests/support/headlesssway.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <xcb/xcb.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

// The list: landscape red, portrait green, landscape blue, portrait yellow.
const QColor kColours[] = {QColor(220, 20, 30), QColor(20, 200, 40), QColor(30, 40, 210),
                           QColor(230, 220, 10)};

// The pixels of the root's background pixmap (_XROOTPMAP_ID), whatever windows cover it; null
// when there is none.
QImage RootPixmap() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QImage out;
    const char* name = "_XROOTPMAP_ID";
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_pixmap_t pm = 0;
    if (a && a->atom) {
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, screen->root, a->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr);
        if (r && xcb_get_property_value_length(r) == 4)
            pm = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(r));
        std::free(r);
    }
    std::free(a);
    if (pm) {
        const int w = screen->width_in_pixels, h = screen->height_in_pixels;
        QImage img(w, h, QImage::Format_RGB32);
        bool ok = true;
        for (int y = 0; y < h && ok; ++y) {
            auto* r = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, 0, int16_t(y), uint16_t(w), 1, ~0u),
                nullptr);
            ok = r && xcb_get_image_data_length(r) >= w * 4;
            if (ok)
                memcpy(img.scanLine(y), xcb_get_image_data(r), size_t(w) * 4);
            std::free(r);
        }
        if (ok)
            out = img;
    }
    xcb_disconnect(c);
    return out;
}

// Waits until the root's pixmap shows `colour` at `pt`.
bool RootPixmapShowsSoon(QPoint pt, QColor colour) {
    return WaitUntil(
        [&] {
            const QImage img = RootPixmap();
            return !img.isNull() && SameColour(img.pixelColor(pt), colour);
        },
        20000);
}

class AppOnScreens : public EnvTest {
protected:
    void prepare() {
        const QString stage = qEnvironmentVariable("DRIFTWALL_STAGE");
        if (stage.isEmpty() || !QFile::exists(stage + "/driftwall"))
            GTEST_SKIP() << "the staged installation is not known (DRIFTWALL_STAGE)";
        QDir(env.home()).removeRecursively();
        CopyTree(stage, env.home());
        QByteArray list;
        for (int i = 0; i < 4; ++i) {
            const QSize size = i % 2 ? QSize(60, 80) : QSize(80, 60);
            pictures << env.home() + QString("/imgLists/p%1.bmp").arg(i);
            WriteBitmap24(pictures.last(),
                          QuarteredPicture(size, kColours[i], kColours[i], kColours[i], kColours[i]));
            list += QFile::encodeName(pictures.last()) +
                    QString("?%1*%2\r\n").arg(size.width()).arg(size.height()).toUtf8();
        }
        env.write("Driftwall/imgLists/mixed.lst", list);
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
        k->writeString("cIList", env.home() + "/imgLists/mixed.lst");
        k->writeString("cImg", pictures[0]);
        // Changing by timer, but not during the test: what shows is the start's.
        for (const auto& [name, value] :
             std::initializer_list<std::pair<const char*, quint32>>{{"firstrun", 1},
                                                                    {"ShowAboutWindow", 0},
                                                                    {"RunAtStartup", 0},
                                                                    {"Enabled", 1},
                                                                    {"state", 1},
                                                                    {"ilChType", 2},
                                                                    {"ilRandOrOrder", 0},
                                                                    {"ilSec", 0},
                                                                    {"ilMin", 600},
                                                                    {"ilShowType", 0},
                                                                    {"ilDisplType", 0},
                                                                    {"ilEachScreen", 1}})
            k->writeDword(name, value);
        k->close();
    }

    void start(const QStringList& session) {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DRIFTWALL_DESKTOP", "DRIFTWALL_SCREEN", "XDG_CURRENT_DESKTOP",
                                 "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "SWAYSOCK"})
            e.remove(name);
        e.insert("XDG_RUNTIME_DIR", runtime_.path());
        for (const QString& kv : session)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        environment_ = e;
        program_.setProcessEnvironment(e);
        program_.setProcessChannelMode(QProcess::MergedChannels);
        program_.start(env.home() + "/driftwall", {});
        ASSERT_TRUE(program_.waitForStarted(10000));
    }

    QString status() { return RunProgram(env.home() + "/driftwall", {"--status"}, environment_, 30000).out; }

    void stop() {
        ::kill(pid_t(program_.processId()), SIGTERM);
        ASSERT_TRUE(program_.waitForFinished(30000));
        EXPECT_EQ(program_.exitCode(), 0) << program_.readAll().toStdString();
        EXPECT_TRUE(env.messages().isEmpty()) << env.messages().join('\n').toStdString();
    }

    void TearDown() override {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(10000);
        }
    }

    QStringList pictures;
    QTemporaryDir runtime_;
    QProcess program_;
    QProcessEnvironment environment_;
};

} // namespace

// Xvfb 700x500 with monitors 400x300+0+0 (landscape, primary) and 300x400+400+0 (portrait).
TEST_F(AppOnScreens, X11RootShowsEachMonitorsPicture) {
    if (qEnvironmentVariable("DW_XSCREENS") != "400x300+0+0 300x400+400+0" || !ProgramExists("import") ||
        !ProgramExists("xrandr"))
        GTEST_SKIP() << "runs in test_desktop_app_screens_x11 (Xvfb with two RandR monitors)";
    prepare();
    start({"DRIFTWALL_DESKTOP=x11"});
    // The primary shows the current picture, the portrait monitor the list's first portrait one,
    // each filling its own monitor; the root outside the monitors is black.
    EXPECT_TRUE(RootPixmapShowsSoon({200, 150}, kColours[0]));
    EXPECT_TRUE(RootPixmapShowsSoon({550, 200}, kColours[1]));
    const QImage root = RootPixmap();
    for (const QPoint p : {QPoint(2, 2), QPoint(397, 297)})
        EXPECT_TRUE(SameColour(root.pixelColor(p), kColours[0]))
            << p.x() << ',' << p.y() << ' ' << root.pixelColor(p).name().toStdString();
    for (const QPoint p : {QPoint(402, 2), QPoint(697, 397)})
        EXPECT_TRUE(SameColour(root.pixelColor(p), kColours[1]))
            << p.x() << ',' << p.y() << ' ' << root.pixelColor(p).name().toStdString();
    EXPECT_EQ(root.pixelColor(200, 400), QColor(Qt::black));
    const QString s = status();
    EXPECT_TRUE(s.contains("screen dw0 (400x300, primary): " + pictures[0])) << s.toStdString();
    EXPECT_TRUE(s.contains("screen dw1 (300x400): " + pictures[1])) << s.toStdString();

    // A monitor plugged in below the first gets the next landscape picture; the others stay.
    ASSERT_EQ(RunTool("xrandr", {"--setmonitor", "dw2", "300/0x200/0+0+300", "none"}).exitCode, 0);
    EXPECT_TRUE(RootPixmapShowsSoon({150, 400}, kColours[2]));
    const QImage after = RootPixmap();
    EXPECT_TRUE(SameColour(after.pixelColor(200, 150), kColours[0]));
    EXPECT_TRUE(SameColour(after.pixelColor(550, 200), kColours[1]));
    stop();
}

// Two offscreen screens: 400x300 at ratio 1 and a portrait 150x200 at ratio 2 (300x400 pixels).
TEST_F(AppOnScreens, GnomeGetsOneComposedPictureSpanned) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || !ProgramExists("gsettings") ||
        !qEnvironmentVariable("QT_QPA_PLATFORM").contains("configfile"))
        GTEST_SKIP() << "runs in test_desktop_app_screens_gnome (two offscreen screens, GSettings keyfile)";
    prepare();
    const QStringList gs{"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + env.path("config")};
    const auto get = [&](const char* key) {
        const ProcessResult r = RunTool("gsettings", {"get", "org.gnome.desktop.background", key}, 30000, gs);
        return QString::fromUtf8(r.out).trimmed().remove('\'');
    };
    start({"XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland", "GSETTINGS_BACKEND=keyfile"});
    QImage composed;
    EXPECT_TRUE(WaitUntil(
        [&] {
            composed = QImage(QUrl(get("picture-uri")).toLocalFile());
            return !composed.isNull();
        },
        20000));
    EXPECT_EQ(get("picture-options"), QString("spanned"));
    // One picture of the whole desktop in device pixels, each screen's own picture in its place.
    ASSERT_EQ(composed.size(), QSize(700, 400));
    for (const QPoint p : {QPoint(2, 2), QPoint(397, 297), QPoint(200, 150)})
        EXPECT_TRUE(SameColour(composed.pixelColor(p), kColours[0]))
            << p.x() << ',' << p.y() << ' ' << composed.pixelColor(p).name().toStdString();
    for (const QPoint p : {QPoint(402, 2), QPoint(697, 397), QPoint(550, 200)})
        EXPECT_TRUE(SameColour(composed.pixelColor(p), kColours[1]))
            << p.x() << ',' << p.y() << ' ' << composed.pixelColor(p).name().toStdString();
    EXPECT_EQ(composed.pixelColor(200, 350), QColor(Qt::black));
    stop();
}

// The program as a Wayland client of a headless sway (run as nobody) with a landscape output and a
// portrait one; an output created while it runs gets its own picture.
TEST_F(AppOnScreens, SwayOutputsShowTheirOwnPictures) {
    if (qEnvironmentVariable("DW_TEST_SWAY") != "1")
        GTEST_SKIP() << "runs in test_desktop_app_screens_sway";
    for (const char* p : {"sway", "grim", "swaymsg", "setpriv"})
        if (!ProgramExists(p))
            GTEST_SKIP() << p << " is not installed";
    prepare();
    // sway's user reads the pictures and the copies made for it.
    RunTool("chmod", {"-R", "a+rX", env.root()});
    HeadlessSway sway;
    const QString why = sway.start(
        {400, 300}, "output HEADLESS-2 mode 300x400 position 400 0\noutput HEADLESS-1 position 0 0", 2);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const QString socket = sway.socket(), wayland = sway.wayland();
    const auto shows = [&](const QString& output, QSize size, QColor colour) {
        return WaitUntil(
            [&] {
                const QImage img = sway.screenshot(output);
                return img.size() == size &&
                       SameColour(img.pixelColor(size.width() - 5, size.height() - 5), colour);
            },
            20000);
    };
    start({"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + wayland, "SWAYSOCK=" + socket, "DISPLAY="});
    // The program's own window covers the first output; the portrait one shows its picture.
    EXPECT_TRUE(shows("HEADLESS-2", {300, 400}, kColours[1]));
    ASSERT_TRUE(sway.command({"create_output"}));
    EXPECT_TRUE(shows("HEADLESS-3", {400, 300}, kColours[2]));
    EXPECT_TRUE(shows("HEADLESS-2", {300, 400}, kColours[1]));
    const QString s = status();
    EXPECT_TRUE(s.contains("screen HEADLESS-3 (400x300): " + pictures[2])) << s.toStdString();
    stop();
}
