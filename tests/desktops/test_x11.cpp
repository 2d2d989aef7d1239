// The X11 root window backend against a real Xvfb (started by the test's wrapper with -noreset).
#include "core/picture.h"
#include "platform/desktops/rootpicture.h"
#include "platform/errors.h"
#include "tests/support/desktoptools.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>

#include <xcb/xcb.h>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(220, 20, 30), kGreen(20, 200, 40), kBlue(30, 40, 210), kYellow(230, 220, 10);

class X11Root : public EnvTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server (the test runs under xvfb-run)";
        if (!ProgramExists("import"))
            GTEST_SKIP() << "ImageMagick's import is not installed";
        root_ = X11RootScreenshot().size();
        ASSERT_FALSE(root_.isEmpty());
        env.setScreen(root_.width(), root_.height());
    }

    QString writePicture(const QString& name, const QImage& img) {
        const QString path = env.path(name);
        WriteBitmap24(path, img);
        return path;
    }

    static QString rootProperty(const char* atom) {
        const ProcessResult r = RunTool("xprop", {"-root", atom});
        return QString::fromUtf8(r.out).trimmed();
    }

    QSize root_;
};

// A pixmap id still names a pixmap on the server.
bool PixmapExists(quint32 id) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    const bool ok = g != nullptr;
    std::free(g);
    xcb_disconnect(c);
    return ok;
}

quint32 RootPixmapId() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const char* name = "_XROOTPMAP_ID";
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    quint32 id = 0;
    if (a && a->atom) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr);
        if (r && xcb_get_property_value_length(r) == 4)
            id = *static_cast<quint32*>(xcb_get_property_value(r));
        std::free(r);
    }
    std::free(a);
    xcb_disconnect(c);
    return id;
}

} // namespace

struct StyleCase {
    const char* name;
    QSize picture; // 0x0: the root's size
    const char* tile;
    // Points of the root and the colour each must show.
    std::vector<std::pair<QPoint, QColor>> expect;
};

class X11Styles : public X11Root, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(X11Styles, TheRootShowsThePictureInItsDisplayType) {
    const StyleCase& c = GetParam();
    // 320x240 root: a 40x30 picture centred sits at (140,105)-(180,135); tiled it repeats every 40x30.
    const QSize size = c.picture.isEmpty() ? root_ : c.picture;
    const QString pic = writePicture("p.bmp", QuarteredPicture(size, kRed, kGreen, kBlue, kYellow));
    X11Desktop d;
    d.show(DesktopState{false, false, {}, pic, c.tile});
    const QImage shot = X11RootScreenshot();
    ASSERT_EQ(shot.size(), root_);
    for (const auto& [pt, colour] : c.expect)
        EXPECT_TRUE(SameColour(shot.pixelColor(pt), colour))
            << c.name << " at " << pt.x() << "," << pt.y() << ": " << shot.pixelColor(pt).name().toStdString()
            << " instead of " << colour.name().toStdString();
    const QString prop = rootProperty("_XROOTPMAP_ID");
    EXPECT_TRUE(prop.contains("pixmap id")) << prop.toStdString();
    EXPECT_EQ(prop.section('#', 1).trimmed(), rootProperty("ESETROOT_PMAP_ID").section('#', 1).trimmed());
}

INSTANTIATE_TEST_SUITE_P(
    DisplayTypes, X11Styles,
    ::testing::Values(
        StyleCase{"stretch",
                  {},
                  "0",
                  {{{5, 5}, kRed}, {{314, 5}, kGreen}, {{5, 234}, kBlue}, {{314, 234}, kYellow}}},
        StyleCase{"centre",
                  {40, 30},
                  "0",
                  {{{145, 110}, kRed}, {{175, 130}, kYellow}, {{5, 5}, Qt::black}, {{300, 200}, Qt::black}}},
        // As wide as the screen but shorter: not large enough to fill it, so centred, not stretched.
        StyleCase{"as_wide_but_shorter",
                  {320, 120},
                  "0",
                  {{{5, 5}, Qt::black}, {{5, 70}, kRed}, {{314, 170}, kYellow}, {{5, 234}, Qt::black}}},
        StyleCase{"tile",
                  {40, 30},
                  "1",
                  {{{5, 5}, kRed}, {{45, 5}, kRed}, {{35, 25}, kYellow}, {{315, 235}, kYellow}}},
        StyleCase{"no picture", {}, "", {}}),
    [](const auto& info) { return std::string(info.param.name) == "no picture" ? "none" : info.param.name; });

TEST_F(X11Root, EachChangeFreesThePreviousPixmapAndShowsTheRewrittenFile) {
    const QImage red = QuarteredPicture(root_, kRed, kRed, kRed, kRed);
    const QString pic = writePicture("wallpaper.bmp", red);
    // The pixels of a change stand in for the file it wrote, but only while that file is there.
    const WrittenPicture written(pic, red);
    X11Desktop d;
    d.show(DesktopState{false, false, {}, pic, "0"});
    const quint32 first = RootPixmapId();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(SameColour(X11RootScreenshot().pixelColor(10, 10), kRed));
    // The same name, new pixels: the root follows the file, and the old pixmap is gone.
    writePicture("wallpaper.bmp", QuarteredPicture(root_, kBlue, kBlue, kBlue, kBlue));
    d.show(DesktopState{false, false, {}, pic, "0"});
    EXPECT_TRUE(SameColour(X11RootScreenshot().pixelColor(10, 10), kBlue));
    EXPECT_NE(RootPixmapId(), first);
    EXPECT_FALSE(PixmapExists(first));
    EXPECT_TRUE(d.capture().value("ours").toBool());
}

// ESETROOT_PMAP_ID left by a client that still runs, while the root shows another pixmap: that
// client is not a setter that left, so it must not be killed for its pixmap.
TEST_F(X11Root, AClientWhosePixmapTheRootNoLongerShowsKeepsRunning) {
    const QString pic =
        writePicture("wallpaper.bmp", QuarteredPicture(root_, kGreen, kGreen, kGreen, kGreen));
    xcb_connection_t* live = xcb_connect(nullptr, nullptr);
    xcb_connection_t* desk = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(live), 0);
    ASSERT_EQ(xcb_connection_has_error(desk), 0);
    auto atom = [&](const char* name) {
        auto* r =
            xcb_intern_atom_reply(live, xcb_intern_atom(live, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    // A pixmap of each client's own, named on the root: `live` by ESETROOT only, `desk` as the root's.
    auto namePixmap = [&](xcb_connection_t* c, const char* name) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_pixmap_t pix = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pix, screen->root, 1, 1);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(name), XCB_ATOM_PIXMAP, 32, 1, &pix);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return pix;
    };
    const xcb_pixmap_t lives = namePixmap(live, "ESETROOT_PMAP_ID");
    namePixmap(desk, "_XROOTPMAP_ID");

    X11Desktop d;
    d.show(DesktopState{false, false, {}, pic, "0"});
    EXPECT_TRUE(SameColour(X11RootScreenshot().pixelColor(10, 10), kGreen));
    auto* g = xcb_get_geometry_reply(live, xcb_get_geometry(live, lives), nullptr);
    EXPECT_TRUE(g != nullptr);
    EXPECT_EQ(xcb_connection_has_error(live), 0);
    std::free(g);
    xcb_disconnect(live);
    xcb_disconnect(desk);
}

TEST_F(X11Root, CaptureAndRestorePutTheUsersOwnRootBack) {
    if (!ProgramExists("feh"))
        GTEST_SKIP() << "feh is not installed";
    // The user's wallpaper, set by another program that then left.
    const QString own = env.path("own.png");
    QuarteredPicture(root_, kGreen, kYellow, kGreen, kYellow).save(own);
    ASSERT_EQ(RunTool("feh", {"--no-fehbg", "--bg-scale", own}).exitCode, 0);
    const quint32 fehPixmap = RootPixmapId();

    X11Desktop d;
    const QJsonObject saved = d.capture();
    EXPECT_EQ(saved.value("kind").toString(), QString("pixels"));
    EXPECT_FALSE(saved.value("ours").toBool());
    d.show(DesktopState{
        false, false, {}, writePicture("w.bmp", QuarteredPicture(root_, kRed, kRed, kRed, kRed)), "0"});
    EXPECT_FALSE(PixmapExists(fehPixmap));
    EXPECT_TRUE(SameColour(X11RootScreenshot().pixelColor(10, 10), kRed));

    d.restore(saved);
    const QImage back = X11RootScreenshot();
    EXPECT_TRUE(SameColour(back.pixelColor(10, 10), kGreen));
    EXPECT_TRUE(SameColour(back.pixelColor(root_.width() - 10, 10), kYellow));
    EXPECT_NE(RootPixmapId(), 0u);
    EXPECT_FALSE(d.capture().value("ours").toBool());
}

class X11UserRoots : public X11Root, public ::testing::WithParamInterface<UserRoot> {};

// Whatever set the root, each restore brings back its pixels and atoms, however many pictures and
// restores came between; only discarding the capture removes what it kept.
TEST_P(X11UserRoots, EveryRestoreBringsBackThePixelsAndAtoms) {
    for (const char* tool : {"feh", "xwallpaper", "xsetroot", "xprop"})
        if (!ProgramExists(tool))
            GTEST_SKIP() << tool << " is not installed";
    const QString own = env.path("own.png");
    QuarteredPicture(root_, kGreen, kYellow, kBlue, kGreen).save(own);
    ASSERT_TRUE(SetUserRoot(GetParam(), own, QColor(0x40, 0x60, 0x80)));
    const RootLook before = ReadRootLook();
    ASSERT_FALSE(before.pixels.isNull());

    X11Desktop d;
    const QJsonObject saved = d.capture();
    EXPECT_FALSE(saved.value("ours").toBool());
    for (const QColor& ours : {kRed, kBlue}) {
        d.show(DesktopState{
            false, false, {}, writePicture("w.bmp", QuarteredPicture(root_, ours, ours, ours, ours)), "0"});
        ASSERT_TRUE(SameColour(X11RootScreenshot().pixelColor(10, 10), ours));
        d.restore(saved);
        const QString diff = RootLookDifference(before, ReadRootLook());
        EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
        // No longer a picture of ours: a later start captures it as the user's.
        EXPECT_FALSE(rootProperty("_DRIFTWALL_ROOTPMAP_ID").contains("pixmap id"));
    }
    const QString file = saved.value("file").toString();
    d.discard(saved);
    EXPECT_FALSE(!file.isEmpty() && QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(RootLookDifference(before, ReadRootLook()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Setters, X11UserRoots,
                         ::testing::Values(UserRoot::Feh, UserRoot::Xwallpaper, UserRoot::SolidColour,
                                           UserRoot::Pattern, UserRoot::Nothing),
                         [](const auto& info) { return std::string(UserRootName(info.param)); });

TEST_F(X11Root, ARootWithoutPictureGetsTheServersBackgroundBack) {
    X11Desktop d;
    d.restore(QJsonObject{{"kind", "none"}}); // a root nobody has set
    const QJsonObject saved = d.capture();
    // The server's own background, read as the plain colour it draws.
    EXPECT_EQ(saved.value("kind").toString(), QString("colour"));
    const QImage before = X11RootScreenshot();
    d.show(DesktopState{
        false, false, {}, writePicture("w.bmp", QuarteredPicture(root_, kRed, kRed, kRed, kRed)), "0"});
    d.restore(saved);
    EXPECT_EQ(RootPixmapId(), 0u);
    EXPECT_EQ(X11RootScreenshot(), before);
}

TEST_F(X11Root, AMissingPictureOrServerIsAnErrorNamingTheDesktop) {
    X11Desktop d;
    try {
        d.show(DesktopState{false, false, {}, env.path("gone.bmp"), "0"});
        ADD_FAILURE() << "a missing picture was reported as shown";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("X11")) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("gone.bmp")) << e.text().toStdString();
    }
    const QString pic = writePicture("w.bmp", QuarteredPicture({8, 8}, kRed, kRed, kRed, kRed));
    // A display with no server behind it: the error, no crash.
    int n = 900;
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
        ++n;
    const QByteArray display = qgetenv("DISPLAY");
    for (const QString& gone : {QString(":%1").arg(n), QString()}) {
        qputenv("DISPLAY", gone.toUtf8());
        try {
            d.show(DesktopState{false, false, {}, pic, "0"});
            ADD_FAILURE() << "a picture was reported as shown on a missing display";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().startsWith("The X11 desktop cannot be reached")) << e.text().toStdString();
        }
        EXPECT_THROW(d.capture(), Error);
    }
    qputenv("DISPLAY", display);
}
