// The KDE Plasma backend. With plasmashell installed it runs against a real one under Xvfb on a
// private session bus (the wrapper starts both); without it, only the paths where Plasma is absent.
#include "core/picture.h"
#include "platform/desktops/kdedesktop.h"
#include "platform/errors.h"
#include "tests/support/desktoptools.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

const QColor kRed(220, 20, 30), kGreen(20, 200, 40), kBlue(30, 40, 210), kYellow(230, 220, 10);

// Whether the top left of the screen is covered by copies of a quartered picture of `tile` pixels,
// wherever Plasma starts its grid (it centres it).
bool X11RootShowsTilesSoon(QSize tile) {
    return WaitUntil(
        [&] {
            const QImage s = X11RootScreenshot();
            if (s.width() < 3 * tile.width() || s.height() < 3 * tile.height())
                return false;
            int seen[4] = {0, 0, 0, 0};
            const QColor colours[4] = {kRed, kGreen, kBlue, kYellow};
            for (int y = 1; y < 2 * tile.height(); y += 3)
                for (int x = 1; x < 2 * tile.width(); x += 3) {
                    const QColor c = s.pixelColor(x, y);
                    if (!SameColour(c, s.pixelColor(x + tile.width(), y), 24) ||
                        !SameColour(c, s.pixelColor(x, y + tile.height()), 24))
                        return false;
                    for (int i = 0; i < 4; ++i)
                        seen[i] += SameColour(c, colours[i], 24);
                }
            return std::all_of(std::begin(seen), std::end(seen), [](int n) { return n > 0; });
        },
        20000);
}

bool PlasmaRuns() {
    return !qEnvironmentVariableIsEmpty("DW_TEST_PLASMASHELL");
}

class KdeTest : public EnvTest {
protected:
    void SetUp() override {
        if (!PlasmaRuns())
            GTEST_SKIP() << "plasmashell is not installed (plasma-workspace); its wrapper did not start one";
        root_ = X11RootScreenshot().size();
        ASSERT_FALSE(root_.isEmpty());
        env.setScreen(root_.width(), root_.height());
        ::chmod(QFile::encodeName(env.root()).constData(), 0755);
    }
    QString picture(const QString& name, const QImage& img) {
        const QString path = env.path(name);
        WriteBitmap24(path, img);
        return path;
    }
    // What Plasma's own configuration now says for every containment.
    QJsonArray containments(KdeDesktop& d) { return d.capture().value("containments").toArray(); }
    QSize root_;
};

} // namespace

TEST_F(KdeTest, EveryContainmentTakesThePictureAndItsFillMode) {
    KdeDesktop d;
    struct {
        QSize size;
        const char* tile;
        const char* fill;
        QPoint at; // where the colour shows; none: the picture's copies cover the screen
        QColor colour;
    } rows[] = {{root_, "0", "0", {5, 5}, kRed},
                {{40, 30}, "0", "6", {root_.width() / 2 - 10, root_.height() / 2 - 5}, kRed},
                {{40, 30}, "1", "3", {}, {}}};
    for (const auto& row : rows) {
        d.show(DesktopState{false,
                            false,
                            {},
                            picture("p.bmp", QuarteredPicture(row.size, kRed, kGreen, kBlue, kYellow)),
                            row.tile});
        const QJsonArray cs = containments(d);
        ASSERT_FALSE(cs.isEmpty());
        for (const QJsonValue& c : cs) {
            EXPECT_EQ(c.toObject().value("plugin").toString(), QString("org.kde.image"));
            EXPECT_EQ(c.toObject().value("fill").toString(), QString(row.fill));
            EXPECT_TRUE(QUrl(c.toObject().value("image").toString())
                            .toLocalFile()
                            .startsWith(PictureDesktop::CopiesFolder()));
        }
        if (row.colour.isValid())
            EXPECT_TRUE(X11RootShowsSoon(row.at, row.colour)) << row.fill;
        else
            EXPECT_TRUE(X11RootShowsTilesSoon(row.size)) << row.fill;
    }
}

TEST_F(KdeTest, TheRewrittenFileShowsItsNewPictureAndRestoreBringsTheOwnBack) {
    KdeDesktop d;
    // The user's own wallpaper, set the way Plasma's settings set it.
    const QString own = picture("own.bmp", QuarteredPicture(root_, kGreen, kYellow, kGreen, kYellow));
    d.evaluateScript(QString("var ds = desktops(); for (var i = 0; i < ds.length; ++i) {"
                             " ds[i].wallpaperPlugin = 'org.kde.image';"
                             " ds[i].currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
                             " ds[i].writeConfig('Image', '%1'); ds[i].writeConfig('FillMode', 2); }")
                         .arg(QUrl::fromLocalFile(own).toString()));
    ASSERT_TRUE(X11RootShowsSoon({10, 10}, kGreen));
    const QJsonObject saved = d.capture();
    EXPECT_FALSE(saved.value("ours").toBool());
    const QString pic = env.path("wallpaper.bmp");
    for (QColor colour : {kRed, kBlue}) {
        picture("wallpaper.bmp", QuarteredPicture(root_, colour, colour, colour, colour));
        d.show(DesktopState{false, false, {}, pic, "0"});
        EXPECT_TRUE(X11RootShowsSoon({10, 10}, colour));
    }
    EXPECT_TRUE(d.capture().value("ours").toBool());
    d.restore(saved);
    EXPECT_EQ(containments(d), saved.value("containments").toArray());
    EXPECT_TRUE(X11RootShowsSoon({10, 10}, kGreen));
    EXPECT_TRUE(X11RootShowsSoon({root_.width() - 10, 10}, kYellow));
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());
}

// Plasma absent: a session bus without plasmashell, and no bus at all.
TEST(KdeGone, WithoutPlasmashellTheErrorNamesTheDesktop) {
    if (PlasmaRuns())
        GTEST_SKIP() << "plasmashell runs on this bus";
    TestEnv env;
    const QString pic = env.path("p.bmp");
    WriteBitmap24(pic, QuarteredPicture({8, 8}, kRed, kRed, kRed, kRed));
    KdeDesktop d;
    try {
        d.show(DesktopState{false, false, {}, pic, "0"});
        ADD_FAILURE() << "reported as shown without Plasma";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("The KDE Plasma desktop cannot be reached: "))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                                              qgetenv("DBUS_SESSION_BUS_ADDRESS").contains("nonexistent")
                                          ? "session bus"
                                          : "plasmashell"))
            << e.text().toStdString();
    }
    EXPECT_THROW(d.capture(), Error);
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());
}

// plasmashell 5.27 (Qt 5) sees one screen under Xvfb whatever the monitors (RandR 1.5 monitors and
// Xinerama screens alike), so this runs the per-screen script against one real containment: it
// takes the picture of the screen at its own screen's position, not the first one given.
TEST_F(KdeTest, AContainmentTakesThePictureOfTheScreenAtItsPosition) {
    KdeDesktop d;
    const QString elsewhere = picture("elsewhere.bmp", QuarteredPicture(root_, kBlue, kBlue, kBlue, kBlue));
    const QString here = picture("here.bmp", QuarteredPicture(root_, kGreen, kGreen, kGreen, kGreen));
    d.showScreens(DesktopState{false, false, {}, elsewhere, "0"},
                  {{"DP-2", QRect(QPoint(root_.width(), 0), root_), elsewhere, "0"},
                   {"DP-1", QRect(QPoint(0, 0), root_), here, "0"}});
    const QJsonArray cs = containments(d);
    ASSERT_FALSE(cs.isEmpty());
    const QString image = QUrl(cs[0].toObject().value("image").toString()).toLocalFile();
    EXPECT_TRUE(image.startsWith(PictureDesktop::CopiesFolder() + "/here-")) << image.toStdString();
    EXPECT_EQ(cs[0].toObject().value("fill").toString(), QString("0"));
    EXPECT_TRUE(X11RootShowsSoon({5, 5}, kGreen));
}
