// The current picture on the lock screen and back again: GNOME's lock screen on real GSettings (the
// keyfile backend in a private folder, read back with the gsettings tool) and KDE Plasma's screen
// locker configuration (read back with KDE's own kreadconfig5 where it is installed).
#include "core/lockscreenmirror.h"
#include "core/options.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using namespace dw;
using namespace dw::test;

namespace {

// GLib reads XDG_CONFIG_HOME once per process: its keyfile stays in one folder for the whole run.
QTemporaryDir* g_settingsHome = nullptr;

class SettingsHome : public ::testing::Environment {
public:
    void SetUp() override {
        g_settingsHome = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", g_settingsHome->path().toUtf8());
        (void)g_get_user_config_dir();
    }
    void TearDown() override { delete g_settingsHome; }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsHome);

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", g_settingsHome->path());
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString gsettingsGet(const char* key) {
    return run("gsettings", {"get", "org.gnome.desktop.screensaver", key});
}

void gsettingsSet(const char* key, const char* value) {
    GSettings* s = g_settings_new("org.gnome.desktop.screensaver");
    g_settings_set_string(s, key, value);
    g_settings_sync();
    g_object_unref(s);
}

QString picture(TestEnv& env, const QString& name, QColor colour) {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = env.path(name);
    img.save(path);
    return path;
}

QString capturedValue() {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    return key ? key->readString(kCapturedLockScreenValue).value_or(QString()) : QString();
}

class LockScreenTest : public EnvTest {
protected:
    void SetUp() override {
        ResetOptions();
        // The KDE file and our copies go where the keyfile is, as in one session.
        qputenv("XDG_CONFIG_HOME", g_settingsHome->path().toUtf8());
        QDir(LockScreenMirror::Folder()).removeRecursively();
        QFile::remove(g_settingsHome->path() + "/kscreenlockerrc");
    }
    void TearDown() override { ResetOptions(); }
};

} // namespace

TEST_F(LockScreenTest, GnomeShowsTheCurrentPictureAndGetsItsOwnBackAtTheEnd) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile")
        GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile";
    gsettingsSet("picture-uri", "file:///usr/share/backgrounds/mine.jpg");
    gsettingsSet("picture-options", "centered");

    // Off (the default): the lock screen is not touched.
    LockScreenMirror off(LockScreenFor("gnome"));
    off.apply();
    off.showPicture(picture(env, "a.bmp", Qt::red));
    EXPECT_FALSE(off.active());
    EXPECT_EQ(gsettingsGet("picture-uri"), "'file:///usr/share/backgrounds/mine.jpg'");

    Options.advLockScreen = true;
    {
        LockScreenMirror m(LockScreenFor("gnome"));
        // The picture the desktop showed before the setting went on is the first one.
        m.showPicture(picture(env, "a.bmp", Qt::red));
        m.apply();
        ASSERT_TRUE(m.active());
        QString uri = gsettingsGet("picture-uri");
        ASSERT_TRUE(uri.startsWith("'file://" + LockScreenMirror::Folder())) << uri.toStdString();
        EXPECT_EQ(QImage(QUrl(uri.mid(1, uri.size() - 2)).toLocalFile()).pixelColor(5, 5), QColor(Qt::red));
        EXPECT_EQ(gsettingsGet("picture-options"), "'zoom'");
        EXPECT_TRUE(capturedValue().contains("mine.jpg")) << capturedValue().toStdString();

        // The next picture replaces it under a new name; only the one shown is kept.
        m.showImage([] {
            QImage i(32, 32, QImage::Format_RGB32);
            i.fill(Qt::green);
            return i;
        }());
        const QString next = gsettingsGet("picture-uri");
        EXPECT_NE(next, uri);
        EXPECT_EQ(QImage(QUrl(next.mid(1, next.size() - 2)).toLocalFile()).pixelColor(5, 5),
                  QColor(Qt::green));
        EXPECT_EQ(QDir(LockScreenMirror::Folder()).entryList(QDir::Files).size(), 1);

        // The setting goes off: the user's own comes back at once.
        Options.advLockScreen = false;
        m.apply();
        EXPECT_FALSE(m.active());
    }
    EXPECT_EQ(gsettingsGet("picture-uri"), "'file:///usr/share/backgrounds/mine.jpg'");
    EXPECT_EQ(gsettingsGet("picture-options"), "'centered'");
    EXPECT_TRUE(capturedValue().isEmpty());
    EXPECT_TRUE(QDir(LockScreenMirror::Folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(LockScreenTest, AfterACrashTheNextRunPutsTheUsersOwnBack) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile")
        GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile";
    gsettingsSet("picture-uri", "file:///usr/share/backgrounds/mine.jpg");
    Options.advLockScreen = true;
    {
        LockScreenMirror crashed(LockScreenFor("gnome"));
        crashed.apply();
        crashed.showPicture(picture(env, "a.bmp", Qt::red));
        ASSERT_NE(gsettingsGet("picture-uri"), "'file:///usr/share/backgrounds/mine.jpg'");
        // Ends without its restore.
    }
    env.reloadRegistry();
    LockScreenMirror next(LockScreenFor("gnome"));
    next.apply();
    next.showPicture(picture(env, "b.bmp", Qt::blue));
    next.restore();
    EXPECT_EQ(gsettingsGet("picture-uri"), "'file:///usr/share/backgrounds/mine.jpg'");
}

TEST_F(LockScreenTest, KdeScreenLockerConfigurationIsSetAndRestoredLineForLine) {
    const QString file = g_settingsHome->path() + "/kscreenlockerrc";
    struct Row {
        const char* name;
        QByteArray before; // empty: no file
    } rows[] = {
        {"no file", {}},
        {"other settings only", "[Daemon]\nAutolock=false\nTimeout=10\n"},
        {"a picture of the user's",
         "[Daemon]\nTimeout=10\n\n[Greeter]\nTheme=org.kde.breeze.desktop\nWallpaperPlugin=org.kde.image\n\n"
         "[Greeter][Wallpaper][org.kde.image][General]\nFillMode=2\nImage=file:///home/u/Pictures/"
         "mine.png\n"},
        {"another plug-in", "[Greeter]\nWallpaperPlugin=org.kde.color\n"},
    };
    Options.advLockScreen = true;
    const bool kreadconfig = !QStandardPaths::findExecutable("kreadconfig5").isEmpty();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(file);
        if (!r.before.isEmpty())
            WriteFileAtomic(file, r.before);
        LockScreenMirror m(LockScreenFor("kde"));
        m.apply();
        ASSERT_TRUE(m.active());
        m.showPicture(picture(env, "a.png", Qt::red));
        const QString text = QString::fromUtf8(ReadWholeFile(file));
        const QString ours = QUrl::fromLocalFile(LockScreenMirror::Folder()).toString(QUrl::FullyEncoded);
        EXPECT_TRUE(text.contains("Image=" + ours + "/lockscreen-")) << text.toStdString();
        EXPECT_TRUE(text.contains("WallpaperPlugin=org.kde.image")) << text.toStdString();
        for (const QByteArray& line : r.before.split('\n'))
            if (!line.startsWith("Image=") && !line.startsWith("WallpaperPlugin=")) {
                EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line.toStdString();
            }
        if (kreadconfig) {
            const QString read =
                run("kreadconfig5", {"--file", file, "--group", "Greeter", "--group", "Wallpaper", "--group",
                                     "org.kde.image", "--group", "General", "--key", "Image"});
            EXPECT_TRUE(read.startsWith(ours + "/lockscreen-")) << read.toStdString();
            EXPECT_EQ(run("kreadconfig5", {"--file", file, "--group", "Greeter", "--key", "WallpaperPlugin"}),
                      "org.kde.image");
        }
        m.restore();
        const QByteArray after = QFile::exists(file) ? ReadWholeFile(file) : QByteArray();
        // A file that was not there comes back as one without our values.
        EXPECT_EQ(after.isEmpty() ? QByteArray() : after, r.before.isEmpty() ? QByteArray() : r.before)
            << after.toStdString();
        if (r.before.isEmpty()) {
            EXPECT_FALSE(after.contains("Image=") || after.contains("WallpaperPlugin="))
                << after.toStdString();
        }
    }
}

TEST_F(LockScreenTest, ALockScreenThatCannotBeWrittenIsReportedAndLeftAlone) {
    // The configuration file's name is taken by a folder.
    QDir().mkpath(g_settingsHome->path() + "/kscreenlockerrc");
    Options.advLockScreen = true;
    LockScreenMirror m(LockScreenFor("kde"));
    m.apply();
    EXPECT_FALSE(m.active());
    m.showPicture(picture(env, "a.png", Qt::red));
    ASSERT_EQ(env.messages().size(), 1) << env.messages().join('\n').toStdString();
    EXPECT_TRUE(env.messages()[0].contains("The lock screen of KDE Plasma"))
        << env.messages()[0].toStdString();
    QDir(g_settingsHome->path() + "/kscreenlockerrc").removeRecursively();
}

TEST(LockScreenFor, OnlyTheDesktopsWithALockScreenToSet) {
    EXPECT_TRUE(LockScreenFor("gnome"));
    EXPECT_TRUE(LockScreenFor("kde"));
    for (const char* d : {"x11", "xfce", "mate", "cinnamon", "sway", "emulated", ""})
        EXPECT_FALSE(LockScreenFor(d)) << d;
}
